"""The service program's spine, run as a process: command line, start messages, Ctrl+C,
start-up failures, the working directory and the service option."""
import os
import re
import shutil
import signal
import subprocess
import unittest

import harness
from recorder import Recorder

SERVICE = harness.program("valdorin-client-service")
EXE_NAME = os.path.basename(SERVICE)
LINE = re.compile(r"^([IWE]): ([01]\d|2[0-3]):[0-5]\d:[0-5]\d (.*)$")
STARTING = "Starting valdorin-client %s." % harness.VERSION
VALID_ACTIONS = 'E: Valid actions: ["start" "stop" "restart" "install" "uninstall"]'


def setUpModule():
    # The first run under Wine may have to create the prefix, which takes far longer than a
    # test's own time limit on a busy machine.
    if harness.WINE:
        harness.run(SERVICE, "-h", timeout=300)


def usage(argv0):
    return ("Usage of %s:\n"
            "  -config string\n"
            "    \tConfiguration file (default \"config.ini\")\n"
            "  -service string\n"
            "    \tControl the system service (start, stop, install, uninstall)\n") % argv0


def config(server_url):
    """A configuration that enables no device."""
    return ("[global]\nserverURL = %s\nclientID = it-spine\n\n"
            "[desko]\nenabled = false\n\n[codeReader]\nenabled = false\nport = COM3\n\n"
            "[irtemp]\nenabled = false\nport = COM4\n") % server_url


class Case(unittest.TestCase):
    def setUp(self):
        self.work = harness.Workdir()
        self.addCleanup(self.work.cleanup)

    def assertConsoleLines(self, lines):
        for line in lines:
            self.assertRegex(line, LINE)


class CommandLine(Case):
    def test_help_prints_usage_to_stderr_and_exits_0(self):
        for args in (["-h"], ["-help"], ["--help"], ["-config", "x.ini", "-h"], ["-h", "-nosuch"]):
            with self.subTest(args=args):
                code, out, err = harness.run(SERVICE, *args, cwd=self.work.path)
                self.assertEqual(code, 0)
                self.assertEqual(out, "")
                self.assertEqual(err, usage(harness.native_path(SERVICE)))

    def test_bad_command_line_prints_message_and_usage_and_exits_2(self):
        cases = [
            (["-x"], "flag provided but not defined: -x"),
            # The service's options are config and service alone: its version is in its start
            # line, its registration's description and its file's version resource.
            (["-version"], "flag provided but not defined: -version"),
            (["--x=1"], "flag provided but not defined: -x"),
            (["-config=a.ini", "-nosuch"], "flag provided but not defined: -nosuch"),
            (["-config"], "flag needs an argument: -config"),
            (["-service"], "flag needs an argument: -service"),
            (["---x"], "bad flag syntax: ---x"),
            (["-=x"], "bad flag syntax: -=x"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = harness.run(SERVICE, *args, cwd=self.work.path)
                self.assertEqual(code, 2)
                self.assertEqual(out, "")
                self.assertEqual(err, message + "\n" + usage(harness.native_path(SERVICE)))


class Running(Case):
    def setUp(self):
        super().setUp()
        self.server = Recorder()
        self.addCleanup(self.server.stop)
        self.conf = harness.native_path(self.work.write("run.ini", config(self.server.http_url)))

    def test_starts_in_order_and_ctrl_c_ends_with_0(self):
        # An empty service option is no option: the program runs.
        for extra in ([], ["-service="], ["-service", ""]):
            with self.subTest(args=extra):
                with harness.Running(SERVICE, "-config", self.conf, *extra, cwd=self.work.path) as p:
                    lines = p.wait_line(STARTING)
                    self.assertConsoleLines(lines[:2])
                    self.assertEqual(harness.messages(lines[:2]),
                                     ["I: Running in terminal.", "I: " + STARTING])
                    self.assertIsNone(p.proc.poll(), "the program keeps running until it is stopped")
                    p.assert_ctrl_c_ends_with(self, 0, timeout=10)
                    self.assertIn("I: Stopping service", harness.messages(p.err))
                    self.assertConsoleLines(p.err)
                    self.assertEqual(p.out, [])


    def test_stop_signals_work_when_started_with_them_ignored(self):
        # A shell starts a background program with SIGINT ignored; the stop must still work.
        if harness.WINE:
            self.skipTest("POSIX signal dispositions: the Linux build only")
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig.name):
                p = subprocess.Popen([SERVICE, "-config", self.conf], cwd=self.work.path,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE,
                                     preexec_fn=lambda: (signal.signal(signal.SIGINT, signal.SIG_IGN),
                                                         signal.signal(signal.SIGTERM, signal.SIG_IGN)))
                try:
                    for line in iter(p.stderr.readline, b""):
                        if b"Starting valdorin-client" in line:
                            break
                    p.send_signal(sig)
                    self.assertEqual(p.wait(timeout=10), 0)
                    self.assertIn(b"Stopping service", p.stderr.read())
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    p.stdout.close()
                    p.stderr.close()


    def test_output_pipe_without_reader_does_not_end_the_program(self):
        # The log goes to standard error; a reader that has gone (a closed pipe) makes every
        # later write fail, which the program ignores: it keeps running and still stops on
        # Ctrl+C with 0 after writing "Stopping service" into the dead pipe.
        p = subprocess.Popen(harness.command(SERVICE, "-config", self.conf), cwd=self.work.path,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        try:
            for line in iter(p.stderr.readline, b""):
                if b"Starting valdorin-client" in line:
                    break
            p.stderr.close()
            self.assertIsNone(p.poll(), "the program ended")
            p.send_signal(signal.SIGINT)
            code = p.wait(timeout=20)
            if harness.WINE and code == -signal.SIGKILL:
                self.skipTest("exit code not checked: Wine ended the stopped program with SIGKILL "
                              "before its exit code reached this side (see harness.Running)")
            self.assertEqual(code, 0, "the program died writing to a pipe without reader"
                             if code == -signal.SIGPIPE else "")
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()


class StartupFailures(Case):
    def run_to_end(self, *args):
        code, out, err = harness.run(SERVICE, *args, cwd=self.work.path, timeout=30)
        lines = err.splitlines()
        self.assertConsoleLines(lines)
        # The start messages come first: the configuration is read by the run task.
        self.assertEqual(harness.messages(lines[:2]),
                         ["I: Running in terminal.", "I: " + STARTING])
        return code, harness.messages(lines[2:])

    # Needs the configuration file reader (common/ini.cpp).
    def test_missing_configuration_file_exits_1(self):
        missing = harness.native_path(os.path.join(self.work.path, "missing.ini"))
        code, rest = self.run_to_end("-config", missing)
        self.assertEqual(code, 1)
        self.assertEqual(len(rest), 1, rest)
        prefix = "E: Can not read config file:open %s: " % missing
        self.assertTrue(rest[0].startswith(prefix), rest[0])
        self.assertGreater(len(rest[0]), len(prefix), "the reason follows the path")

    # Needs the configuration file reader (common/ini.cpp).
    def test_unparsable_server_url_exits_1(self):
        cases = [
            ("http://a:b", 'parse "http://a:b": invalid port ":b" after host'),
            ("127.0.0.1:8080", 'parse "127.0.0.1:8080": first path segment in URL cannot contain colon'),
            ("http://[::1", 'parse "http://[::1": missing \']\' in host'),
        ]
        for url, error in cases:
            with self.subTest(serverURL=url):
                conf = harness.native_path(self.work.write("bad.ini", config(url)))
                code, rest = self.run_to_end("-config", conf)
                self.assertEqual(code, 1)
                self.assertEqual(rest, ["E: Can not parse ServerURL:" + error])


class ProgramDirectory(Case):
    """Which configuration file is read, told apart by a bad port that the error names.
    Needs the configuration file reader (common/ini.cpp)."""

    def setUp(self):
        super().setUp()
        self.bindir = os.path.join(self.work.path, "prog")
        self.cwd = os.path.join(self.work.path, "elsewhere")
        for d in (self.bindir, self.cwd):
            os.makedirs(os.path.join(d, "sub"))
        self.copy = os.path.join(self.bindir, EXE_NAME)
        shutil.copy2(SERVICE, self.copy)
        self.write(self.bindir, "config.ini", "http://beside-program:x")
        self.write(self.bindir, "sub/rel.ini", "http://program-dir-relative:x")
        self.write(self.cwd, "config.ini", "http://current-dir:x")
        self.write(self.cwd, "sub/rel.ini", "http://current-dir-relative:x")

    def write(self, d, name, url):
        with open(os.path.join(d, name), "w") as f:
            f.write(config(url))

    def which(self, program, *args, env=None):
        code, out, err = harness.run(program, *args, cwd=self.cwd, env=env, timeout=30)
        self.assertEqual(code, 1, err)
        m = re.search(r'Can not parse ServerURL:parse "http://([a-z-]+):x"', err)
        self.assertIsNotNone(m, err)
        return m.group(1)

    def test_configuration_is_found_from_the_program_path(self):
        rel_program = os.path.relpath(self.copy, self.cwd)
        cases = [
            ((self.copy,), "beside-program"),
            ((self.copy, "-config", "config.ini"), "beside-program"),
            ((self.copy, "-config", os.path.join("sub", "rel.ini")), "program-dir-relative"),
            ((self.copy, "-config", harness.native_path(os.path.join(self.cwd, "sub", "rel.ini"))), "current-dir-relative"),
            ((rel_program,), "beside-program"),
            ((rel_program, "-config", os.path.join("sub", "rel.ini")), "program-dir-relative"),
        ]
        for (program, *args), want in cases:
            with self.subTest(program=program, args=args):
                self.assertEqual(self.which(program, *args), want)

    def test_started_by_name_keeps_the_current_directory(self):
        if harness.WINE:
            self.skipTest("under Wine argument 0 is always the program's full Windows path")
        env = dict(os.environ, PATH=self.bindir + os.pathsep + os.environ.get("PATH", ""))
        self.assertEqual(self.which(EXE_NAME, env=env), "current-dir")
        self.assertEqual(self.which(EXE_NAME, "-config", "sub/rel.ini", env=env), "current-dir-relative")


class ServiceOption(Case):
    def test_unknown_action_lists_the_valid_ones_and_exits_1(self):
        for action in ("foo", "Start", "START", " start"):
            with self.subTest(action=action):
                code, out, err = harness.run(SERVICE, "-service", action, cwd=self.work.path)
                self.assertEqual(code, 1)
                lines = err.splitlines()
                self.assertConsoleLines(lines)
                self.assertEqual(harness.messages(lines),
                                 [VALID_ACTIONS, "E: Failed to %s valdorin-client: Unknown action %s" % (action, action)])

    def test_known_action_without_a_service_manager_fails(self):
        if harness.WINE:
            self.skipTest("the Windows service control actions are tested with the service installation")
        for action in ("install", "uninstall", "start", "stop", "restart"):
            with self.subTest(action=action):
                code, out, err = harness.run(SERVICE, "-service=" + action, cwd=self.work.path)
                self.assertEqual(code, 1)
                self.assertEqual(harness.messages(err.splitlines()), [
                    VALID_ACTIONS,
                    "E: Failed to %s valdorin-client: service control is not supported on this platform" % action])


if __name__ == "__main__":
    harness.main()
