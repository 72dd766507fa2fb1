"""The Windows installer and uninstaller, run silently under Wine in the build's prefix: the
files, config.ini, the Add/Remove Programs entry, the Start-menu shortcut, the service
registered and running with its health report reaching a local recording server; a second
setup run keeps or updates config.ini (device settings included) and keeps the service's
registration, changing a command line that is not exactly the new program's in place; the
uninstaller removes service and files and keeps config.ini. Refused values install nothing.
One folder: /D= and a Program Files moved elsewhere are refused. One installation per desk:
the MSI's installation, or a service registered for a program elsewhere, is refused, and the
uninstaller leaves a service that runs another program alone. A console copy of the service
program that a user runs is ended, not waited for; a failed upgrade puts the earlier program,
config.ini and the running service back. Nothing is loaded from outside the system's folders,
the installation folder and the setup itself (Wine's loader trace shows every module loaded),
so nothing from the plugins folder.

Wine keeps no Windows access lists on files the way NTFS does, enforces none and reports its one
account as the owner of everything, so the check of the installation folder shows here only in
what the setup runs; the decisions on owners, access lists and links are tested as tables by the
unit tests (folder_guard_windows_test). Wine runs every process as its one account, so a copy
of the service program run by the system account (which holds an upgrade up) is tested as a
table (service_checks_test). A leftover setup folder is removed before anything is put there.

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
# The folder the setup's helper runs from while it checks the installation folder.
STAGE_WIN = "C:\\Program Files\\%s setup" % NAME
STAGE = os.path.join(PREFIX, "drive_c", "Program Files", NAME + " setup")
# An Add/Remove Programs entry as the MSI's installation leaves it (its product code as key).
MSI_ENTRY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{0C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F}"
CURRENT_VERSION_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion"
SHORTCUT = harness.start_menu_shortcut(PREFIX, NAME)
UNINST_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + NAME
PROGRAM_FILES = ("valdorin-client-service.exe", "valdorin-client-thin.exe", "valdorin-client-check.exe", "config.example.ini", "README.txt",
                 "THIRD-PARTY-NOTICES.txt", "uninstall.exe")
SETUP_TIMEOUT = 240
HELPER = harness.program("valdorin-client-setup-config")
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
    """The silent setup's log: in the Windows folder's Logs, where only administrators may write."""
    return glob.glob(os.path.join(PREFIX, "drive_c", "windows", "[Ll]ogs", NAME + "-setup.log"))


def remove_leftovers():
    """Takes away what an earlier, interrupted run may have left in the prefix."""
    service = os.path.join(INSTDIR, "valdorin-client-service.exe")
    if service_state() is not None and os.path.exists(service):
        wine(service, "-service", "stop", timeout=60)
        wine(service, "-service", "uninstall", timeout=60)
    elif service_state() is not None:
        wine("sc", "stop", NAME, timeout=60)
        wine("sc", "delete", NAME, timeout=60)
    wine("reg", "delete", UNINST_KEY, "/f", timeout=60)
    wine("reg", "delete", MSI_ENTRY, "/f", timeout=60)
    shutil.rmtree(INSTDIR, ignore_errors=True)
    shutil.rmtree(ELSEWHERE, ignore_errors=True)
    shutil.rmtree(STAGE, ignore_errors=True)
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
        # Under Wine's loader trace, which shows every module the setup and what it runs load
        # (checked after the first installation).
        args = ["/%s=%s" % item for item in properties.items()]
        code, log = self.run_setup("/S", *args, env=dict(WINE_ENV, VC_WINEDEBUG="+loaddll"))
        self.last_install_log = log
        return code, log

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
        # One installation per desk: the MSI's installation (its Add/Remove Programs entry), or a
        # service registered for a program elsewhere (here the release zip's, registered by
        # hand), refuses the setup before anything is made; each refusal says what to remove.
        url = self.rec.http_url
        properties = ("/SERVERURL=" + url, "/CLIENTID=" + EARLIER)
        code, out, err = wine("reg", "add", MSI_ENTRY, "/v", "DisplayName", "/d", NAME, "/f")
        self.assertEqual(code, 0, out + err)
        code, log = self.run_setup("/S", *properties)
        self.assertEqual(code, 2, log)
        self.assertIn("%s is installed on this computer by its MSI (Add/Remove Programs entry {0C1D2E3F-" % NAME, log)
        self.assertIn("remove that one first (msiexec /x {0C1D2E3F-", log)
        self.assertNothingInstalled()
        code, out, err = wine("reg", "delete", MSI_ENTRY, "/f")
        self.assertEqual(code, 0, out + err)

        os.makedirs(ELSEWHERE, exist_ok=True)
        self.addCleanup(shutil.rmtree, ELSEWHERE, True)
        elsewhere = os.path.join(ELSEWHERE, "valdorin-client-service.exe")
        shutil.copyfile(harness.program("valdorin-client-service"), elsewhere)
        code, out, err = wine(elsewhere, "-service", "install", timeout=60)
        self.assertEqual(code, 0, out + err)
        code, log = self.run_setup("/S", *properties)
        self.assertEqual(code, 2, log)
        self.assertIn("The service %s is registered for %s\\valdorin-client-service.exe, not for %s\\"
                      "valdorin-client-service.exe. One installation per computer: remove that one first" %
                      (NAME, ELSEWHERE_WIN, INSTDIR_WIN), log)
        self.assertFalse(os.path.exists(INSTDIR))
        self.assertEqual(self.product_entries(), [])
        self.assertFalse(os.path.exists(STAGE), "the helper's folder in Program Files stayed")
        code, out, err = wine(elsewhere, "-service", "uninstall", timeout=60)
        self.assertEqual(code, 0, out + err)

    def after_install(self):
        # Every module loaded came from the system folders, the installation folder (its setup
        # folder, and the service program installed), the helper's folder in Program Files or the
        # setup itself: nothing from $TEMP or $PLUGINSDIR.
        modules = loaded_modules(self.last_install_log)
        self.assertIn(INSTDIR_WIN + "\\setup\\valdorin-client-setup-config.exe", modules)
        self.assertIn(STAGE_WIN + "\\valdorin-client-setup-config.exe", modules)
        for module in modules:
            with self.subTest(module=module):
                self.assertTrue(module.lower().startswith(("c:\\windows\\", INSTDIR_WIN.lower() + "\\",
                                                           STAGE_WIN.lower() + "\\"))
                                or module == harness.native_path(SETUP), "loaded from elsewhere")
        self.assertFalse(os.path.exists(STAGE), "the helper's folder in Program Files stayed")
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "setup")))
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
        # the same path unquoted, which Windows may read as C:\Program.exe) is changed in place:
        # never removed, so the administrator's settings stay.
        code, out, err = wine("reg", "add", SERVICE_KEY, "/v", "ImagePath", "/t", "REG_EXPAND_SZ",
                              "/d", INSTDIR_WIN + "\\valdorin-client-service.exe", "/f")
        self.assertEqual(code, 0, out + err)
        reports = len(self.rec.requests(FIRST))
        code, log = self.upgrade()
        self.assertEqual(code, 0, log)
        harness.assert_service_registration(self, NAME, WINE_ENV, '"%s\\valdorin-client-service.exe"' % INSTDIR_WIN)
        self.assertEqual(registry_values(SERVICE_KEY).get("DelayedAutostart"), ("REG_DWORD", "0x1"),
                         "the registration was made again")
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
            self.assertIn(("valdorin-client-thin.exe (%s)" % harness.THIN_VERSION).encode(), readme)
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

    def test_a_console_copy_is_ended_and_a_failed_upgrade_puts_the_earlier_one_back(self):
        """A copy of the service program that a user runs in a console does not hold the setup
        up: it is ended, and said so in the log. A file the setup cannot write (here a running
        program, which Wine, like Windows, does not let anyone overwrite) ends a silent setup
        with exit code 2 and the file named, instead of being skipped; the earlier program is
        put back and the earlier service runs again. A failure after config.ini was written
        (here a service whose start is disabled) puts config.ini's earlier content back and
        leaves the service registered."""
        self.addCleanup(remove_leftovers)
        properties, _ = installers.first_installation(self.rec.http_url, "ok-installer-held")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)
        service = os.path.join(INSTDIR, "valdorin-client-service.exe")

        console = harness.Running(service, env=WINE_ENV)
        self.addCleanup(console.proc.kill)
        console.wait_for(lambda lines: any("Running in terminal." in l for l in lines), timeout=60)
        code, log = self.run_setup_quietly("/S")
        self.assertEqual(code, 0, log)
        console.proc.wait(timeout=30)  # ended by the setup
        self.assertEqual(service_state(), "RUNNING")

        # The earlier program (told apart by a byte added at its end) and config.ini.
        with open(service, "ab") as f:
            f.write(b"\0")
        earlier = read_bytes(service)
        config = read_bytes(self.config_path())

        # The launcher's file held by a running program (a copy of Wine's ping under its name).
        thin = os.path.join(INSTDIR, "valdorin-client-thin.exe")
        shutil.copyfile(os.path.join(PREFIX, "drive_c", "windows", "system32", "ping.exe"), thin)
        holder = harness.Running(thin, "-n", "300", "127.0.0.1", env=WINE_ENV)
        self.addCleanup(holder.proc.kill)
        time.sleep(2)  # the program has started and its file is mapped
        self.assertIsNone(holder.proc.poll(), "the program holding the file ended early")
        code, log = self.run_setup_quietly("/S", "/CLIENTID=ok-installer-other")
        self.assertEqual(code, 2, log)
        self.assertIn(INSTDIR_WIN + "\\valdorin-client-thin.exe could not be written (a program may hold it open, "
                      "or it is read-only); the setup stopped there.", log)
        self.assertEqual(read_bytes(service), earlier, "the earlier program was not put back")
        self.assertEqual(read_bytes(self.config_path()), config)
        self.assertEqual(service_state(), "RUNNING", "the earlier service does not run again")
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "setup")))
        holder.proc.kill()
        holder.proc.wait(timeout=30)

        # Start disabled (Wine's sc has no "config": the registry value, read when the prefix's
        # service manager starts again).
        code, out, err = wine("reg", "add", SERVICE_KEY, "/v", "Start", "/t", "REG_DWORD", "/d", "4", "/f")
        self.assertEqual(code, 0, out + err)
        harness.end_wineserver(PREFIX)
        code, log = self.run_setup_quietly("/S", "/CLIENTID=ok-installer-other")
        self.assertEqual(code, 2, log)
        self.assertIn("The service %s did not start" % NAME, log)
        self.assertEqual(read_bytes(self.config_path()), config, "config.ini was not put back")
        self.assertIn("Restored " + INSTDIR_WIN + "\\config.ini", log)
        self.assertIsNotNone(service_state(), "the service's registration was removed")

    def test_one_folder_only(self):
        """/D= is refused with what to do instead, and so is a Program Files moved elsewhere
        (ProgramFilesDir), which the setup cannot check before it runs its helper there; nothing
        is made in either case."""
        self.addCleanup(remove_leftovers)
        for folder in (ELSEWHERE_WIN, INSTDIR_WIN + "2"):
            with self.subTest(folder):
                code, log = self.run_setup("/S", "/SERVERURL=http://127.0.0.1:1", "/CLIENTID=x",
                                           *("/D=" + folder).split(" "))
                self.assertEqual(code, 2, log)
                self.assertIn("/D=%s: this setup installs only into %s, whose access only administrators may "
                              "change" % (folder, INSTDIR_WIN), log)
                self.assertIn("use the release zip and register the service with valdorin-client-service.exe "
                              "-service install", log)
                self.assertFalse(os.path.exists(ELSEWHERE))
                self.assertNothingInstalled()
                self.assertFalse(os.path.exists(STAGE))

        moved_win = "C:\\vc-it-programs"
        moved = os.path.join(PREFIX, "drive_c", "vc-it-programs")
        os.makedirs(moved, exist_ok=True)
        self.addCleanup(shutil.rmtree, moved, True)
        code, out, err = wine("reg", "add", CURRENT_VERSION_KEY, "/v", "ProgramFilesDir", "/d", moved_win, "/f")
        self.assertEqual(code, 0, out + err)
        self.addCleanup(wine, "reg", "add", CURRENT_VERSION_KEY, "/v", "ProgramFilesDir", "/d", "C:\\Program Files",
                        "/f")
        code, log = self.run_setup("/S", "/SERVERURL=http://127.0.0.1:1", "/CLIENTID=x")
        self.assertEqual(code, 2, log)
        self.assertIn("Program Files is %s on this computer (ProgramFilesDir), not C:\\Program Files, the folder "
                      "Windows made" % moved_win, log)
        self.assertEqual(os.listdir(moved), [])

    def test_the_uninstaller_removes_only_its_own_service(self):
        """With the MSI's installation present, the uninstaller changes nothing and says to remove
        that one first; a service registered for another program stays registered while the
        files go."""
        self.addCleanup(remove_leftovers)
        properties, _ = installers.first_installation("http://127.0.0.1:1", "ok-installer-own")
        code, log = self.install(properties)
        self.assertEqual(code, 0, log)

        code, out, err = wine("reg", "add", MSI_ENTRY, "/v", "DisplayName", "/d", NAME, "/f")
        self.assertEqual(code, 0, out + err)
        code, log = self.uninstall()
        self.assertEqual(code, 2, log)
        self.assertIn("remove that one first (msiexec /x {0C1D2E3F-", "".join(read_bytes(l).decode("utf-8", "replace")
                                                                             for l in setup_logs()) + log)
        self.assertEqual(service_state(), "RUNNING")
        self.assertTrue(os.path.exists(os.path.join(INSTDIR, "valdorin-client-service.exe")))
        code, out, err = wine("reg", "delete", MSI_ENTRY, "/f")
        self.assertEqual(code, 0, out + err)

        other = ELSEWHERE_WIN + "\\valdorin-client-service.exe"
        code, out, err = wine("sc", "stop", NAME, timeout=60)
        self.assertEqual(code, 0, out + err)
        code, out, err = wine(HELPER, "-imagepath", NAME, other)
        self.assertEqual(code, 0, out + err)
        code, log = self.uninstall()
        self.assertEqual(code, 0, log)
        self.assertEqual(registry_values(SERVICE_KEY).get("ImagePath", ("", ""))[1], other)
        self.assertFalse(os.path.exists(os.path.join(INSTDIR, "valdorin-client-service.exe")))


if __name__ == "__main__":
    harness.main()
