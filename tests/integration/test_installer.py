"""The Windows installer and uninstaller, run silently under Wine in the build's prefix: the
files, config.ini, the Add/Remove Programs entry, the Start-menu shortcut, the service
registered and running with its health report reaching a local recording server; a second
setup run keeps or updates config.ini (device settings included) and keeps only a service
registration that names the new program exactly; the uninstaller removes service and files and
keeps config.ini. Refused values and a folder of something else install nothing. Nothing is
loaded from outside the system's folders, the installation folder and the setup itself (Wine's
loader trace shows every module loaded), so nothing from the plugins folder.

Wine keeps no Windows access lists on files and its icacls does nothing, so the protection of
a custom folder shows only in what the setup runs; the check that refuses an unprotected folder
is tested by the service test and, for the access lists themselves, by a unit test.

The installer is built by the release.build test (a CTest fixture) before this one runs. It
runs in a Wine prefix of its own beside the build's (a registered service starts with its
prefix, and other tests use the build's prefix meanwhile)."""
import glob
import os
import re
import shutil
import unittest

import harness
from recorder import Recorder

NAME = "valdorin-client"
VERSION = "1.0.1"
PREFIX = os.environ.get("VC_WINEPREFIX", "") + "-installer"
WINE_ENV = dict(os.environ, VC_WINEPREFIX=PREFIX)
RELEASE_DIR = os.path.join(harness.BUILD_DIR, "release")
SETUP = os.path.join(RELEASE_DIR, "%s-%s-setup.exe" % (NAME, VERSION))
ZIP = os.path.join(RELEASE_DIR, "%s-%s-win64.zip" % (NAME, VERSION))
STAGED_EXAMPLE = os.path.join(harness.BUILD_DIR, "packaging", "stage", "config.example.ini")
INSTDIR_WIN = "C:\\Program Files\\" + NAME
INSTDIR = os.path.join(PREFIX, "drive_c", "Program Files", NAME)
ELSEWHERE_WIN = "C:\\vc-it-elsewhere"
ELSEWHERE = os.path.join(PREFIX, "drive_c", "vc-it-elsewhere")
FOREIGN_WIN = "C:\\vc-it-foreign"
FOREIGN = os.path.join(PREFIX, "drive_c", "vc-it-foreign")
SHORTCUT = os.path.join(PREFIX, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                        NAME + ".lnk")
UNINST_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + NAME
SERVICE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + NAME
PROGRAM_FILES = ("valdorin-client-service.exe", "valdorin-client-thin.exe", "config.example.ini", "README.txt",
                 "uninstall.exe")
SETUP_TIMEOUT = 240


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


def setup_logs():
    return (glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "Temp", NAME + "-setup.log")) +
            glob.glob(os.path.join(PREFIX, "drive_c", "users", "*", "AppData", "Local", "Temp", NAME + "-setup.log")))


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def with_global_values(example, server_url, client_id):
    """The example file as the installer should write it: the two keys of [global] set."""
    text = example.decode("utf-8")
    text = re.sub(r"(?m)^serverURL\s*[=:].*?(\r?)$", lambda m: "serverURL = " + server_url + m.group(1), text, 1)
    text = re.sub(r"(?m)^clientID\s*[=:].*?(\r?)$", lambda m: "clientID = " + client_id + m.group(1), text, 1)
    return text.encode("utf-8")


def set_in_section(text, section, key, value):
    """text (bytes) with key = value in [section], where the key is already."""
    head, sep, rest = text.partition(b"[" + section + b"]")
    assert sep, section
    rest, n = re.subn(rb"(?m)^" + key + rb" = .*?(\r?)$", lambda m: key + b" = " + value + m.group(1), rest, 1)
    assert n == 1, key
    return head + sep + rest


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
    if os.path.exists(SHORTCUT):
        os.remove(SHORTCUT)


@unittest.skipUnless(harness.WINE, "the Windows installer runs under Wine in the Windows build's tests; "
                                   "the Linux build is tested by the Debian package test")
class Installer(unittest.TestCase):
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

    def assertServiceRunningAndReporting(self, client_id, count):
        self.assertEqual(service_state(), "RUNNING")
        got = self.rec.wait_requests(client_id, count, timeout=60)
        self.assertGreaterEqual(len(got), count, "no health report for %s reached the server" % client_id)
        self.assertEqual(got[-1].request_line,
                         "POST /api/dpnetwork?clientId=%s&healthcheck=true HTTP/1.1" % client_id)

    def test_release_zip_holds_programs_example_config_and_readme(self):
        import zipfile
        with zipfile.ZipFile(ZIP) as z:
            names = sorted(n for n in z.namelist() if not n.endswith("/"))
            base = "%s-%s-win64/" % (NAME, VERSION)
            self.assertEqual(names, sorted(base + n for n in (
                "README.txt", "config.ini", "valdorin-client-service.exe", "valdorin-client-thin.exe")))
            readme = z.read(base + "README.txt")
            self.assertNotIn(b"\n", readme.replace(b"\r\n", b""), "README.txt must have CRLF line ends only")
            self.assertIn(b"valdorin-client-thin.exe (2.5.1)", readme)
            self.assertEqual(z.read(base + "config.ini"), read_bytes(STAGED_EXAMPLE))
            with open(os.path.join(harness.SOURCE_DIR, "config.example.ini"), "rb") as f:
                self.assertEqual(read_bytes(STAGED_EXAMPLE), f.read().replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))

    def test_refused_values_install_nothing(self):
        target_win = "C:\\vc-it-refused"
        target = os.path.join(PREFIX, "drive_c", "vc-it-refused")
        cases = [
            ((), "A new config.ini needs both the server address (/SERVERURL=...) and the workstation id"),
            (("/SERVERURL=http://127.0.0.1:1",), "A new config.ini needs both"),
            (("/SERVERURL=ftp://127.0.0.1", "/CLIENTID=x"), "The server address (serverURL) must begin with http://"),
            (("/SERVERURL=http://127.0.0.1:1", "/CLIENTID="), "The workstation id (clientID) is empty"),
            (("/SERVERURL=http://127.0.0.1:1", "/CLIENTID=x", "/CODEREADERPORT=COM3;x"),
             "The scanner's port (codeReaderPort) contains a character that a port name cannot have"),
            (("/SERVERURL=http://127.0.0.1:1", "/CLIENTID=x", "/DESKO=maybe"),
             "The document reader setting (desko) must be true or false"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                for log in setup_logs():
                    os.remove(log)
                code, out, err = run_setup("/S", *args, "/D=" + target_win)
                self.assertEqual(code, 3, out + err)
                logs = setup_logs()
                self.assertEqual(len(logs), 1, "no setup log written")
                self.assertIn(message, read_bytes(logs[0]).decode("utf-8", "replace"))
                self.assertFalse(os.path.exists(target))
                self.assertIsNone(service_state())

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

    def test_install_update_and_uninstall(self):
        url = self.rec.http_url
        earlier, first, second = "ok-installer-0", "ok-installer-1", "ok-installer-2"
        self.addCleanup(remove_leftovers)  # a failed step leaves no service behind for other tests

        # An installation elsewhere, whose service registration a later one replaces. Wine's
        # loader trace shows every module the setup and what it runs load.
        code, out, err = run_setup("/S", "/SERVERURL=" + url, "/CLIENTID=" + earlier, "/D=" + ELSEWHERE_WIN,
                                   env=dict(WINE_ENV, VC_WINEDEBUG="+loaddll"))
        self.assertEqual(code, 0, out + err + "".join(read_bytes(l).decode() for l in setup_logs()))
        modules = loaded_modules(err)
        self.assertIn(ELSEWHERE_WIN + "\\setup\\valdorin-client-setup-config.exe", modules)
        for module in modules:
            with self.subTest(module=module):
                self.assertTrue(module.lower().startswith(("c:\\windows\\", ELSEWHERE_WIN.lower() + "\\"))
                                or module == harness.native_path(SETUP), "loaded from elsewhere")
        self.assertEqual(registry_values(SERVICE_KEY).get("ImagePath", ("", ""))[1],
                         ELSEWHERE_WIN + "\\valdorin-client-service.exe")
        self.assertServiceRunningAndReporting(earlier, 1)

        # Installed into Program Files with the values from the command line. /D= comes last and
        # unquoted, so its blank splits it into two arguments (see run_uninstaller).
        code, out, err = run_setup("/S", "/SERVERURL=" + url, "/CLIENTID=" + first, *("/D=" + INSTDIR_WIN).split(" "))
        self.assertEqual(code, 0, out + err + "".join(read_bytes(l).decode() for l in setup_logs()))
        shutil.rmtree(ELSEWHERE, ignore_errors=True)
        self.assertEqual(sorted(os.listdir(INSTDIR)), sorted(PROGRAM_FILES + ("config.ini",)),
                         "the setup's working folder is gone")
        config = os.path.join(INSTDIR, "config.ini")
        self.assertEqual(read_bytes(config), with_global_values(read_bytes(STAGED_EXAMPLE), url, first))
        self.assertEqual(read_bytes(os.path.join(INSTDIR, "config.example.ini")), read_bytes(STAGED_EXAMPLE))
        self.assertTrue(os.path.isfile(SHORTCUT), SHORTCUT)

        entry = registry_values(UNINST_KEY)
        self.assertIsNotNone(entry, "no Add/Remove Programs entry")
        expected = {
            "DisplayName": ("REG_SZ", NAME),
            "DisplayVersion": ("REG_SZ", VERSION),
            "Publisher": ("REG_SZ", "Valdorin"),
            "InstallLocation": ("REG_SZ", INSTDIR_WIN),
            "UninstallString": ("REG_SZ", '"%s\\uninstall.exe"' % INSTDIR_WIN),
            "QuietUninstallString": ("REG_SZ", '"%s\\uninstall.exe" /S _?=%s' % (INSTDIR_WIN, INSTDIR_WIN)),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        for name, value in expected.items():
            self.assertEqual(entry.get(name), value, name)

        service = registry_values(SERVICE_KEY)
        self.assertIsNotNone(service, "the service is not registered")
        self.assertEqual(service.get("ImagePath", ("", ""))[1], '"%s\\valdorin-client-service.exe"' % INSTDIR_WIN)
        self.assertEqual(service.get("Start"), ("REG_DWORD", "0x2"), "not started automatically")
        self.assertServiceRunningAndReporting(first, 1)

        # Run again without values: config.ini (edited meanwhile) stays byte for byte; the
        # service registration for this folder stays too (a setting the administrator added
        # survives), its description names the new version, and the service runs the replaced
        # program.
        edited = read_bytes(config) + b"# edited by the administrator\r\n"
        with open(config, "wb") as f:
            f.write(edited)
        for value in (("DelayedAutostart", "/t", "REG_DWORD", "/d", "1"), ("Description", "/d", "an older version")):
            code, out, err = wine("reg", "add", SERVICE_KEY, "/v", *value, "/f")
            self.assertEqual(code, 0, out + err)
        code, out, err = run_setup("/S")
        self.assertEqual(code, 0, out + err)
        self.assertEqual(read_bytes(config), edited)
        service = registry_values(SERVICE_KEY)
        self.assertEqual(service.get("DelayedAutostart"), ("REG_DWORD", "0x1"), "the registration was made again")
        self.assertEqual(service.get("Description"), ("REG_SZ", "%s (%s)" % (NAME, VERSION)))
        self.assertServiceRunningAndReporting(first, 2)

        # A registration whose command line is not exactly the quoted path of the program (here
        # the same path unquoted, which Windows may read as C:\Program.exe) is made again.
        code, out, err = wine("reg", "add", SERVICE_KEY, "/v", "ImagePath", "/t", "REG_EXPAND_SZ",
                              "/d", INSTDIR_WIN + "\\valdorin-client-service.exe", "/f")
        self.assertEqual(code, 0, out + err)
        code, out, err = run_setup("/S")
        self.assertEqual(code, 0, out + err)
        service = registry_values(SERVICE_KEY)
        self.assertEqual(service.get("ImagePath", ("", ""))[1], '"%s\\valdorin-client-service.exe"' % INSTDIR_WIN)
        self.assertNotIn("DelayedAutostart", service, "the registration was kept")
        self.assertServiceRunningAndReporting(first, 3)

        # Device settings: the document reader on, the scanner on COM7, the thermometer on COM4;
        # every other byte stays. (No such devices here: the service runs and reports all the
        # same.)
        code, out, err = run_setup("/S", "/DESKO=1", "/CODEREADERPORT=COM7", "/IRTEMPPORT=COM4", "/CHECKCERTIFICATE=no")
        self.assertEqual(code, 0, out + err)
        expected = set_in_section(edited, b"desko", b"enabled", b"true")
        expected = set_in_section(expected, b"codeReader", b"enabled", b"true")
        expected = set_in_section(expected, b"codeReader", b"port", b"COM7")
        expected = set_in_section(expected, b"irtemp", b"enabled", b"true")
        expected = set_in_section(expected, b"global", b"checkCertificate", b"false")
        self.assertEqual(read_bytes(config), expected)
        self.assertServiceRunningAndReporting(first, 4)
        edited = expected

        # Run again with a new workstation id and no thermometer port: just these change (the
        # thermometer off, its port kept).
        code, out, err = run_setup("/S", "/CLIENTID=" + second, "/IRTEMPPORT=")
        self.assertEqual(code, 0, out + err)
        edited = set_in_section(edited, b"irtemp", b"enabled", b"false")
        self.assertEqual(read_bytes(config), edited.replace(b"clientID = " + first.encode(), b"clientID = " + second.encode()))
        self.assertServiceRunningAndReporting(second, 1)

        # The uninstaller: service stopped and removed, files and entries gone, config.ini kept.
        code, out, err = run_uninstaller()
        self.assertEqual(code, 0, out + err)
        self.assertIsNone(service_state())
        self.assertIsNone(registry_values(SERVICE_KEY))
        self.assertIsNone(registry_values(UNINST_KEY))
        self.assertFalse(os.path.exists(SHORTCUT))
        # Run in place, the uninstaller cannot always remove its own file.
        left = sorted(set(os.listdir(INSTDIR)) - {"uninstall.exe"})
        self.assertEqual(left, ["config.ini"])
        self.assertEqual(read_bytes(config), edited.replace(b"clientID = " + first.encode(), b"clientID = " + second.encode()))


if __name__ == "__main__":
    harness.main()
