"""The MSI, run by Wine's msiexec silently (/qn, with a verbose log) in a Wine prefix of its
own: the files, config.ini from the public properties, the Add/Remove Programs entry, the
Start-menu shortcut, the service registered as "-service install" registers it, running, with
its health report reaching a local recording server; a major upgrade to a higher version over
an edited config.ini keeps it byte for byte; msiexec /x removes everything but config.ini. A
first installation without SERVERURL and CLIENTID, or with a refused value, installs nothing.

The MSI is built by the release.build test (a CTest fixture); the upgrade's MSI, of a higher
version, is built here by the same packaging script. What the NSIS setup must do alike is
checked by the shared tests of installers.py; the checks below are the MSI's own."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness
import installers
from installers import NAME, VERSION, read_bytes
from recorder import Recorder

UPGRADE_VERSION = "1.0.2"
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
                 "config.example.ini", "README.txt")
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
        code, out, err = harness.run("msiexec", *args, "/l*v", harness.wine_path(log), env=WINE_ENV,
                                     timeout=MSIEXEC_TIMEOUT)
        text = read_bytes(log) if os.path.exists(log) else b""
        # Windows writes the log in UTF-16 with a byte-order mark, Wine in ASCII.
        text = text.decode("utf-16") if text[:2] == b"\xff\xfe" else text.decode("utf-8", "replace")
        return code, text + out + err

    def build_upgrade(self):
        """The same MSI with a higher version, built by the release's own packaging script."""
        out_dir = os.path.join(self.tmp.name, "upgrade")
        p = subprocess.run(["cmake", "-DPARTS=msi", "-DVERSION=" + UPGRADE_VERSION, "-DOUT_DIR=" + out_dir,
                            "-DWORK_DIR=" + os.path.join(out_dir, "work"), "-DSIGN_PKCS12=",
                            "-DSETTINGS=" + PACKAGE_SETTINGS, "-P", PACKAGE_SCRIPT],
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

    def test_package_tables(self):
        """What Wine's msiexec does not tell apart, read from the package itself: a per-machine
        package that upgrades every other version, and custom actions that run only programs
        of the installed folder, deferred, as LocalSystem (not impersonating the user)."""
        def table(name):
            p = subprocess.run(["msiinfo", "export", MSI, name], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            return [line.split("\t") for line in p.stdout.decode("utf-8").splitlines()[3:]]
        properties = {row[0]: row[1] for row in table("Property")}
        self.assertEqual(properties.get("ALLUSERS"), "1")
        self.assertEqual(properties.get("UpgradeCode"), "{6FE4892D-4637-4C29-B538-BBB00004D293}")
        self.assertIn(["{6FE4892D-4637-4C29-B538-BBB00004D293}", "", "1.0.1", "", "1", "", "WIX_UPGRADE_DETECTED"],
                      table("Upgrade"))
        files = {row[0] for row in table("File")}
        deferred, rollback, in_script = 0x400 | 0x800, 0x100, 0x400
        for action, kind, source, target, *_ in table("CustomAction"):
            with self.subTest(action):
                kind = int(kind)
                if kind & 0x3F == 51:  # sets a property
                    continue
                self.assertEqual(kind & 0x3F, 18, "not a program of the installed files")
                self.assertIn(source, files)
                self.assertEqual(kind & deferred, deferred, "not deferred as LocalSystem")
                self.assertEqual(bool(kind & rollback), action.startswith("Rollback"))
                self.assertTrue(kind & in_script)
        sequence = {row[0]: int(row[2]) for row in table("InstallExecuteSequence")}
        # The earlier version (its service included) is gone before this one's files come.
        self.assertLess(sequence["InstallInitialize"], sequence["RemoveExistingProducts"])
        self.assertLess(sequence["RemoveExistingProducts"], sequence["InstallFiles"])
        self.assertLess(sequence["InstallFiles"], sequence["WriteConfig"])
        self.assertLess(sequence["WriteConfig"], sequence["InstallService"])
        self.assertLess(sequence["InstallService"], sequence["StartService"])
        self.assertLess(sequence["StopService"], sequence["RemoveService"])
        self.assertLess(sequence["RemoveService"], sequence["RemoveFiles"])


if __name__ == "__main__":
    harness.main()
