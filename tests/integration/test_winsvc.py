"""The Windows service end to end under Wine's service control manager: the program installs,
starts, stops, restarts and removes itself through its own command line, and the service it
registers runs the program in service mode. The steps build on each other and run in order,
in a Wine prefix of their own (a registered service starts automatically with its prefix).

Wine differences this test lives with (each also named where it matters):
- Wine's sc.exe has no "qc": the service settings are read from the service's registry key,
  which is where the service control manager keeps them (on Windows too).
- Wine's event log functions succeed without storing anything, so no event can be read back.
- Wine has no WaitToKillServiceTimeout value, so "stop" waits at most 20 s + 100 ms.
- Wine keeps no Windows access lists on files: it reports one made from the Unix owner and
  mode (SYSTEM and the one Wine account full control, Everyone the "other" bits; a file of
  another Unix user is owned by ANONYMOUS LOGON). A folder that others may change (the
  program's, or one above it) is made here with chmod and chown; the check of the access lists
  themselves, owners and links is a unit test.
"""
import os
import re
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from recorder import Recorder  # noqa: E402

NAME = "valdorin-client"
SERVICE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + NAME
SOURCE_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + NAME
VALID_ACTIONS = 'E: Valid actions: ["start" "stop" "restart" "install" "uninstall"]'
# A folder with blanks, so the registered command line must be quoted.
INSTALL_DIR_WIN = "C:\\Program Files\\Valdorin Client"
EXE_WIN = INSTALL_DIR_WIN + "\\valdorin-client-service.exe"
# The system's text for a service that is not running: Windows' and Wine's wording.
NOT_ACTIVE = re.compile(r"(The service has not been started\.|Service not active\.)$")

LINUX_REASON = ("the Windows service manager exists only for the Windows build; "
                "the control actions on Linux are covered by the command-line tests")


def health_reports(recorder):
    """The health reports the recorder took, from any workstation, in the order they came."""
    return [r for r in recorder.all_requests() if r.method == "POST" and "healthcheck=true" in r.target]


def wait_health_reports(recorder, count, timeout):
    """Waits until at least count health reports have arrived; returns them."""
    deadline = time.monotonic() + timeout
    while True:
        reports = health_reports(recorder)
        if len(reports) >= count or time.monotonic() >= deadline:
            return reports
        time.sleep(0.05)


@unittest.skipUnless(harness.WINE, LINUX_REASON)
class WindowsService(unittest.TestCase):
    prefix = ""
    env = None
    recorder = None

    # ---- helpers ----

    @classmethod
    def wine(cls, *args, timeout=60):
        """Runs a Windows program of the prefix (sc, reg, ...); returns (code, out, err)."""
        return harness.run(*args, env=cls.env, timeout=timeout)

    @classmethod
    def action(cls, name, timeout=60):
        """The program's control action; returns (exit code, stdout, stderr messages)."""
        code, out, err = harness.run(EXE_WIN, "-service", name, env=cls.env, timeout=timeout)
        return code, out, harness.messages([l for l in err.splitlines() if l.strip()])

    @classmethod
    def registry(cls, key):
        return harness.registry_values(key, cls.env)

    @classmethod
    def state(cls):
        return harness.service_state(NAME, cls.env)

    def wait_state(self, wanted, timeout=20):
        deadline = time.monotonic() + timeout
        seen = self.state()
        while seen != wanted and time.monotonic() < deadline:
            time.sleep(0.2)
            seen = self.state()
        self.assertEqual(seen, wanted, "service state")

    def assert_failure(self, result, action, cause):
        code, out, err = result
        self.assertEqual(code, 1, err)
        self.assertEqual(out, "")
        self.assertEqual(err, [VALID_ACTIONS, "E: Failed to %s %s: %s" % (action, NAME, cause)])

    def assert_success(self, result):
        code, out, err = result
        self.assertEqual((code, out, err), (0, "", []), "a successful action prints nothing")

    def write_config(self, text):
        with open(os.path.join(self.install_dir, "config.ini"), "w") as f:
            f.write(text)

    # ---- set-up and clean-up ----

    @classmethod
    def setUpClass(cls):
        cls.prefix = os.environ.get("VC_WINEPREFIX", "") + "-winsvc"
        cls.env = dict(os.environ, VC_WINEPREFIX=cls.prefix)
        cls.start_prefix()
        cls.install_dir = os.path.join(cls.prefix, "drive_c", "Program Files", "Valdorin Client")
        os.makedirs(cls.install_dir, exist_ok=True)
        shutil.copy2(harness.program("valdorin-client-service"), cls.install_dir)
        shutil.copy2(harness.program("valdorin-client-check"), cls.install_dir)
        # Leftovers of an interrupted earlier run.
        if cls.state() is not None:
            cls.action("stop")
            cls.action("uninstall")
        cls.wine("reg", "delete", SOURCE_KEY, "/f")
        cls.wine("reg", "delete", SERVICE_KEY, "/f")
        cls.recorder = Recorder()

    @classmethod
    def wine_env(cls):
        return dict(os.environ, WINEPREFIX=cls.prefix, WINEDEBUG="-all", WINEARCH="win64",
                    WINEDLLOVERRIDES="mscoree,mshtml=")

    @classmethod
    def start_prefix(cls):
        """Starts the prefix's persistent server, then one program that brings up Wine's
        helper programs, services.exe among them, with their output on /dev/null (so they
        cannot hold the test's pipes open). "wineboot -i" is not used on purpose: on a running
        prefix it starts a second services.exe, and two service managers each keep their own
        list of services. A missing prefix is created by the first program."""
        os.makedirs(cls.prefix, exist_ok=True)
        quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p"], env=cls.wine_env(), timeout=60, **quiet)
        subprocess.run(["wine", "cmd", "/c", "exit"], env=cls.wine_env(), timeout=300, **quiet)

    @classmethod
    def tearDownClass(cls):
        if cls.state() is not None:
            cls.action("stop")
            cls.action("uninstall")
        try:
            cls.recorder.stop()  # raises for reports that do not conform to docs/openapi.yaml
        finally:
            # The prefix's server and helpers were started by this test: end them.
            harness.end_wineserver(cls.prefix)

    # ---- the steps, in order ----

    def test_01_unknown_actions_are_rejected(self):
        for action in ("foo", "Start", "INSTALL"):
            with self.subTest(action=action):
                self.assert_failure(self.action(action), action, "Unknown action " + action)
        self.assertIsNone(self.state())

    def test_01b_install_refuses_a_folder_that_others_may_change(self):
        folder_win = "C:\\vc-winsvc-open"
        folder = os.path.join(self.prefix, "drive_c", "vc-winsvc-open")
        exe = os.path.join(folder, "valdorin-client-service.exe")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copy2(harness.program("valdorin-client-service"), exe)
        fix = ('Install into Program Files (the installer does), or let only Administrators and SYSTEM '
               'change the folder, from an administrator\'s command prompt: icacls "%s" /setowner' % folder_win)
        cases = [
            ("a folder everyone may write", lambda: os.chmod(folder, 0o777),
             "the folder %s may be changed by Everyone, not only" % folder_win),
            ("a folder of another owner", lambda: (os.chmod(folder, 0o755), os.chown(folder, 65534, 65534)),
             "the folder %s may be changed by " % folder_win),
            ("a program everyone may write", lambda: (os.chown(folder, 0, 0), os.chmod(exe, 0o777)),
             "the program %s\\valdorin-client-service.exe may be changed by Everyone, not only" % folder_win),
        ]
        for what, prepare, cause in cases:
            with self.subTest(what):
                prepare()
                code, out, err = harness.run(folder_win + "\\valdorin-client-service.exe", "-service", "install",
                                             env=self.env)
                err = harness.messages([l for l in err.splitlines() if l.strip()])
                self.assertEqual((code, out, len(err)), (1, "", 2), err)
                self.assertEqual(err[0], VALID_ACTIONS)
                self.assertTrue(err[1].startswith("E: Failed to install valdorin-client: " + cause), err[1])
                self.assertIn(fix, err[1])
                self.assertIsNone(self.state())
                self.assertIsNone(self.registry(SERVICE_KEY), "nothing is written before the check")

        # A safe folder inside one that others may delete or rename: the check walks up.
        inner = os.path.join(folder, "inner")
        os.chown(folder, 0, 0)
        os.chmod(exe, 0o755)
        os.makedirs(inner)
        os.chmod(inner, 0o755)
        os.chmod(folder, 0o777)
        shutil.copy2(harness.program("valdorin-client-service"), os.path.join(inner, "valdorin-client-service.exe"))
        code, out, err = harness.run(folder_win + "\\inner\\valdorin-client-service.exe", "-service", "install",
                                     env=self.env)
        err = harness.messages([l for l in err.splitlines() if l.strip()])
        self.assertEqual((code, out, len(err)), (1, "", 2), err)
        self.assertTrue(err[1].startswith(
            "E: Failed to install valdorin-client: the folder %s, above the program, may be deleted, renamed or "
            "have its owner or access list changed by Everyone, not only" % folder_win), err[1])
        self.assertIsNone(self.state())

    def test_02_install_registers_the_service(self):
        # A config.ini that cannot be read proves that the action does not read it.
        self.write_config("enabled\n")
        self.assert_success(self.action("install"))
        self.assertEqual(self.state(), "STOPPED")

        service = self.registry(SERVICE_KEY)
        self.assertIsNotNone(service, "the service's registry key")
        expected = {
            "Type": ("REG_DWORD", "0x10"),          # SERVICE_WIN32_OWN_PROCESS
            "Start": ("REG_DWORD", "0x2"),          # SERVICE_AUTO_START
            "ErrorControl": ("REG_DWORD", "0x0"),   # SERVICE_ERROR_IGNORE
            "ImagePath": ("REG_SZ", '"%s"' % EXE_WIN),
            "DisplayName": ("REG_SZ", NAME),
            "Description": ("REG_SZ", "valdorin-client (%s)" % harness.VERSION),
            "ObjectName": ("REG_SZ", "LocalSystem"),
            "Environment": ("REG_MULTI_SZ", "installed=true"),
        }
        for name, value in expected.items():
            with self.subTest(value=name):
                self.assertEqual(service.get(name), value)
        self.assertNotIn("DependOnService", service)

        source = self.registry(SOURCE_KEY)
        self.assertEqual(source, {
            "CustomSource": ("REG_DWORD", "0x1"),
            "EventMessageFile": ("REG_EXPAND_SZ", "%SystemRoot%\\System32\\EventCreate.exe"),
            "TypesSupported": ("REG_DWORD", "0x7"),
        })

    def test_03_start_runs_the_service(self):
        self.write_config("[global]\nserverURL=%s\nclientID=ws-7\n" % self.recorder.http_url)
        self.assert_success(self.action("start"))
        # The service reports RUNNING only from the dispatcher, so this also proves that the
        # program told the service start apart from a console start.
        self.wait_state("RUNNING")

    def test_03b_check_reports_the_running_service(self):
        """The workstation check beside the service reads the registration and state from the
        service manager; Wine's access lists are not Windows' (the folder row is not judged)."""
        import json
        check = INSTALL_DIR_WIN + "\\valdorin-client-check.exe"
        code, out, err = harness.run(check, "-json", "-write-event", env=self.env, timeout=60)
        rows = {r["id"]: r for r in json.loads(out)["rows"]}
        for row_id, found in (("service.state", "is running"), ("service.start", "automatic"),
                              ("service.image", "the program beside this check"),
                              ("service.eventsource", "is registered"), ("eventlog", "written")):
            with self.subTest(row_id):
                self.assertEqual(rows[row_id]["status"], "ok", rows[row_id])
                self.assertIn(found, rows[row_id]["found"])

    def test_04_service_posts_its_first_health_report(self):
        reports = wait_health_reports(self.recorder, 1, timeout=20)
        self.assertTrue(reports, "no health report arrived from the running service")
        path, body = reports[0].target, reports[0].body.decode("utf-8", "replace")
        self.assertIn("clientId=ws-7", path)
        self.assertIn('"version":"%s"' % harness.VERSION, body)

    def test_04b_events_reach_the_application_log(self):
        self.skipTest("Wine's ReportEventW succeeds without storing the event, so the service's "
                      "events (source valdorin-client, IDs 1 to 3) cannot be read back under Wine")

    def test_05_stop_waits_for_the_stopped_state(self):
        started = time.monotonic()
        self.assert_success(self.action("stop"))
        elapsed = time.monotonic() - started
        # The action returns once the service has stopped (no wait limit in Wine's registry:
        # 20 s + 100 ms).
        self.assertEqual(self.state(), "STOPPED")
        self.assertLess(elapsed, 20.1 + 10, "stop took %.1f s" % elapsed)

    def test_06_stop_or_restart_of_a_stopped_service_fail(self):
        code, out, err = self.action("stop")
        self.assertEqual((code, out), (1, ""))
        self.assertEqual(err[0], VALID_ACTIONS)
        self.assertRegex(err[1], r"^E: Failed to stop valdorin-client: ")
        self.assertRegex(err[1], NOT_ACTIVE)
        # restart stops first; its failure ends the action before the start.
        code, out, err = self.action("restart")
        self.assertEqual((code, len(err)), (1, 2), err)
        self.assertRegex(err[1], r"^E: Failed to restart valdorin-client: ")
        self.assertRegex(err[1], NOT_ACTIVE)
        self.assertEqual(self.state(), "STOPPED")

    def test_07_restart_stops_and_starts_again(self):
        before = len(health_reports(self.recorder))
        self.assert_success(self.action("start"))
        self.wait_state("RUNNING")
        self.assert_success(self.action("restart"))
        self.wait_state("RUNNING")
        # Each start of the program posts a health report at once: two starts, two reports.
        reports = wait_health_reports(self.recorder, before + 2, timeout=20)
        self.assertGreaterEqual(len(reports), before + 2, "health reports of the two starts")

    def test_08_second_install_fails_but_writes_the_environment_again(self):
        code, _, _ = self.wine("reg", "delete", SERVICE_KEY, "/v", "Environment", "/f")
        self.assertEqual(code, 0)
        self.assertNotIn("Environment", self.registry(SERVICE_KEY))
        self.assert_failure(self.action("install"), "install", "service valdorin-client already exists")
        self.assertEqual(self.registry(SERVICE_KEY).get("Environment"), ("REG_MULTI_SZ", "installed=true"))
        self.assertEqual(self.state(), "RUNNING", "the installed service is left alone")

    def test_08b_a_service_marked_for_deletion_is_named_so(self):
        # Removing a running service only marks it for deletion (on Windows also while the
        # Services console has it open); it goes when it stops.
        self.assertEqual(self.state(), "RUNNING")
        self.assert_success(self.action("uninstall"))
        self.assert_failure(self.action("install"), "install",
                            "service valdorin-client is marked for deletion and goes once every program has let "
                            "go of it: close the Services console (and any other program that shows the service), "
                            "or restart Windows; then try again")
        # The stop ends it; then it can be installed again.
        self.assert_success(self.action("stop"))
        self.assertIsNone(self.state())
        self.assert_success(self.action("install"))
        self.assert_success(self.action("start"))
        self.wait_state("RUNNING")

    def test_09_uninstall_removes_service_and_event_source(self):
        self.assert_success(self.action("stop"))
        self.assert_success(self.action("uninstall"))
        self.assertIsNone(self.state(), "the service manager still knows the service")
        self.assertIsNone(self.registry(SERVICE_KEY))
        self.assertIsNone(self.registry(SOURCE_KEY))

    def test_10_actions_on_a_missing_service_fail(self):
        self.assert_failure(self.action("uninstall"), "uninstall", "service valdorin-client is not installed")
        for action in ("start", "stop", "restart"):
            with self.subTest(action=action):
                code, out, err = self.action(action)
                self.assertEqual((code, out, len(err)), (1, "", 2), err)
                self.assertEqual(err[0], VALID_ACTIONS)
                # The system's text for a service that does not exist.
                self.assertRegex(err[1], r"^E: Failed to %s valdorin-client: \S" % action)

    def test_11_install_accepts_an_existing_event_source(self):
        # A key left by an earlier installation, with a value this program would not write.
        code, _, _ = self.wine("reg", "add", SOURCE_KEY, "/v", "TypesSupported", "/t", "REG_DWORD",
                               "/d", "3", "/f")
        self.assertEqual(code, 0)
        self.assert_success(self.action("install"))
        self.assertEqual(self.state(), "STOPPED")
        self.assertEqual(self.registry(SOURCE_KEY), {"TypesSupported": ("REG_DWORD", "0x3")},
                         "the existing key is kept as it is")

    def test_11b_a_config_others_may_change_is_refused(self):
        """The SYSTEM service reads its server address from config.ini: -service install and
        the service's start in service mode refuse one that others than administrators may
        change (Wine reports a file's "other" mode bits as Everyone's rights). The event log's
        text cannot be read back under Wine: no health report leaves the refused service, and
        one does once the file is locked again."""
        config = os.path.join(self.install_dir, "config.ini")
        self.write_config("[global]\nserverURL=%s\nclientID=ws-acl\n" % self.recorder.http_url)
        self.addCleanup(os.chmod, config, 0o644)
        os.chmod(config, 0o666)
        # Installing: refused before anything is registered.
        self.assert_success(self.action("uninstall"))
        code, out, err = self.action("install")
        self.assertEqual((code, out, len(err)), (1, "", 2), err)
        self.assertTrue(err[1].startswith("E: Failed to install valdorin-client: the configuration file %s\\config.ini "
                                          "may be changed by Everyone (" % INSTALL_DIR_WIN), err[1])
        self.assertIn('icacls "%s\\config.ini" /setowner' % INSTALL_DIR_WIN, err[1])
        self.assertIsNone(self.state())
        # Starting: refused by the service itself, in service mode only.
        os.chmod(config, 0o644)
        self.assert_success(self.action("install"))
        os.chmod(config, 0o666)
        before = len(health_reports(self.recorder))
        self.assert_success(self.action("start"))
        time.sleep(4)
        self.assertEqual(len(health_reports(self.recorder)), before, "the refused service posted a health report")
        self.action("stop")  # Wine: may fail, the process has gone
        self.assert_success(self.action("uninstall"))
        # The same file locked again: the service runs and reports.
        os.chmod(config, 0o644)
        self.assert_success(self.action("install"))
        self.assert_success(self.action("start"))
        self.assertGreater(len(wait_health_reports(self.recorder, before + 1, 30)), before)
        self.assert_success(self.action("stop"))
        self.wait_state("STOPPED")

    def test_12_service_without_config_runs_then_ends(self):
        # Running is reported before the configuration is read; the unreadable file then ends
        # the process at once, before any task has started.
        os.remove(os.path.join(self.install_dir, "config.ini"))
        before = len(health_reports(self.recorder))
        self.assert_success(self.action("start"))
        self.wait_state("RUNNING")
        # Windows' service manager notices the end of the process and reports the service
        # stopped; the program itself reports neither STOP_PENDING nor STOPPED.
        deadline = time.monotonic() + 5
        state = self.state()
        while state != "STOPPED" and time.monotonic() < deadline:
            time.sleep(0.2)
            state = self.state()
        self.assertEqual(len(health_reports(self.recorder)), before,
                         "the health task must not start without a configuration")
        self.action("stop")  # Wine: fails with "Pipe closed." as the process has gone
        self.assert_success(self.action("uninstall"))
        self.assertIsNone(self.state())
        if state != "STOPPED":
            self.skipTest("Wine's service manager keeps a service RUNNING after its process has "
                          "ended (Windows reports it STOPPED); checked under Wine: RUNNING was "
                          "reached and no task started")

    def test_13_uninstall_without_the_event_source_key(self):
        # The service goes and the missing key counts as removed: the installers' removal does
        # not fail on a key that someone (or an earlier removal) took away.
        self.assert_success(self.action("install"))
        code, _, _ = self.wine("reg", "delete", SOURCE_KEY, "/f")
        self.assertEqual(code, 0)
        self.assert_success(self.action("uninstall"))
        self.assertIsNone(self.state())
        self.assertIsNone(self.registry(SERVICE_KEY))
        self.assertIsNone(self.registry(SOURCE_KEY))

if __name__ == "__main__":
    if not harness.WINE:
        print("skipping the Windows service tests:", LINUX_REASON)
    harness.main()
