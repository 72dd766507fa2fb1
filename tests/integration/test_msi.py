"""The MSI, run by Wine's msiexec silently (/qn, with a verbose log) in a Wine prefix of its
own: the files, config.ini from the public properties, the Add/Remove Programs entry, the
Start-menu shortcut, the service registered by Windows Installer exactly as "-service install"
registers it, running, with its health report reaching a local recording server; a major
upgrade to a higher version over an edited config.ini keeps it byte for byte, also while
another program holds a handle to the service; msiexec /x removes everything but config.ini. A
first installation without SERVERURL and CLIENTID, or with a refused value, installs nothing.
An installation that fails after config.ini was written leaves config.ini as it was. A major
upgrade replaces every program (each compared with the upgrade package's); a config.ini placed
beforehand is taken; an administrator's maintenance run changes a setting, and one that fails
leaves the service running; the NSIS installation, another folder's service and a per-user
installation are refused. The launch and sequence conditions are evaluated for every kind of
run, those Wine cannot show included (MsiConditions).

The MSI is built by the release.build test (a CTest fixture); the upgrade's MSI, of a higher
version, is built here by the same packaging script. What the NSIS setup must do alike is
checked by the shared tests of installers.py; the checks below are the MSI's own. What Wine's
msiexec does not tell apart (elevation and SecureCustomProperties, files in use, the timing of
the service's rollback) is checked in the package's tables."""
import glob
import os
import re
import struct
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import harness
import installers
import msi_conditions
from installers import NAME, VERSION, read_bytes
from installers import SERVICE_KEY
from recorder import Recorder

# One patch level above this build's version: what an upgrade installs.
UPGRADE_VERSION = "%s.%d" % (VERSION.rsplit(".", 1)[0], int(VERSION.rsplit(".", 1)[1]) + 1)
PREFIX = os.environ.get("VC_WINEPREFIX", "") + "-msi"
WINE_ENV = dict(os.environ, VC_WINEPREFIX=PREFIX)
MSI = os.path.join(harness.BUILD_DIR, "release", "%s-%s-x64.msi" % (NAME, VERSION))
PACKAGE_SCRIPT = os.path.join(harness.SOURCE_DIR, "packaging", "windows", "package.cmake")
PACKAGE_SETTINGS = os.path.join(harness.BUILD_DIR, "packaging", "package-settings.cmake")
INSTDIR_WIN = "C:\\Program Files\\" + NAME
INSTDIR = os.path.join(PREFIX, "drive_c", "Program Files", NAME)
SHORTCUT = harness.start_menu_shortcut(PREFIX, NAME)
UNINSTALL_KEYS = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
PROGRAM_FILES = ("valdorin-client-service.exe", "valdorin-client-thin.exe", "valdorin-client-check.exe", "valdorin-client-setup-config.exe",
                 "config.example.ini", "README.txt", "THIRD-PARTY-NOTICES.txt")
MISSING_VALUES = "A new installation needs the server address and the workstation id"
# msiexec's failure: Windows ends with ERROR_INSTALL_FAILURE (1603) when a launch condition or
# a custom action fails; Wine's msiexec ends a failed custom action with ERROR_FUNCTION_FAILED
# (1627). The wine command passes on the low 8 bits of the code.
INSTALL_FAILURE = (1603, 1603 & 0xFF, 1627, 1627 & 0xFF)
# Wine's msi resolves ProgramMenuFolder to the user's Start menu even in a per-machine
# installation (ALLUSERS=1), where Windows uses the all-users one.
WINE_USER_SHORTCUTS = os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Roaming", "Microsoft", "Windows",
                                   "Start Menu", "Programs", NAME + ".lnk")
MSIEXEC_TIMEOUT = 300
SOURCE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + NAME
SERVICE_EXE_WIN = INSTDIR_WIN + "\\valdorin-client-service.exe"
HOLDER = harness.program("vc-test-hold-service")
# The programs of an upgrade's package: (package.cmake's variable, program).
UPGRADE_PROGRAMS = (("SERVICE_EXE", "valdorin-client-service"), ("THIN_EXE", "valdorin-client-thin"),
                    ("CHECK_EXE", "valdorin-client-check"), ("SETUPCONFIG_EXE", "valdorin-client-setup-config"))
# The public properties that set config.ini: each must reach the elevated part of msiexec.
CONFIG_PROPERTIES = ("SERVERURL", "CLIENTID", "CLIENTIDFROM", "CHECKCERTIFICATE", "CLIENTCERTIFICATE", "DESKO", "CODEREADERPORT", "IRTEMPPORT")


def msi_table(msi, name):
    """The rows of an MSI's table as dicts by column name."""
    p = subprocess.run(["msiinfo", "export", msi, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if p.returncode != 0:
        raise AssertionError("msiinfo export %s %s: %s" % (msi, name, p.stderr))
    lines = p.stdout.decode("utf-8").split("\r\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


_VERSION_KEY = "VS_VERSION_INFO".encode("utf-16-le")
_FIXED_SIGNATURE = struct.pack("<I", 0xFEEF04BD)


def _fixed_info(data):
    """The offset of a program's VS_FIXEDFILEINFO."""
    return data.index(_FIXED_SIGNATURE, data.index(_VERSION_KEY))


def file_version(data):
    """A Windows program's file version ("1.0.1.0") from its version resource."""
    ms, ls = struct.unpack_from("<II", data, _fixed_info(data) + 8)
    return "%d.%d.%d.%d" % (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)


def with_file_version(data, version):
    """The program with another file and product version in its version resource."""
    a, b, c, d = (int(part) for part in version.split("."))
    at = _fixed_info(data)
    fixed = struct.pack("<II", a << 16 | b, c << 16 | d)
    return data[:at + 8] + fixed + fixed + data[at + 24:]


def registry_value(value):
    """A value of an MSI's Registry table as reg.exe shows it once written: (type, data)."""
    if value.startswith("#%"):
        return ("REG_EXPAND_SZ", value[2:])
    if value.startswith("#") and value[1:].isdigit():
        return ("REG_DWORD", hex(int(value[1:])))
    if "[~]" in value:
        return ("REG_MULTI_SZ", "\\0".join(v for v in value.split("[~]") if v))
    return ("REG_SZ", value)


def program_registration():
    """What "-service install" of the service program, run from the MSI's folder, writes into
    the service's key and the event source's key; the service then removed again."""
    os.makedirs(INSTDIR, exist_ok=True)
    shutil.copy2(harness.program("valdorin-client-service"), INSTDIR)
    try:
        code, out, err = harness.run(SERVICE_EXE_WIN, "-service", "install", env=WINE_ENV, timeout=60)
        if code != 0:
            raise AssertionError("-service install failed: " + out + err)
        service = harness.registry_values(SERVICE_KEY, WINE_ENV)
        source = harness.registry_values(SOURCE_KEY, WINE_ENV)
        code, out, err = harness.run(SERVICE_EXE_WIN, "-service", "uninstall", env=WINE_ENV, timeout=60)
        if code != 0:
            raise AssertionError("-service uninstall failed: " + out + err)
    finally:
        shutil.rmtree(INSTDIR, ignore_errors=True)
    return service, source


def service_state():
    return harness.service_state(NAME, WINE_ENV)


def product_entries():
    """The Add/Remove Programs entries named valdorin-client: {key: values}."""
    code, out, _ = harness.run("reg", "query", UNINSTALL_KEYS, env=WINE_ENV, timeout=60)
    entries = {}
    for key in (l.strip() for l in out.splitlines() if l.strip().startswith("HKEY")):
        values = harness.registry_values(key, WINE_ENV) or {}
        if values.get("DisplayName", ("", ""))[1] == NAME:
            entries[key] = values
    return entries


def remove_leftovers():
    """Takes away what an earlier, interrupted run may have left in the prefix."""
    for key, values in product_entries().items():
        harness.run("msiexec", "/x", key.rsplit("\\", 1)[1], "/qn", env=WINE_ENV, timeout=MSIEXEC_TIMEOUT)
    service = os.path.join(INSTDIR, "valdorin-client-service.exe")
    if service_state() is not None and os.path.exists(service):
        harness.run(service, "-service", "stop", env=WINE_ENV, timeout=60)
        harness.run(service, "-service", "uninstall", env=WINE_ENV, timeout=60)
    shutil.rmtree(INSTDIR, ignore_errors=True)
    for shortcut in [SHORTCUT] + glob.glob(WINE_USER_SHORTCUTS):
        if os.path.exists(shortcut):
            os.remove(shortcut)


@unittest.skipUnless(harness.WINE, "the MSI runs under Wine's msiexec in the Windows build's tests")
class Msi(installers.SameOutcomes, unittest.TestCase):
    ENV = WINE_ENV
    INSTDIR, INSTDIR_WIN = INSTDIR, INSTDIR_WIN
    PROGRAM_FILES = PROGRAM_FILES
    KEPT_BY_REMOVAL = ()
    INSTALL_LOCATION = INSTDIR_WIN + "\\"
    UPGRADE_VERSION = UPGRADE_VERSION
    REFUSED_CODES = INSTALL_FAILURE
    CLIENT_ID = "ok-msi-1"

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(MSI):
            raise AssertionError("%s is missing: build the target release (the release.build test does)" % MSI)
        cls.tmp = tempfile.TemporaryDirectory(prefix="vc-it-msi-")
        cls.logs = 0
        remove_leftovers()
        cls.registration = program_registration()
        cls.rec = Recorder()

    @classmethod
    def tearDownClass(cls):
        cls.rec.stop()
        remove_leftovers()
        harness.end_wineserver(PREFIX)
        cls.tmp.cleanup()

    def msiexec(self, *args):
        """Runs msiexec with a verbose log; returns (exit code, log text)."""
        type(self).logs += 1
        log = os.path.join(self.tmp.name, "msiexec-%d.log" % self.logs)
        # Its output goes to a file, not a pipe: a Wine program it starts (explorer.exe of the
        # prefix's desktop) may keep a pipe open long after msiexec has ended.
        with tempfile.TemporaryFile(dir=self.tmp.name) as output:
            p = subprocess.run(harness.command("msiexec", *args, "/l*v", harness.wine_path(log)), env=WINE_ENV,
                               stdin=subprocess.DEVNULL, stdout=output, stderr=output, timeout=MSIEXEC_TIMEOUT)
            output.seek(0)
            out, err, code = output.read().decode("utf-8", "replace"), "", p.returncode
        text = read_bytes(log) if os.path.exists(log) else b""
        # Windows writes the log in UTF-16 with a byte-order mark, Wine in ASCII.
        text = text.decode("utf-16") if text[:2] == b"\xff\xfe" else text.decode("utf-8", "replace")
        return code, text + out + err

    def build_upgrade(self, failing=False):
        """The same MSI with a higher version, built by the release's own packaging script;
        with failing, one that fails at its end, after the service's start: a last deferred
        action runs the helper with a command line it refuses."""
        out_dir = os.path.join(self.tmp.name, "upgrade-failing" if failing else "upgrade")
        stage = []
        if failing:
            stage_dir = os.path.join(out_dir, "stage")
            shutil.rmtree(stage_dir, ignore_errors=True)
            shutil.copytree(os.path.dirname(installers.STAGED_EXAMPLE), stage_dir)
            wxs = os.path.join(stage_dir, "valdorin-client.wxs")
            with open(wxs, encoding="utf-8") as f:
                text = f.read()
            action = ('<CustomAction Id="FailForTest" FileKey="SetupConfigExe" Execute="deferred" Impersonate="no" '
                      'Return="check" ExeCommand="-no-such-mode"/>\n')
            self.assertIn("    <InstallExecuteSequence>", text)
            text = text.replace("    <InstallExecuteSequence>", action + "    <InstallExecuteSequence>")
            text = text.replace("    </InstallExecuteSequence>",
                                '<Custom Action="FailForTest" Sequence="5950">NOT REMOVE</Custom>\n'
                                "    </InstallExecuteSequence>")
            with open(wxs, "w", encoding="utf-8") as f:
                f.write(text)
            stage = ["-DSTAGE_DIR=" + stage_dir]
        # Its programs differ from this build's: the service, check and setup programs carry
        # the upgrade's version in their version resource (as a build of that version would),
        # the launcher keeps its resource version and differs by a few bytes after its image.
        programs = os.path.join(out_dir, "programs")
        os.makedirs(programs, exist_ok=True)
        upgrade_version = ".".join((UPGRADE_VERSION.split(".") + ["0"] * 4)[:4])
        for variable, program in UPGRADE_PROGRAMS:
            data = read_bytes(harness.program(program))
            data = data + b"\0upgrade" if program == "valdorin-client-thin" else with_file_version(data, upgrade_version)
            with open(os.path.join(programs, program + ".exe"), "wb") as f:
                f.write(data)
            stage.append("-D%s=%s" % (variable, os.path.join(programs, program + ".exe")))
        type(self).upgrade_programs = os.path.join(out_dir, "work", "programs")
        p = subprocess.run(["cmake", "-DPARTS=msi", "-DVERSION=" + UPGRADE_VERSION, "-DOUT_DIR=" + out_dir,
                            "-DWORK_DIR=" + os.path.join(out_dir, "work"), "-DSIGN_PKCS12="] + stage +
                           ["-DSETTINGS=" + PACKAGE_SETTINGS, "-P", PACKAGE_SCRIPT],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        self.assertEqual(p.returncode, 0, p.stdout.decode("utf-8", "replace"))
        return os.path.join(out_dir, "%s-%s-x64.msi" % (NAME, UPGRADE_VERSION))

    def shortcut(self):
        """The Start-menu shortcut's path, or None. The package is per machine (ALLUSERS=1 in
        its Property table, which Windows follows); Wine puts the shortcut in the user's menu."""
        if os.path.isfile(SHORTCUT):
            return SHORTCUT
        for shortcut in glob.glob(WINE_USER_SHORTCUTS):
            sys.stderr.write("all-users shortcut not checked: Wine's msi put it in the user's Start menu\n")
            return shortcut
        return None

    # How this installer is run, and where it leaves things.

    def install(self, properties):
        return self.msiexec("/i", harness.wine_path(MSI), "/qn", *("%s=%s" % item for item in properties.items()))

    def upgrade(self):
        return self.msiexec("/i", harness.wine_path(self.build_upgrade()), "/qn")

    def uninstall(self):
        entries = product_entries()
        self.assertEqual(len(entries), 1, entries)
        return self.msiexec("/x", list(entries)[0].rsplit("\\", 1)[1], "/qn")

    def product_entries(self):
        return list(product_entries().values())

    def remove_leftovers(self):
        remove_leftovers()

    def assertRefusalLogged(self, log, properties, reason):
        if properties.get("SERVERURL") and properties.get("CLIENTID"):
            # The helper refuses the value after the files are copied: everything is rolled
            # back. The log names the failed action; the helper's reason is not in the log but
            # on msiexec's console, which Wine hands on to the helper.
            self.assertIn("WriteConfig", log)
            self.assertIn(reason, log)
        else:
            # An empty property is an absent one: the launch condition refuses.
            self.assertIn(MISSING_VALUES, log)

    def assertOwnRefusalLogged(self, log, reason):
        # The launch condition refuses; its message is also set as CLIENTIDFROMREFUSED, which
        # every implementation of msiexec lists in the log.
        self.assertIn("CLIENTIDFROMREFUSED", log)
        self.assertIn(reason, log)

    def service_image_path(self):
        quoted = installers.SameOutcomes.service_image_path(self)
        image = (harness.registry_values(SERVICE_KEY, WINE_ENV) or {}).get("ImagePath", ("", ""))[1]
        if image == quoted.strip('"'):
            sys.stderr.write("image path's quotes not checked: Wine's msi registers the key file's path "
                             "unquoted; Windows Installer quotes it\n")
            return image
        return quoted

    def after_install(self):
        self.assertRegisteredAsTheProgramDoes()

    def after_upgrade(self, config):
        """Every program of the folder is the upgrade package's, byte for byte (each differs
        from the first package's: the file-versioning rules replaced it)."""
        self.assertRegisteredAsTheProgramDoes()
        for _, program in UPGRADE_PROGRAMS:
            with self.subTest(upgraded=program):
                installed = read_bytes(os.path.join(INSTDIR, program + ".exe"))
                if program == "valdorin-client-thin" and installed == read_bytes(harness.program(program)):
                    sys.stderr.write("the launcher's replacement not checked: Wine's msi has no companion files (it "
                                     "reads the File.Version ServiceExe as version 0 and keeps the installed "
                                     "launcher); the File table is checked by MsiConditions.test_file_versions\n")
                    continue
                self.assertTrue(installed != read_bytes(harness.program(program)), "the test's programs do not differ")
                self.assertTrue(installed == read_bytes(os.path.join(self.upgrade_programs, program + ".exe")),
                                "the earlier version's program is still installed")
        return config

    def assertRegisteredAsTheProgramDoes(self):
        """The service's key and the event source's key hold what "-service install" writes,
        value for value (the image path's quotes aside, see service_image_path)."""
        service, source = self.registration
        installed = dict(harness.registry_values(SERVICE_KEY, WINE_ENV) or {})
        installed["ImagePath"] = (installed.get("ImagePath", ("", ""))[0], self.service_image_path())
        expected = dict(service, ImagePath=(service["ImagePath"][0], self.service_image_path()))
        self.assertEqual(installed, expected)
        self.assertEqual(harness.registry_values(SOURCE_KEY, WINE_ENV), source)

    def test_package_tables(self):
        """What Wine's msiexec does not tell apart, read from the package itself: a per-machine
        package that upgrades every other version, the public properties handed to the
        elevated part, custom actions that run only the package's own helper, deferred, as
        LocalSystem (not impersonating the user), the service stopped by Windows Installer
        and checked before files change, and an upgrade that removes the earlier version only
        after this one is installed (so the service is changed in place, never deleted)."""
        properties = {row["Property"]: row["Value"] for row in msi_table(MSI, "Property")}
        self.assertEqual(properties.get("ALLUSERS"), "1")
        self.assertEqual(properties.get("UpgradeCode"), "{6FE4892D-4637-4C29-B538-BBB00004D293}")
        secure = properties.get("SecureCustomProperties", "").split(";")
        for name in CONFIG_PROPERTIES + ("WIX_UPGRADE_DETECTED", "WIX_DOWNGRADE_DETECTED"):
            with self.subTest(secure=name):
                self.assertIn(name, secure)
        self.assertIn({"UpgradeCode": "{6FE4892D-4637-4C29-B538-BBB00004D293}", "VersionMin": "", "VersionMax": VERSION,
                       "Language": "", "Attributes": "1", "Remove": "", "ActionProperty": "WIX_UPGRADE_DETECTED"},
                      msi_table(MSI, "Upgrade"))

        # The helper of the Binary table is the one this build made.
        binaries = {row["Name"] for row in msi_table(MSI, "Binary")}
        self.assertEqual(binaries, {"SetupHelper"})
        out = os.path.join(self.tmp.name, "binary")
        os.makedirs(out, exist_ok=True)
        with open(os.path.join(out, "helper.exe"), "wb") as f:
            p = subprocess.run(["msiinfo", "extract", MSI, "Binary.SetupHelper"], stdout=f, cwd=self.tmp.name, timeout=60)
        self.assertEqual(p.returncode, 0)
        self.assertEqual(read_bytes(os.path.join(out, "helper.exe")),
                         read_bytes(harness.program("valdorin-client-setup-config")))

        deferred, rollback, commit, in_script = 0x400 | 0x800, 0x100, 0x200, 0x400
        for row in msi_table(MSI, "CustomAction"):
            action, kind = row["Action"], int(row["Type"])
            with self.subTest(action):
                if kind & 0x3F == 51:  # sets a property
                    continue
                self.assertEqual(kind & 0x3F, 2, "not a program of the Binary table")
                self.assertEqual(row["Source"], "SetupHelper")
                self.assertNotRegex(row["Target"], r"(^|\s)-service\b",
                                    "the service is Windows Installer's, not a custom action's")
                self.assertEqual(kind & deferred, deferred, "not deferred as LocalSystem")
                self.assertEqual(bool(kind & rollback) and not kind & commit, action.startswith("Rollback"))
                self.assertEqual(bool(kind & commit) and not kind & rollback, action.startswith("Commit"))
                self.assertTrue(kind & in_script)
                # A rollback goes on whatever fails; a commit that fails (config.ini's undo
                # file not removed) fails the installation.
                if action.startswith("Rollback") or action.startswith("Commit"):
                    self.assertEqual(bool(kind & 0x40), action.startswith("Rollback"), "exit code ignored")

        sequence = {row["Action"]: int(row["Sequence"]) for row in msi_table(MSI, "InstallExecuteSequence")}
        order = ["InstallInitialize", "StopServices", "RollbackCheckServiceStopped", "CheckServiceStopped",
                 "DeleteServices", "RemoveFiles", "InstallFiles", "ClearWriteConfigUndo", "RollbackWriteConfig",
                 "WriteConfig", "CommitWriteConfig", "WriteRegistryValues",
                 "InstallServices", "StartServices", "InstallExecute", "RemoveExistingProducts",
                 "CheckServiceStarted", "InstallFinalize"]
        self.assertEqual(sorted(order, key=lambda a: sequence[a]), order)
        # The check runs for every installation and removal, but not for a removal by a newer
        # version's upgrade, which keeps the running service (MsiConditions: SEQUENCE_CASES).

        # Windows Installer starts the service on installation, stops it on installation and
        # removal, deletes it only on removal, waiting for each.
        [control] = msi_table(MSI, "ServiceControl")
        self.assertEqual((control["Name"], int(control["Event"]), control["Wait"], control["Component_"]),
                         (NAME, 0x1 | 0x2 | 0x20 | 0x80, "1", "ServiceProgram"))

    def test_registration_table_matches_the_program(self):
        """What the MSI registers (ServiceInstall, the Registry rows) against what
        "-service install" writes (read from the registry after running it under Wine): image
        path, type, start type, error control, names, account, description, environment and
        event source. The install test checks the same values once msiexec has written them."""
        service, source = self.registration
        [install] = msi_table(MSI, "ServiceInstall")
        component = {row["Component"]: row for row in msi_table(MSI, "Component")}[install["Component_"]]
        files = {row["File"]: row for row in msi_table(MSI, "File")}
        key_file = files[component["KeyPath"]]
        self.assertEqual((component["Directory_"], key_file["FileName"].split("|")[-1]),
                         ("InstallFolder", "valdorin-client-service.exe"))
        error_control = int(install["ErrorControl"])
        self.assertTrue(error_control & 0x8000, "not vital: a failed registration would not fail the installation")
        # Windows Installer registers the key file's path, quoted, with the arguments after it.
        self.assertEqual(install["Arguments"], "")
        msi_service = {
            "Type": ("REG_DWORD", hex(int(install["ServiceType"]))),
            "Start": ("REG_DWORD", hex(int(install["StartType"]))),
            "ErrorControl": ("REG_DWORD", hex(error_control & 0xFF)),
            "ImagePath": (service["ImagePath"][0], '"%s\\%s"' % (INSTDIR_WIN, key_file["FileName"].split("|")[-1])),
            "DisplayName": ("REG_SZ", install["DisplayName"]),
            "ObjectName": ("REG_SZ", install["StartName"] or "LocalSystem"),
            "Description": ("REG_SZ", install["Description"]),
        }
        msi_source = {}
        for row in msi_table(MSI, "Registry"):
            if row["Component_"] == "Launcher":  # the launcher component's key path, no setting
                self.assertEqual((row["Root"], row["Key"], row["Name"], row["Value"]),
                                 ("2", "Software\\" + NAME, "Launcher", "[#ThinExe]"))
                continue
            self.assertEqual((row["Root"], row["Component_"]), ("2", "ServiceProgram"), row)  # HKLM
            key = "HKLM\\" + row["Key"]
            if key == SERVICE_KEY:
                msi_service[row["Name"]] = registry_value(row["Value"])
            else:
                self.assertEqual(key, SOURCE_KEY)
                msi_source[row["Name"]] = registry_value(row["Value"])
        # The service manager's own default, written with every service, is no setting of either.
        service = {name: value for name, value in service.items() if name != "PreshutdownTimeout"}
        self.assertEqual(msi_service, service)
        self.assertEqual(msi_source, source)

    def test_upgrade_while_another_program_holds_the_service(self):
        """An open Services console or a monitoring agent holds a handle to the service: the
        upgrade succeeds, or rolls back to the earlier version with its service registered
        and running; never neither. Once the handle is let go, the service is still there
        (it was never deleted, so not marked for deletion either)."""
        self.addCleanup(self.remove_leftovers)
        properties, values = installers.first_installation(self.rec.http_url, "held-1")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        config = read_bytes(self.config_path())
        holder = subprocess.Popen(harness.command(HOLDER, NAME), env=WINE_ENV, stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        first = []
        reader = threading.Thread(target=lambda: first.append(holder.stdout.readline()), daemon=True)
        reader.start()
        try:
            reader.join(timeout=60)
            self.assertEqual(first and first[0].strip(), b"held", "the helper did not open the service")
            code, log = self.upgrade()
            versions = [e.get("DisplayVersion", ("", ""))[1] for e in product_entries().values()]
            if code == 0:
                self.assertEqual(versions, [UPGRADE_VERSION])
            else:
                sys.stderr.write("the upgrade with a held service handle rolled back (exit code %d)\n" % code)
                self.assertIn(code, INSTALL_FAILURE, log)
                self.assertEqual(versions, [VERSION])
            self.assertEqual(service_state(), "RUNNING", log)
            harness.assert_service_registration(self, NAME, WINE_ENV, self.service_image_path())
            self.assertEqual(read_bytes(self.config_path()), config)
        finally:
            holder.stdin.close()
            try:
                holder.wait(timeout=60)
            except subprocess.TimeoutExpired:
                holder.kill()
                holder.wait(timeout=60)
        self.assertEqual(service_state(), "RUNNING")
        code, log = self.uninstall()
        self.assertEqual(code, 0, log)
        self.assertIsNone(service_state())

    def test_a_running_program_stops_upgrade_and_removal(self):
        """The check that runs after Windows Installer's stop, before any file or the
        registration changes: the package's own helper (from its Binary table) stops a service
        still running, and ends a copy of the service program that a user runs by hand from
        the installed folder, naming the process; then it passes. A missing event-source key
        then counts as removed by the MSI's removal."""
        self.addCleanup(self.remove_leftovers)
        properties, values = installers.first_installation(self.rec.http_url, "busy-1")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        helper = os.path.join(self.tmp.name, "helper", "valdorin-client-setup-config.exe")
        os.makedirs(os.path.dirname(helper), exist_ok=True)
        with open(helper, "wb") as f:
            self.assertEqual(subprocess.run(["msiinfo", "extract", MSI, "Binary.SetupHelper"], stdout=f, cwd=self.tmp.name,
                                            timeout=60).returncode, 0)

        def check():
            return harness.run(helper, "-stopped", NAME, SERVICE_EXE_WIN, env=WINE_ENV, timeout=60)
        # A service still running (an msiexec that did not stop it, as Wine's does not when an
        # upgrade keeps the component) is asked to stop first; then the check passes.
        code, out, err = check()
        self.assertEqual(code, 0, out + err)
        self.assertIn("The service valdorin-client is running: stopping it", out)
        self.assertEqual(service_state(), "STOPPED")
        self.assertEqual(check()[0], 0)
        # A copy a user runs in a console does not hold the installation up: the check ends it
        # and says so (a copy run by the system account would hold it; Wine runs every process
        # as one account, so that case is a table in service_checks_test).
        with harness.Running(SERVICE_EXE_WIN, env=WINE_ENV) as console:
            console.wait_line("I: ", timeout=60)
            code, out, err = check()
            self.assertEqual(code, 0, out + err)
            self.assertRegex(out, r"Ended %s \(process \d+, started by .+\) so that it can be replaced or removed\."
                             % re.escape(SERVICE_EXE_WIN))
            console.proc.wait(timeout=30)
        self.assertEqual(check()[0], 0)
        sys.stderr.write("msiexec with the program running not run: Wine's msi removes and replaces files "
                         "that are in use; the check's place in the sequence is checked in the tables\n")
        code, out, err = harness.run(SERVICE_EXE_WIN, "-service", "start", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0, out + err)

        code, _, _ = harness.run("reg", "delete", SOURCE_KEY, "/f", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0)
        code, log = self.uninstall()
        self.assertEqual(code, 0, log)
        self.assertIsNone(service_state())
        self.assertIsNone(harness.registry_values(SOURCE_KEY, WINE_ENV))

    def test_config_placed_beforehand(self):
        """An administrator's config.ini in the folder before the first installation satisfies
        it without any property, and is kept byte for byte."""
        self.addCleanup(self.remove_leftovers)
        config = harness.config_with(read_bytes(installers.STAGED_EXAMPLE), installers.first_installation(
            self.rec.http_url, "placed-1")[1]) + b"# placed by the administrator\r\n"
        os.makedirs(INSTDIR, exist_ok=True)
        with open(self.config_path(), "wb") as f:
            f.write(config)
        code, log = self.install({})
        self.assertEqual(code, 0, log)
        self.assertInstalled(config, "placed-1", 1, VERSION)

    def test_maintenance_run_by_an_administrator(self):
        """An administrator (Wine runs everything as one) may change a setting through a
        maintenance run of the installed product: applied, the service running again. A
        standard user's is refused: decided by the launch conditions (MsiConditions)."""
        self.addCleanup(self.remove_leftovers)
        properties, values = installers.first_installation(self.rec.http_url, "maint-1")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        code, log = self.install({"CLIENTID": "maint-2"})
        self.assertEqual(code, 0, log)
        values[("global", "clientID")] = "maint-2"
        self.assertEqual(read_bytes(self.config_path()), harness.config_with(read_bytes(installers.STAGED_EXAMPLE), values))
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "config.ini.undo")))
        self.assertEqual([e.get("DisplayVersion", ("", ""))[1] for e in product_entries().values()], [VERSION])
        harness.assert_service_reporting(self, self.rec, NAME, WINE_ENV, "maint-2", 1)

        # A maintenance run that fails (a refused value) after the service was stopped for it
        # leaves config.ini as it was and the service running again.
        config = read_bytes(self.config_path())
        code, log = self.install({"CODEREADERPORT": "COM3;x"})
        self.assertIn(code, INSTALL_FAILURE, log)
        self.assertEqual(read_bytes(self.config_path()), config)
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "config.ini.undo")))
        self.assertEqual(service_state(), "RUNNING", log)

    def test_per_user_installation_refused(self):
        self.addCleanup(self.remove_leftovers)
        properties, _ = installers.first_installation(self.rec.http_url, "per-user-1")
        for what, given in [("ALLUSERS empty", {"ALLUSERS": '""'}),
                            ("MSIINSTALLPERUSER", {"ALLUSERS": "2", "MSIINSTALLPERUSER": "1"})]:
            with self.subTest(what):
                code, log = self.install(dict(properties, **given))
                self.assertIn(code, INSTALL_FAILURE, log)
                self.assertNothingInstalled()

    def test_one_installation_per_desk(self):
        """The MSI refuses to install while the NSIS setup's installation is there (its
        uninstall entry) or while the service is registered for a program of another folder
        (the zip's), and installs nothing; its removal leaves a service that is not its own."""
        self.addCleanup(self.remove_leftovers)
        properties, _ = installers.first_installation(self.rec.http_url, "one-1")
        nsis_key = UNINSTALL_KEYS + "\\" + NAME
        code, out, err = harness.run("reg", "add", nsis_key, "/v", "UninstallString", "/d",
                                     '"C:\\Program Files\\%s\\uninstall.exe"' % NAME, "/f", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0, out + err)
        try:
            code, log = self.install(properties)
            self.assertIn(code, INSTALL_FAILURE, log)
            self.assertNothingInstalled()
        finally:
            harness.run("reg", "delete", nsis_key, "/f", env=WINE_ENV, timeout=60)

        zip_dir = os.path.join(PREFIX, "drive_c", "vc-test-zip")
        os.makedirs(zip_dir, exist_ok=True)
        self.addCleanup(shutil.rmtree, zip_dir, True)
        shutil.copy2(harness.program("valdorin-client-service"), zip_dir)
        zip_service = "C:\\vc-test-zip\\valdorin-client-service.exe"
        code, out, err = harness.run(zip_service, "-service", "install", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0, out + err)
        try:
            code, log = self.install(properties)
            self.assertIn(code, INSTALL_FAILURE, log)
            self.assertFalse(os.path.exists(os.path.join(INSTDIR, "valdorin-client-service.exe")))
            self.assertEqual(product_entries(), {})
            self.assertIn("vc-test-zip", harness.registry_values(SERVICE_KEY, WINE_ENV)["ImagePath"][1])
        finally:
            harness.run(zip_service, "-service", "uninstall", env=WINE_ENV, timeout=60)

        # Installed, then the service taken over by the zip's program: the removal keeps it.
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        code, out, err = harness.run(SERVICE_EXE_WIN, "-service", "stop", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0, out + err)
        image_type = harness.registry_values(SERVICE_KEY, WINE_ENV)["ImagePath"][0]
        code, out, err = harness.run("reg", "add", SERVICE_KEY, "/v", "ImagePath", "/t", image_type, "/d", zip_service,
                                     "/f", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0, out + err)
        code, log = self.uninstall()
        self.assertEqual(code, 0, log)
        self.assertIn("vc-test-zip", (harness.registry_values(SERVICE_KEY, WINE_ENV) or {}).get("ImagePath", ("", ""))[1])
        code, out, err = harness.run(zip_service, "-service", "uninstall", env=WINE_ENV, timeout=60)
        self.assertEqual(code, 0, out + err)

    def test_failed_upgrade_leaves_config_and_service_as_they_were(self):
        """An upgrade that sets a new workstation id and fails after the service's start (here:
        a package with one more action that fails) rolls back: config.ini byte for byte as
        before, the earlier version's service registered as before and running."""
        self.addCleanup(self.remove_leftovers)
        properties, values = installers.first_installation(self.rec.http_url, "rollback-1")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        config = read_bytes(self.config_path())
        before = harness.registry_values(SERVICE_KEY, WINE_ENV)
        code, log = self.msiexec("/i", harness.wine_path(self.build_upgrade(failing=True)), "/qn",
                                 "CLIENTID=rollback-2")
        self.assertIn(code, INSTALL_FAILURE, log)
        self.assertEqual(read_bytes(self.config_path()), config)
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "config.ini.undo")))
        self.assertEqual([e.get("DisplayVersion", ("", ""))[1] for e in product_entries().values()], [VERSION])
        after = harness.registry_values(SERVICE_KEY, WINE_ENV)
        if after is None:
            self.skipTest("the service's rollback not checked: Wine's msi undoes InstallServices by deleting the "
                          "service, where Windows Installer puts back the earlier registration; the package's "
                          "ServiceInstall/ServiceControl rows are checked in the tables")
        self.assertEqual(after, before)
        self.assertEqual(service_state(), "RUNNING", log)


# Who runs msiexec, as Windows Installer's properties say it (Privileged: the installation
# is elevated; AdminUser with MSIUSEREALADMINDETECTION: the person is an administrator;
# RestrictedUserControl: the public properties are restricted, a standard user's managed
# installation).
ADMINISTRATOR = {"Privileged": "1", "AdminUser": "1"}
STANDARD_USER = {"Privileged": "1", "RestrictedUserControl": "1"}  # a per-machine product is managed
NOT_ELEVATED = {}
VALUES = {"SERVERURL": "https://a.example", "CLIENTID": "desk-1"}
INSTALLED = {"Installed": "00:00:00"}
OWN_IMAGE = '"C:\\Program Files\\%s\\valdorin-client-service.exe"' % NAME
# The refusals by a distinctive part of their message.
REFUSED_NOT_PRIVILEGED = "needs an administrator"
REFUSED_PER_USER = "only for all users"
REFUSED_ROLLBACK = "rollback is disabled"
REFUSED_SETTINGS = "only an administrator may change its settings"
REFUSED_NSIS = "by its setup program"
REFUSED_FOREIGN = "registered for a program outside"
REFUSED_MISSING = MISSING_VALUES
# (what, properties besides ALLUSERS=1 and the package's own, the refusals expected)
LAUNCH_CASES = [
    ("first installation by an administrator", dict(ADMINISTRATOR, **VALUES), set()),
    ("first installation managed for a standard user", dict(STANDARD_USER, **VALUES), set()),
    ("first installation without elevation", dict(NOT_ELEVATED, **VALUES), {REFUSED_NOT_PRIVILEGED}),
    ("major upgrade by a deployment, settings given", dict(STANDARD_USER, SERVICEIMAGE=OWN_IMAGE, CLIENTID="desk-2"), set()),
    ("major upgrade, no settings", dict(ADMINISTRATOR, SERVICEIMAGE=OWN_IMAGE), set()),
    ("maintenance run by a standard user, no settings", dict(STANDARD_USER, **INSTALLED), set()),
    ("maintenance run by a standard user: SERVERURL", dict(STANDARD_USER, SERVERURL="https://elsewhere", **INSTALLED),
     {REFUSED_SETTINGS}),
    ("maintenance run by a standard user: CHECKCERTIFICATE", dict(STANDARD_USER, CHECKCERTIFICATE="false", **INSTALLED),
     {REFUSED_SETTINGS}),
    ("maintenance run by a standard user: CLIENTIDFROM", dict(STANDARD_USER, CLIENTIDFROM="COMPUTERNAME", **INSTALLED),
     {REFUSED_SETTINGS}),
    ("maintenance run by a standard user: a port", dict(STANDARD_USER, IRTEMPPORT="COM7", **INSTALLED), {REFUSED_SETTINGS}),
    ("maintenance run, restricted although AdminUser", dict(STANDARD_USER, AdminUser="1", CLIENTID="x", **INSTALLED),
     {REFUSED_SETTINGS}),
    ("maintenance run by an administrator: SERVERURL", dict(ADMINISTRATOR, SERVERURL="https://b.example", **INSTALLED),
     set()),
    ("removal by a standard user", dict(STANDARD_USER, REMOVE="ALL", **INSTALLED), set()),
    ("per-user: ALLUSERS empty", dict(ADMINISTRATOR, ALLUSERS="", **VALUES), {REFUSED_PER_USER}),
    ("per-user: MSIINSTALLPERUSER", dict(ADMINISTRATOR, ALLUSERS="2", MSIINSTALLPERUSER="1", **VALUES),
     {REFUSED_PER_USER}),
    ("rollback disabled", dict(ADMINISTRATOR, RollbackDisabled="1", **VALUES), {REFUSED_ROLLBACK}),
    ("rollback disabled, removal", dict(ADMINISTRATOR, RollbackDisabled="1", REMOVE="ALL", **INSTALLED), set()),
    ("the NSIS installation is there", dict(ADMINISTRATOR, NSISUNINSTALL='"C:\\Program Files\\x\\uninstall.exe"',
                                            **VALUES), {REFUSED_NSIS}),
    ("a service of another folder", dict(ADMINISTRATOR, SERVICEIMAGE='"C:\\zip\\valdorin-client-service.exe"',
                                         **VALUES), {REFUSED_FOREIGN}),
    ("a service of another folder, no settings", dict(ADMINISTRATOR, SERVICEIMAGE="C:\\zip\\valdorin-client-service.exe"),
     {REFUSED_FOREIGN, REFUSED_MISSING}),
    ("own service registered unquoted, other case", dict(ADMINISTRATOR, SERVICEIMAGE=OWN_IMAGE.strip('"').upper()), set()),
    ("own service, ImagePath a REG_EXPAND_SZ", dict(ADMINISTRATOR, SERVICEIMAGE="#%" + OWN_IMAGE), set()),
    ("another folder's service, ImagePath a REG_EXPAND_SZ",
     dict(ADMINISTRATOR, SERVICEIMAGE='#%"C:\\zip\\valdorin-client-service.exe"', **VALUES), {REFUSED_FOREIGN}),
    ("a service in a folder below the package's", dict(ADMINISTRATOR, SERVICEIMAGE=OWN_IMAGE.replace(
        "valdorin-client-service.exe", "x\\valdorin-client-service.exe"), **VALUES), {REFUSED_FOREIGN}),
    ("a config.ini placed beforehand", dict(ADMINISTRATOR, CONFIGINI="C:\\Program Files\\%s\\config.ini" % NAME), set()),
    ("nothing given", dict(ADMINISTRATOR), {REFUSED_MISSING}),
]
# Sequence conditions: (what, action, properties, runs)
SEQUENCE_CASES = [
    ("removal deletes its own service", "DeleteServices", dict(REMOVE="ALL", SERVICEIMAGE=OWN_IMAGE), True),
    ("removal deletes its own service, ImagePath a REG_EXPAND_SZ", "DeleteServices",
     dict(REMOVE="ALL", SERVICEIMAGE="#%" + OWN_IMAGE), True),
    ("removal keeps another folder's service", "DeleteServices",
     dict(REMOVE="ALL", SERVICEIMAGE="C:\\zip\\valdorin-client-service.exe"), False),
    ("a failed maintenance run starts an automatic service again", "RollbackCheckServiceStopped",
     dict(SERVICESTART="#2", SERVICEIMAGE=OWN_IMAGE, SERVERURL="https://b.example", **INSTALLED), True),
    ("a service started by hand stays as found", "RollbackCheckServiceStopped",
     dict(SERVICESTART="#3", SERVICEIMAGE=OWN_IMAGE, **INSTALLED), False),
    ("no service before a first installation", "RollbackCheckServiceStopped", {}, False),
    ("an upgrade's removal of the earlier version", "RollbackCheckServiceStopped",
     dict(SERVICESTART="#2", REMOVE="ALL", UPGRADINGPRODUCTCODE="{X}", SERVICEIMAGE=OWN_IMAGE), False),
    ("the undo file of an earlier run goes first", "ClearWriteConfigUndo", {}, True),
    ("an installation checks the service stopped", "CheckServiceStopped", dict(SERVICEIMAGE=OWN_IMAGE), True),
    ("a first installation checks too", "CheckServiceStopped", {}, True),
    ("a maintenance run with settings checks", "CheckServiceStopped",
     dict(SERVICEIMAGE=OWN_IMAGE, CLIENTID="desk-2", **INSTALLED), True),
    ("a removal checks", "CheckServiceStopped", dict(REMOVE="ALL", SERVICEIMAGE=OWN_IMAGE, **INSTALLED), True),
    ("a newer version's upgrade removing this one keeps the running service", "CheckServiceStopped",
     dict(REMOVE="ALL", UPGRADINGPRODUCTCODE="{X}", SERVICEIMAGE=OWN_IMAGE, **INSTALLED), False),
    ("a removal leaves another program's service running", "CheckServiceStopped",
     dict(REMOVE="ALL", SERVICEIMAGE="C:\\zip\\valdorin-client-service.exe", **INSTALLED), False),
    ("a removal stops its own service", "StopServices", dict(VersionNT="601", REMOVE="ALL", SERVICEIMAGE=OWN_IMAGE), True),
    ("a removal does not stop another program's service", "StopServices",
     dict(VersionNT="601", REMOVE="ALL", SERVICEIMAGE="C:\\zip\\valdorin-client-service.exe"), False),
    ("a maintenance run with settings writes config.ini", "WriteConfig", dict(IRTEMPPORT="COM7", **INSTALLED), True),
    ("a first installation writes config.ini", "WriteConfig", dict(VALUES), True),
    ("a major upgrade writes config.ini (its new settings, or none)", "WriteConfig", dict(SERVICEIMAGE=OWN_IMAGE), True),
    ("the folder is checked before any file is installed", "CheckFolder", dict(VALUES), True),
    ("a maintenance run checks the folder", "CheckFolder", dict(INSTALLED), True),
    ("a removal does not check the folder", "CheckFolder", dict(REMOVE="ALL", **INSTALLED), False),
    ("a removal writes no config.ini", "WriteConfig", dict(REMOVE="ALL", **INSTALLED), False),
] + [("a plain repair (msiexec /fa, a desk's user may start it) runs no " + action, action,
      dict(STANDARD_USER, SERVICEIMAGE=OWN_IMAGE, SERVICESTART="#2", REINSTALL="ALL", REINSTALLMODE="omus",
           **INSTALLED), False)
     for action in ("CheckServiceStopped", "RollbackCheckServiceStopped", "ClearWriteConfigUndo", "RollbackWriteConfig",
                    "WriteConfig", "CommitWriteConfig", "CheckServiceStarted")]


@unittest.skipUnless(harness.WINE, "the MSI is built by the Windows build")
class MsiConditions(unittest.TestCase):
    """The package's launch conditions and sequence conditions, read from the built MSI and
    evaluated for each kind of run: the decisions Wine's msiexec cannot show (Wine always
    runs as an administrator, never restricted, rollback always on)."""

    @classmethod
    def setUpClass(cls):
        cls.properties = {row["Property"]: row["Value"] for row in msi_table(MSI, "Property")}
        cls.conditions = [(row["Condition"], row["Description"]) for row in msi_table(MSI, "LaunchCondition")]
        cls.sequence = {row["Action"]: row for row in msi_table(MSI, "InstallExecuteSequence")}

    def run_properties(self, given, before="LaunchConditions"):
        """The properties of a run: the package's, Windows Installer's own, those given, and
        what the property-setting actions before the action `before` make of them."""
        properties = dict(self.properties, ALLUSERS="1", ProgramFiles64Folder="C:\\Program Files\\")
        properties.update(given)
        actions = {row["Action"]: row for row in msi_table(MSI, "CustomAction")}
        launch = int(self.sequence[before]["Sequence"])
        for name, row in sorted(self.sequence.items(), key=lambda item: int(item[1]["Sequence"])):
            action = actions.get(name)
            if action and int(action["Type"]) & 0x3F == 51 and int(row["Sequence"]) < launch and \
                    msi_conditions.evaluate(row["Condition"], properties):
                properties[action["Source"]] = msi_conditions.formatted(action["Target"], properties)
        return properties

    def test_evaluator(self):
        for condition, properties, value in [
                ("NOT A OR B AND C", {"A": "1"}, False), ("(NOT A OR B) AND C", {"C": "1"}, True),
                ('A="#2"', {"A": "#2"}, True), ("A~=B", {"A": "x", "B": "X"}, True), ("A=B", {"A": "x", "B": "X"}, False),
                ("A=1", {"A": "01"}, True), ("", {}, True), ("NOT A=B", {"A": "1", "B": "2"}, True)]:
            with self.subTest(condition):
                self.assertEqual(msi_conditions.evaluate(condition, properties), value)

    def test_launch_conditions(self):
        self.assertTrue(self.properties.get("MSIUSEREALADMINDETECTION") == "1",
                        "without it AdminUser is set for every user of a per-machine package")
        for what, given, refusals in LAUNCH_CASES:
            with self.subTest(what):
                properties = self.run_properties(given)
                refused = [text for condition, text in self.conditions
                           if not msi_conditions.evaluate(condition, properties)]
                self.assertEqual(len(refused), len(refusals), refused)
                for part in refusals:
                    self.assertTrue(any(part in text for text in refused), (part, refused))

    def test_sequence_conditions(self):
        for what, action, given, runs in SEQUENCE_CASES:
            with self.subTest(what):
                self.assertEqual(msi_conditions.evaluate(self.sequence[action]["Condition"],
                                                         self.run_properties(given, before=action)), runs)

    def test_helper_arguments_are_private(self):
        """The helper's command line is built in a private property (a public one could be
        given on msiexec's command line and reach the SYSTEM helper)."""
        actions = msi_table(MSI, "CustomAction")
        arguments = {row["Source"] for row in actions if int(row["Type"]) & 0x3F == 51 and row["Action"].startswith("Arg")}
        self.assertEqual(len(arguments), 1, arguments)
        [name] = arguments
        self.assertNotEqual(name, name.upper(), "a public property")
        self.assertNotIn(name, self.properties.get("SecureCustomProperties", "").split(";"))
        [write] = [row for row in actions if row["Action"] == "WriteConfig"]
        self.assertIn("[%s]" % name, write["Target"])
        # Nor can a command line claim the registered service as the package's own (which
        # would let the removal delete another program's service).
        owned = {row["Source"] for row in actions if row["Action"].startswith("SetOwnService")}
        self.assertIn("OwnService", owned)
        for name in owned:
            self.assertNotEqual(name, name.upper(), "a public property")

    def test_file_versions(self):
        """Every program is versioned in the File table: the service, check and setup programs
        with the package's version, which their own version resource holds; the launcher as
        a companion of the service program, not its component's key path."""
        files = {row["File"]: row for row in msi_table(MSI, "File")}
        version = ".".join((VERSION.split(".") + ["0"] * 4)[:4])
        expected = {"ServiceExe": version, "CheckExe": version, "SetupConfigExe": version, "ThinExe": "ServiceExe",
                    "ExampleIni": "", "ReadmeTxt": "", "NoticesTxt": ""}
        self.assertEqual({key: row["Version"] for key, row in files.items()}, expected)
        for key, program in [("ServiceExe", "valdorin-client-service"), ("CheckExe", "valdorin-client-check"),
                             ("SetupConfigExe", "valdorin-client-setup-config")]:
            with self.subTest(key):
                self.assertEqual(file_version(read_bytes(harness.program(program))), version)
        self.assertEqual(file_version(read_bytes(harness.program("valdorin-client-thin"))), harness.RESOURCE_VERSION)
        components = {row["Component"]: row for row in msi_table(MSI, "Component")}
        launcher = components[files["ThinExe"]["Component_"]]
        registry = {row["Registry"]: row for row in msi_table(MSI, "Registry")}
        self.assertIn(launcher["KeyPath"], registry, "a companion file may not be its component's key path")
        self.assertTrue(int(launcher["Attributes"]) & 0x4, "the key path is not marked as a registry value")


if __name__ == "__main__":
    harness.main()
