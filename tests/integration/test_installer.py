"""The Windows installer and uninstaller, run silently under Wine in the build's prefix: the
files, config.ini, the Add/Remove Programs entry, the Start-menu shortcut, the service
registered and running with its health report reaching a local recording server; a second
setup run keeps or updates config.ini (device settings included) and keeps only a service
registration that names the new program exactly; the uninstaller removes service and files and
keeps config.ini. Refused values and a folder of something else install nothing. Nothing is
loaded from outside the system's folders, the installation folder and the setup itself (Wine's
loader trace shows every module loaded), so nothing from the plugins folder.

Wine keeps no Windows access lists on files the way NTFS does, enforces none and reports its one
account as the owner of everything, so the protection of a custom folder shows here only in what
the setup runs and in what it refuses for reasons other than access (a missing parent folder);
the decisions on owners, access lists and links are tested as tables by the unit tests
(folderguard_windows_test). A leftover setup folder is removed before anything is put there.

The installer is built by the release.build test (a CTest fixture) before this one runs. It
runs in a Wine prefix of its own beside the build's (a registered service starts with its
prefix, and other tests use the build's prefix meanwhile). What the MSI must do alike is checked
by the shared tests of installers.py; the steps and checks below are this installer's own."""
import glob
import os
import re
import shutil
import struct
import subprocess
import tempfile
import time
import unittest

import harness
import installers
from installers import NAME, VERSION, SERVICE_KEY, STAGED_EXAMPLE, read_bytes
from recorder import Recorder

PREFIX = os.environ.get("VC_WINEPREFIX", "") + "-installer"
WINE_ENV = dict(os.environ, VC_WINEPREFIX=PREFIX)
RELEASE_DIR = os.path.join(harness.BUILD_DIR, "release")
SETUP = os.path.join(RELEASE_DIR, "%s-%s-setup.exe" % (NAME, VERSION))
ZIP = os.path.join(RELEASE_DIR, "%s-%s-win64.zip" % (NAME, VERSION))
INSTDIR_WIN = "C:\\Program Files\\" + NAME
INSTDIR = os.path.join(PREFIX, "drive_c", "Program Files", NAME)
ELSEWHERE_WIN = "C:\\vc-it-elsewhere"
ELSEWHERE = os.path.join(PREFIX, "drive_c", "vc-it-elsewhere")
# The folder the setup's helper runs from while it makes the installation folder ready.
STAGE_WIN = "C:\\Program Files\\%s setup" % NAME
STAGE = os.path.join(PREFIX, "drive_c", "Program Files", NAME + " setup")
# A folder below one that does not exist: the setup makes no parent folders.
ORPHAN_WIN = "C:\\vc-it-missing\\" + NAME
ORPHAN_PARENT = os.path.join(PREFIX, "drive_c", "vc-it-missing")
FOREIGN_WIN = "C:\\vc-it-foreign"
FOREIGN = os.path.join(PREFIX, "drive_c", "vc-it-foreign")
SHORTCUT = harness.start_menu_shortcut(PREFIX, NAME)
UNINST_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + NAME
PROGRAM_FILES = ("valdorin-client-service.exe", "valdorin-client-thin.exe", "valdorin-client-check.exe", "config.example.ini", "README.txt",
                 "THIRD-PARTY-NOTICES.txt", "uninstall.exe")
SETUP_TIMEOUT = 240
# Workstation ids: of an installation elsewhere, of the one into Program Files, and the one a
# later run sets.
EARLIER, FIRST, SECOND = "ok-installer-0", "ok-installer-1", "ok-installer-2"


def wine(program, *args, timeout=SETUP_TIMEOUT):
    """Runs a Windows program in the test's prefix; returns (code, out, err)."""
    return harness.run(program, *args, env=WINE_ENV, timeout=timeout)


def run_setup(*args, env=None):
    return harness.run(SETUP, *args, env=env or WINE_ENV, timeout=SETUP_TIMEOUT)


def loaded_modules(trace):
    """The modules that Wine's loader trace (+loaddll) names as loaded, as Windows paths."""
    return [m.replace("\\\\", "\\") for m in re.findall(r'Loaded L"([^"]+)"', trace)]


def run_uninstaller():
    """Runs the uninstaller in place and waits for it. Without _?= it would copy itself to
    %TEMP%, start the copy and end at once. _?= must come last, unquoted even with blanks:
    Wine quotes an argument that holds a blank, so the path goes as separate arguments."""
    return wine(os.path.join(INSTDIR, "uninstall.exe"), "/S", *("_?=" + INSTDIR_WIN).split(" "))


def service_state():
    return harness.service_state(NAME, WINE_ENV)


def registry_values(key):
    return harness.registry_values(key, WINE_ENV)


def icon_images(exe, tmp):
    """The images of an executable's icon group (read with icoutils' wrestool), by width."""
    out = tempfile.mkdtemp(dir=tmp)
    subprocess.run(["wrestool", "-x", "--type=14", "-o", out + "/", exe], check=True,
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    files = os.listdir(out)
    assert len(files) == 1, "expected one icon group in %s, found %s" % (exe, files)
    ico = read_bytes(os.path.join(out, files[0]))
    _, _, count = struct.unpack_from("<HHH", ico, 0)
    images = {}
    for i in range(count):
        w, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", ico, 6 + 16 * i)
        images[w or 256] = ico[offset:offset + size]
    return images


def setup_logs():
    return (glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "Temp", NAME + "-setup.log")) +
            glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local", "Temp", NAME + "-setup.log")))


def remove_leftovers():
    """Takes away what an earlier, interrupted run may have left in the prefix."""
    service = os.path.join(INSTDIR, "valdorin-client-service.exe")
    if service_state() is not None and os.path.exists(service):
        wine(service, "-service", "stop", timeout=60)
        wine(service, "-service", "uninstall", timeout=60)
    wine("reg", "delete", UNINST_KEY, "/f", timeout=60)
    shutil.rmtree(INSTDIR, ignore_errors=True)
    shutil.rmtree(ELSEWHERE, ignore_errors=True)
    shutil.rmtree(FOREIGN, ignore_errors=True)
    shutil.rmtree(STAGE, ignore_errors=True)
    shutil.rmtree(ORPHAN_PARENT, ignore_errors=True)
    if os.path.exists(SHORTCUT):
        os.remove(SHORTCUT)


@unittest.skipUnless(harness.WINE, "the Windows installer runs under Wine in the Windows build's tests; "
                                   "the Linux build is tested by the Debian package test")
class Installer(installers.SameOutcomes, unittest.TestCase):
    ENV = WINE_ENV
    INSTDIR, INSTDIR_WIN = INSTDIR, INSTDIR_WIN
    PROGRAM_FILES = PROGRAM_FILES
    # Run in place, the uninstaller cannot always remove its own file.
    KEPT_BY_REMOVAL = ("uninstall.exe",)
    INSTALL_LOCATION = INSTDIR_WIN
    UPGRADE_VERSION = VERSION  # the same setup run again
    REFUSED_CODES = (3,)
    CLIENT_ID = FIRST

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(SETUP):
            raise AssertionError("%s is missing: build the target release (the release.build test does)" % SETUP)
        remove_leftovers()
        cls.rec = Recorder()

    @classmethod
    def tearDownClass(cls):
        cls.rec.stop()
        remove_leftovers()
        # The prefix's server and helper programs were started by this test: end them.
        harness.end_wineserver(PREFIX)

    # How this installer is run, and where it leaves things.

    def install(self, properties):
        # /D= comes last and unquoted, so its blank splits it into two arguments (see
        # run_uninstaller).
        args = ["/%s=%s" % item for item in properties.items()] + ("/D=" + INSTDIR_WIN).split(" ")
        return self.run_setup("/S", *args)

    def upgrade(self):
        return self.run_setup("/S")

    def uninstall(self):
        code, out, err = run_uninstaller()
        return code, out + err

    def run_setup_quietly(self, *args):
        """Runs the setup with its output going nowhere; returns (exit code, its log). While a
        program started apart from the setup runs in the prefix (as below), a Wine helper
        process can keep the setup's output pipes open after it has ended: the log is what a
        silent setup reports to anyway."""
        for log in setup_logs():
            os.remove(log)
        code = subprocess.run(harness.command(SETUP, *args), env=WINE_ENV, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=SETUP_TIMEOUT).returncode
        return code, "".join(read_bytes(l).decode("utf-8", "replace") for l in setup_logs())

    def run_setup(self, *args, env=None):
        """Runs the setup; returns (exit code, its output and its log)."""
        for log in setup_logs():
            os.remove(log)
        code, out, err = run_setup(*args, env=env)
        return code, out + err + "".join(read_bytes(l).decode("utf-8", "replace") for l in setup_logs())

    def product_entries(self):
        entry = registry_values(UNINST_KEY)
        return [] if entry is None else [entry]

    def shortcut(self):
        return SHORTCUT if os.path.isfile(SHORTCUT) else None

    def remove_leftovers(self):
        remove_leftovers()

    def assertRefusalLogged(self, log, properties, reason):
        logs = setup_logs()
        self.assertEqual(len(logs), 1, "no setup log written")
        self.assertIn(reason, read_bytes(logs[0]).decode("utf-8", "replace"))

    def assertOwnRefusalLogged(self, log, reason):
        self.assertRefusalLogged(log, {}, reason)

    def assertNothingInstalled(self):
        super().assertNothingInstalled()
        self.assertFalse(os.path.exists(INSTDIR))

    # This installer's own steps between the shared ones.

    def before_install(self):
        # An installation elsewhere, with the two values only, whose service registration the
        # next one replaces. Wine's loader trace shows every module the setup and what it runs
        # load.
        self.addCleanup(shutil.rmtree, ELSEWHERE, True)
        url = self.rec.http_url
        code, log = self.run_setup("/S", "/SERVERURL=" + url, "/CLIENTID=" + EARLIER, "/D=" + ELSEWHERE_WIN,
                                   env=dict(WINE_ENV, VC_WINEDEBUG="+loaddll"))
        self.assertEqual(code, 0, log)
        modules = loaded_modules(log)
        self.assertIn(ELSEWHERE_WIN + "\\setup\\valdorin-client-setup-config.exe", modules)
        self.assertIn(STAGE_WIN + "\\valdorin-client-setup-config.exe", modules)
        for module in modules:
            with self.subTest(module=module):
                self.assertTrue(module.lower().startswith(("c:\\windows\\", ELSEWHERE_WIN.lower() + "\\",
                                                           STAGE_WIN.lower() + "\\"))
                                or module == harness.native_path(SETUP), "loaded from elsewhere")
        self.assertFalse(os.path.exists(STAGE), "the helper's folder in Program Files stayed")
        self.assertFalse(os.path.exists(os.path.join(ELSEWHERE, "setup")))
        self.assertEqual(read_bytes(os.path.join(ELSEWHERE, "config.ini")), harness.config_with(
            read_bytes(STAGED_EXAMPLE), {("global", "serverURL"): url, ("global", "clientID"): EARLIER}))
        self.assertEqual(registry_values(SERVICE_KEY).get("ImagePath", ("", ""))[1],
                         ELSEWHERE_WIN + "\\valdorin-client-service.exe")
        harness.assert_service_reporting(self, self.rec, NAME, WINE_ENV, EARLIER, 1)

    def after_install(self):
        # The installation into Program Files took the service over; the one elsewhere goes.
        shutil.rmtree(ELSEWHERE, ignore_errors=True)
        # The uninstaller carries the product's icon, as the setup does.
        with tempfile.TemporaryDirectory() as tmp:
            self.assertEqual(icon_images(os.path.join(INSTDIR, "uninstall.exe"), tmp),
                             icon_images(harness.program("valdorin-client-thin"), tmp))
        entry = registry_values(UNINST_KEY)
        self.assertEqual(entry.get("UninstallString"), ("REG_SZ", '"%s\\uninstall.exe"' % INSTDIR_WIN))
        self.assertEqual(entry.get("QuietUninstallString"),
                         ("REG_SZ", '"%s\\uninstall.exe" /S _?=%s' % (INSTDIR_WIN, INSTDIR_WIN)))

    def before_upgrade(self):
        # A setup folder left behind (here with a file and a folder in it) is removed before the
        # setup puts anything there.
        os.makedirs(os.path.join(INSTDIR, "setup", "left"), exist_ok=True)
        with open(os.path.join(INSTDIR, "setup", "valdorin-client-setup-config.exe"), "wb") as f:
            f.write(b"not the helper")
        # A setting the administrator added to the service's registration, and an older
        # description.
        for value in (("DelayedAutostart", "/t", "REG_DWORD", "/d", "1"), ("Description", "/d", "an older version")):
            code, out, err = wine("reg", "add", SERVICE_KEY, "/v", *value, "/f")
            self.assertEqual(code, 0, out + err)

    def after_upgrade(self, config):
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "setup")), "the setup folder stayed")
        # The registration for this folder stayed (the added setting survives); its
        # description names the new version.
        service = registry_values(SERVICE_KEY)
        self.assertEqual(service.get("DelayedAutostart"), ("REG_DWORD", "0x1"), "the registration was made again")
        self.assertEqual(service.get("Description"), ("REG_SZ", "%s (%s)" % (NAME, VERSION)))

        # A registration whose command line is not exactly the quoted path of the program (here
        # the same path unquoted, which Windows may read as C:\Program.exe) is made again.
        code, out, err = wine("reg", "add", SERVICE_KEY, "/v", "ImagePath", "/t", "REG_EXPAND_SZ",
                              "/d", INSTDIR_WIN + "\\valdorin-client-service.exe", "/f")
        self.assertEqual(code, 0, out + err)
        reports = len(self.rec.requests(FIRST))
        code, log = self.upgrade()
        self.assertEqual(code, 0, log)
        harness.assert_service_registration(self, NAME, WINE_ENV, '"%s\\valdorin-client-service.exe"' % INSTDIR_WIN)
        self.assertNotIn("DelayedAutostart", registry_values(SERVICE_KEY), "the registration was kept")
        harness.assert_service_reporting(self, self.rec, NAME, WINE_ENV, FIRST, reports + 1)

        # Device settings on a later run: the document reader on, the scanner on COM7, the
        # thermometer on COM4, certificates not checked; every other byte stays. (No such
        # devices here: the service runs and reports all the same.)
        code, log = self.run_setup("/S", "/DESKO=1", "/CODEREADERPORT=COM7", "/IRTEMPPORT=COM4", "/CHECKCERTIFICATE=no")
        self.assertEqual(code, 0, log)
        config = harness.config_with(config, {
            ("desko", "enabled"): "true", ("codeReader", "enabled"): "true", ("codeReader", "port"): "COM7",
            ("irtemp", "enabled"): "true", ("irtemp", "port"): "COM4", ("global", "checkCertificate"): "false"})
        self.assertEqual(read_bytes(self.config_path()), config)
        harness.assert_service_reporting(self, self.rec, NAME, WINE_ENV, FIRST, reports + 2)

        # Run again with a new workstation id and no thermometer port: just these change (the
        # thermometer off, its port kept).
        code, log = self.run_setup("/S", "/CLIENTID=" + SECOND, "/IRTEMPPORT=")
        self.assertEqual(code, 0, log)
        config = harness.config_with(config, {("global", "clientID"): SECOND, ("irtemp", "enabled"): "false"})
        self.assertEqual(read_bytes(self.config_path()), config)
        harness.assert_service_reporting(self, self.rec, NAME, WINE_ENV, SECOND, 1)
        return config

    # What only this installer has.

    def test_release_zip_holds_programs_example_config_and_readme(self):
        import zipfile
        with zipfile.ZipFile(ZIP) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            base = "%s-%s-win64/" % (NAME, VERSION)
            self.assertEqual(names, sorted(base + n for n in (
                "README.txt", "config.ini", "valdorin-client-service.exe", "valdorin-client-thin.exe",
                "valdorin-client-check.exe", "THIRD-PARTY-NOTICES.txt", "bom.cdx.json")))
            readme = z.read(base + "README.txt")
            self.assertNotIn(b"\n", readme.replace(b"\r\n", b""), "README.txt must have CRLF line ends only")
            self.assertIn(b"valdorin-client-thin.exe (2.5.1)", readme)
            self.assertEqual(z.read(base + "config.ini"), read_bytes(STAGED_EXAMPLE))
            with open(os.path.join(harness.SOURCE_DIR, "config.example.ini"), "rb") as f:
                self.assertEqual(read_bytes(STAGED_EXAMPLE), f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))

    def test_the_setup_carries_the_product_icon(self):
        """The setup file shows the launcher's icon (all six images, byte for byte), not the
        NSIS default."""
        with tempfile.TemporaryDirectory() as tmp:
            expected = icon_images(harness.program("valdorin-client-thin"), tmp)
            self.assertEqual(sorted(expected), [16, 32, 48, 64, 128, 256])
            self.assertEqual(icon_images(SETUP, tmp), expected)

    def test_a_running_program_or_a_file_in_use_fails_the_setup(self):
        """Nothing is replaced while the service's program still runs, though the service
        manager reports the service stopped (a process that outlived its stop; here the
        program run in a console); and a file the setup cannot write (here a running program,
        which Wine, like Windows, does not let anyone overwrite) ends a silent setup with exit
        code 2 and the file named in the log, instead of being skipped."""
        self.addCleanup(remove_leftovers)
        properties, _ = installers.first_installation(self.rec.http_url, "ok-installer-held")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        code, out, err = wine("sc", "stop", NAME, timeout=60)
        self.assertEqual(code, 0, out + err)
        deadline = time.monotonic() + 30
        while service_state() != "STOPPED" and time.monotonic() < deadline:
            time.sleep(0.25)
        service = os.path.join(INSTDIR, "valdorin-client-service.exe")
        before = read_bytes(service)

        console = harness.Running(service, env=WINE_ENV)
        self.addCleanup(console.proc.kill)
        console.wait_for(lambda lines: any("Running in terminal." in l for l in lines), timeout=60)
        code, log = self.run_setup_quietly("/S")
        self.assertEqual(code, 2, log)
        self.assertRegex(log, r"The service %s has not stopped \(state 13; 13: stopping\), so nothing was changed\. "
                              r"The service %s is stopped, but its program %s still runs \(process \d+\)\." %
                         (NAME, NAME, re.escape(INSTDIR_WIN + "\\valdorin-client-service.exe")))
        self.assertEqual(read_bytes(service), before, "the program was replaced while it ran")
        console.proc.kill()
        console.proc.wait(timeout=30)

        # The launcher's file held by a running program (a copy of Wine's ping under its name).
        thin = os.path.join(INSTDIR, "valdorin-client-thin.exe")
        shutil.copyfile(os.path.join(PREFIX, "drive_c", "windows", "system32", "ping.exe"), thin)
        holder = harness.Running(thin, "-n", "300", "127.0.0.1", env=WINE_ENV)
        self.addCleanup(holder.proc.kill)
        time.sleep(2)  # the program has started and its file is mapped
        self.assertIsNone(holder.proc.poll(), "the program holding the file ended early")
        code, log = self.run_setup_quietly("/S")
        self.assertEqual(code, 2, log)
        self.assertIn(INSTDIR_WIN + "\\valdorin-client-thin.exe could not be written (a program may hold it open, "
                      "or it is read-only); the setup stopped there.", log)
        holder.proc.kill()
        holder.proc.wait(timeout=30)

    def test_a_folder_of_something_else_is_refused(self):
        os.makedirs(FOREIGN, exist_ok=True)
        self.addCleanup(shutil.rmtree, FOREIGN, True)
        with open(os.path.join(FOREIGN, "notes.txt"), "wb") as f:
            f.write(b"not ours")
        for log in setup_logs():
            os.remove(log)
        code, out, err = run_setup("/S", "/SERVERURL=http://127.0.0.1:1", "/CLIENTID=x", "/D=" + FOREIGN_WIN)
        self.assertEqual(code, 2, out + err)
        logs = setup_logs()
        self.assertEqual(len(logs), 1, "no setup log written")
        self.assertIn(FOREIGN_WIN + " holds other files. Choose a new or empty folder",
                      read_bytes(logs[0]).decode("utf-8", "replace"))
        self.assertEqual(os.listdir(FOREIGN), ["notes.txt"])
        self.assertIsNone(service_state())

    def test_a_folder_whose_parent_is_missing_is_refused(self):
        for log in setup_logs():
            os.remove(log)
        code, out, err = run_setup("/S", "/SERVERURL=http://127.0.0.1:1", "/CLIENTID=x", *("/D=" + ORPHAN_WIN).split(" "))
        self.assertEqual(code, 2, out + err)
        logs = setup_logs()
        self.assertEqual(len(logs), 1, "no setup log written")
        self.assertIn("The folder C:\\vc-it-missing, above the installation folder %s, does not exist" % ORPHAN_WIN,
                      read_bytes(logs[0]).decode("utf-8", "replace"))
        self.assertFalse(os.path.exists(ORPHAN_PARENT))
        self.assertFalse(os.path.exists(STAGE), "the helper's folder in Program Files stayed")
        self.assertIsNone(service_state())


if __name__ == "__main__":
    harness.main()
