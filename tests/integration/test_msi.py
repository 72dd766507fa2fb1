"""The MSI, run by Wine's msiexec silently (/qn, with a verbose log) in a Wine prefix of its
own: the files, config.ini from the public properties, the Add/Remove Programs entry, the
Start-menu shortcut, the service registered by Windows Installer exactly as "-service install"
registers it, running, with its health report reaching a local recording server; a major
upgrade to a higher version over an edited config.ini keeps it byte for byte, also while
another program holds a handle to the service; msiexec /x removes everything but config.ini. A
first installation without SERVERURL and CLIENTID, or with a refused value, installs nothing.
An installation that fails after config.ini was written leaves config.ini as it was.

The MSI is built by the release.build test (a CTest fixture); the upgrade's MSI, of a higher
version, is built here by the same packaging script. What the NSIS setup must do alike is
checked by the shared tests of installers.py; the checks below are the MSI's own. What Wine's
msiexec does not tell apart (elevation and SecureCustomProperties, files in use, the timing of
the service's rollback) is checked in the package's tables."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import harness
import installers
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
# The public properties that set config.ini: each must reach the elevated part of msiexec.
CONFIG_PROPERTIES = ("SERVERURL", "CLIENTID", "CLIENTIDFROM", "CHECKCERTIFICATE", "DESKO", "CODEREADERPORT", "IRTEMPPORT")


def msi_table(msi, name):
    """The rows of an MSI's table as dicts by column name."""
    p = subprocess.run(["msiinfo", "export", msi, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    if p.returncode != 0:
        raise AssertionError("msiinfo export %s %s: %s" % (msi, name, p.stderr))
    lines = p.stdout.decode("utf-8").split("\r\n")
    columns = lines[0].split("\t")
    return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]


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
        self.assertRegisteredAsTheProgramDoes()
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

        sequence = {row["Action"]: int(row["Sequence"]) for row in msi_table(MSI, "InstallExecuteSequence")}
        order = ["InstallInitialize", "StopServices", "CheckServiceStopped", "DeleteServices", "RemoveFiles",
                 "InstallFiles", "RollbackWriteConfig", "WriteConfig", "CommitWriteConfig", "WriteRegistryValues",
                 "InstallServices", "StartServices", "InstallExecute", "RemoveExistingProducts",
                 "CheckServiceStarted", "InstallFinalize"]
        self.assertEqual(sorted(order, key=lambda a: sequence[a]), order)
        # The check runs for every installation and removal, but not for a removal by a newer
        # version's upgrade, which keeps the running service.
        conditions = {row["Action"]: row["Condition"] for row in msi_table(MSI, "InstallExecuteSequence")}
        self.assertEqual(conditions["CheckServiceStopped"], 'NOT REMOVE OR (REMOVE="ALL" AND NOT UPGRADINGPRODUCTCODE)')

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
        registration changes: the package's own helper (from its Binary table) refuses while
        the service runs, or while the service program runs by hand from the installed
        folder, naming the process; it passes once both have ended. A missing event-source key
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
        with harness.Running(SERVICE_EXE_WIN, env=WINE_ENV) as console:
            console.wait_line("I: ", timeout=60)
            code, out, err = check()
            self.assertEqual(code, 1, out + err)
            self.assertIn("valdorin-client-service.exe still runs (process id ", err)
            self.assertIn("while the service valdorin-client is stopped", err)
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


if __name__ == "__main__":
    harness.main()
