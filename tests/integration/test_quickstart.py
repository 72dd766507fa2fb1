"""The quick start: the report receiver and the device simulator as processes, the built
service wired to both, and scripts/run.sh on a terminal and without one."""
import fcntl
import json
import os
import re
import select
import signal
import subprocess
import sys
import termios
import time
import tty
import unittest
import urllib.request

import harness

ROOT = harness.SOURCE_DIR or os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
RECEIVER = os.path.join(ROOT, "tools", "receiver", "receiver.py")
SIMULATOR = os.path.join(ROOT, "tools", "simulator", "simulator.py")
RUN_SH = os.path.join(ROOT, "scripts", "run.sh")
SERVICE = harness.program("valdorin-client-service")
WINE_REASON = "the quick start is a Linux demo (pseudo-terminals, the Linux service build); nothing to run under Wine"

DEMO_CODE_LINE = re.compile(r"^\d\d:\d\d:\d\d  code         XP0123456789  client=quickstart$")
DEMO_TEMP_LINE = re.compile(r"^\d\d:\d\d:\d\d  temperature  ambient 24\.50  object 33\.10  compensated -  body 36\.60"
                            r"  client=quickstart$")
HEALTH_LINE = re.compile(r"^\d\d:\d\d:\d\d  health       reader UNKNOWN  version 1\.0\.1  client=quickstart$")
INVALID_WARNING = re.compile(r"^W: \d\d:\d\d:\d\d Invalid code scanned: NOT-A-PASS-42$")


def python_tool(script, *args):
    return harness.Running(sys.executable, "-u", script, *args)


def wait_file(path, timeout=20):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline:
            raise AssertionError("%s did not appear" % path)
        time.sleep(0.05)


def start_receiver(workdir):
    port_file = os.path.join(workdir.path, "port")
    log = os.path.join(workdir.path, "reports.jsonl")
    rec = python_tool(RECEIVER, "--port", "0", "--port-file", port_file, "--log", log)
    wait_file(port_file)
    with open(port_file) as f:
        return rec, int(f.read()), log


def post(port, target, body):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, target), data=body, method="POST",
                                 headers={"Content-Type": "application/json; charset=utf-8"})
    with urllib.request.urlopen(req, timeout=10) as answer:
        return answer.status


def service_config(port, scanner, thermometer):
    return ("[global]\nserverURL = http://127.0.0.1:%d\nclientID = quickstart\n"
            "[codeReader]\nenabled = true\nport = `%s`\n[irtemp]\nenabled = true\nport = `%s`\n"
            % (port, scanner, thermometer))


PROGRAMS = ("receiver.py", "simulator.py", "valdorin-client-service")


def quickstart_processes(marker, programs=None):
    """(pid, command line) of the processes whose command line names marker (the test's own
    folder) and, when given, one of the programs."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().decode("utf-8", "replace")
            with open("/proc/%s/stat" % name) as f:
                if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                    continue  # ended, not yet collected
        except OSError:
            continue
        if marker in cmdline and (programs is None or any(p in cmdline for p in programs)):
            found.append((int(name), cmdline.replace("\0", " ")))
    return found


@unittest.skipIf(harness.WINE, WINE_REASON)
class Receiver(unittest.TestCase):
    """Each report is one readable line; the raw JSON stays at hand in the log file."""

    CASES = [  # name, target, body, printed line (after the time), kind in the log
        ("code", "/api/dpnetwork?clientId=ws-1", b'{"data":"XP123\\r\\u003c"}',
         r"code         XP123\\r<  client=ws-1", "code"),
        ("temperature, one value missing", "/api/dpnetwork?clientId=ws-1",
         b'{"tempAmbience":"24.50","tempObject":"33.10","tempBodyCompensate":"","tempBody":"36.60"}',
         r"temperature  ambient 24\.50  object 33\.10  compensated -  body 36\.60  client=ws-1", "temperature"),
        ("document", "/api/dpnetwork?clientId=ws-1",
         b'{"type":"I","subtype":"","country":"UTO","number":"XA1234567","name":"TEST CASE","surname":"SAMPLE",'
         b'"pin":"","sex":"F","nationality":"NLD","birth":{"year":"85","month":"06","day":"15","checksum":"1",'
         b'"checksumok":true},"expire":{"year":"30","month":"01","day":"01","checksum":"9","checksumok":false}}',
         r"document     XA1234567  SAMPLE TEST CASE  \(I UTO, born 85-06-15, expires 30-01-01 \(check failed\)\)"
         r"  client=ws-1", "document"),
        ("health by its query flag", "/api/dpnetwork?clientId=ws-1&healthcheck=true",
         b'{"timestamp":"2026-12-17T08:30:05Z","status":"OK","version":"1.0.1"}',
         r"health       reader OK  version 1\.0\.1  client=ws-1", "health"),
        ("unrecognised JSON", "/api/dpnetwork?clientId=", b'{"what":1}',
         r'unknown      \{"what":1\}  client=  NOT CONFORMING to docs/openapi\.yaml: not a document, code or '
         r'temperature; .+', "unknown"),
        ("not JSON, another path", "/elsewhere", b"a\nb",
         r"invalid      body is not JSON: a\\nb  path=/elsewhere  NOT CONFORMING to docs/openapi\.yaml: "
         r"no clientId parameter; not JSON in UTF-8: .+", "invalid"),
        ("known kind, not conforming", "/api/dpnetwork?clientId=ws-1&healthcheck=true",
         b'{"timestamp":"2026-12-17T08:30:05.10Z","status":"OK","version":"1.0.1"}',
         r"health       reader OK  version 1\.0\.1  client=ws-1  NOT CONFORMING to docs/openapi\.yaml: "
         r"timestamp: .+ does not match .+", "health"),
    ]

    def setUp(self):
        self.workdir = harness.Workdir()
        self.rec, self.port, self.log = start_receiver(self.workdir)

    def tearDown(self):
        self.rec.interrupt()
        self.assertEqual(self.rec.wait(), 0)
        self.workdir.cleanup()

    def test_reports_are_printed_and_logged(self):
        for i, (name, target, body, line, kind) in enumerate(self.CASES):
            with self.subTest(name):
                self.assertEqual(post(self.port, target, body), 200)
                lines = self.rec.wait_for(lambda ls: len(ls) >= i + 2, stream="out")
                self.assertRegex(lines[i + 1], r"^\d\d:\d\d:\d\d  " + line + "$")
        with open(self.log) as f:
            records = [json.loads(l) for l in f]
        self.assertEqual([r["kind"] for r in records], [c[4] for c in self.CASES])
        self.assertEqual(records[0]["body"], {"data": "XP123\r<"})
        self.assertEqual(records[3]["healthcheck"], True)
        self.assertEqual(records[5]["body"], "a\nb")
        self.assertEqual(["schemaProblems" in r for r in records], [False] * 4 + [True] * 3)

    def test_a_taken_port_is_refused_with_advice(self):
        code, out, err = harness.run(sys.executable, RECEIVER, "--port", str(self.port))
        self.assertEqual(code, 1)
        self.assertIn("127.0.0.1:%d is already in use" % self.port, err)
        self.assertIn("--port", err)


@unittest.skipIf(harness.WINE, WINE_REASON)
class Simulator(unittest.TestCase):
    """Typed commands become the bytes a scanner or a thermometer sends."""

    MEASUREMENT = b"T Ambience = 24.5\r\nT Object = 33.1\r\nT body = 36.6\r\ncfg.mode = body\r\n"
    CASES = [  # typed line, bytes on the scanner, bytes on the thermometer
        ("XP123", b"XP123\r", b""),
        ("   xp lower case  ", b"xp lower case\r", b""),
        ("code t 1 2 3", b"t 1 2 3\r", b""),
        ("t 24.5 33.1 36.6", b"", MEASUREMENT),
        ("t 24.5", b"", b""),  # incomplete: a hint, nothing sent
        ("help", b"", b""),
        ("demo", b"XP0123456789\rNOT-A-PASS-42\r", MEASUREMENT),
    ]

    def setUp(self):
        self.workdir = harness.Workdir()
        self.links = [os.path.join(self.workdir.path, n) for n in ("scanner", "thermometer")]

    def tearDown(self):
        self.workdir.cleanup()

    def start(self, *args, stdin=subprocess.PIPE):
        proc = subprocess.Popen([sys.executable, "-u", SIMULATOR, "--scanner-link", self.links[0],
                                 "--thermometer-link", self.links[1], "--delay", "0.05"] + list(args),
                                stdin=stdin, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        for link in self.links:
            wait_file(link)
        return proc

    def open_ports(self):
        """Opens both ports as the service would: raw."""
        fds = [os.open(link, os.O_RDWR | os.O_NOCTTY) for link in self.links]
        for fd in fds:
            tty.setraw(fd)
        return fds

    @staticmethod
    def read_until(fd, ending, timeout=20):
        """What arrives on a port up to and including ending."""
        got = b""
        deadline = time.monotonic() + timeout
        while not got.endswith(ending):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r; got %r" % (ending, got))
            if select.select([fd], [], [], left)[0]:
                got += os.read(fd, 4096)
        return got

    @staticmethod
    def waiting(fd):
        """What has already arrived on a port."""
        got = b""
        while select.select([fd], [], [], 0)[0]:
            got += os.read(fd, 4096)
        return got

    def test_typed_commands(self):
        proc = self.start()
        fds = self.open_ports()
        try:
            for i, (line, scanner, thermometer) in enumerate(self.CASES):
                with self.subTest(line):
                    # Commands are carried out in order: once the marker code typed after the
                    # command arrives, all the command sent is there.
                    marker = b"MARK-%d" % i
                    proc.stdin.write(line.encode() + b"\ncode " + marker + b"\n")
                    proc.stdin.flush()
                    self.assertEqual(self.read_until(fds[0], marker + b"\r"), scanner + marker + b"\r")
                    self.assertEqual(self.waiting(fds[1]), thermometer)
            proc.stdin.write(b"quit\n")
            proc.stdin.flush()
            self.assertEqual(proc.wait(timeout=10), 0)
            out = proc.stdout.read().decode()
            self.assertIn("a measurement is: t <ambient> <object> <body>", out)
            self.assertIn("demo                  the scripted demo", out)  # the help text
        finally:
            for fd in fds:
                os.close(fd)
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()
            proc.stdin.close()
        for link in self.links:
            self.assertFalse(os.path.lexists(link), "link left behind: " + link)

    def test_demo_waits_until_the_ports_are_opened(self):
        proc = self.start("--demo", "--once", stdin=subprocess.DEVNULL)
        try:
            time.sleep(0.5)  # the demo must hold back until the ports are set raw
            fds = self.open_ports()
            try:
                self.assertEqual(self.read_until(fds[0], b"NOT-A-PASS-42\r"), b"XP0123456789\rNOT-A-PASS-42\r")
                self.assertEqual(self.read_until(fds[1], b"cfg.mode = body\r\n"), self.MEASUREMENT)
                self.assertEqual(proc.wait(timeout=10), 0)
            finally:
                for fd in fds:
                    os.close(fd)
            out = proc.stdout.read().decode()
            self.assertIn("waiting for the service to open the ports", out)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            proc.stdout.close()


@unittest.skipIf(harness.WINE, WINE_REASON)
class QuickStart(unittest.TestCase):
    """The demo's valid code, invalid code and measurement go through the built service."""

    def setUp(self):
        self.workdir = harness.Workdir()

    def tearDown(self):
        self.workdir.cleanup()

    def test_demo_reaches_the_receiver(self):
        rec, port, _ = start_receiver(self.workdir)
        scanner = os.path.join(self.workdir.path, "scanner")
        thermometer = os.path.join(self.workdir.path, "thermometer")
        with rec, python_tool(SIMULATOR, "--scanner-link", scanner, "--thermometer-link", thermometer,
                              "--demo", "--no-stdin", "--delay", "0.3") as sim:
            wait_file(thermometer)
            cfg = self.workdir.write("config.ini", service_config(port, scanner, thermometer))
            with harness.Running(SERVICE, "-config", cfg) as svc:
                rec.wait_for(lambda ls: any(DEMO_TEMP_LINE.match(l) for l in ls), stream="out")
                out = rec.out
                self.assertTrue(any(HEALTH_LINE.match(l) for l in out), "\n".join(out))
                self.assertTrue(any(DEMO_CODE_LINE.match(l) for l in out), "\n".join(out))
                self.assertFalse(any("NOT-A-PASS-42" in l for l in out), "the invalid code was posted")
                err = svc.wait_for(lambda ls: any(INVALID_WARNING.match(l) for l in ls))
                self.assertEqual(harness.messages(err).count("I: Serial port opened."), 2, "\n".join(err))
                self.assertFalse([l for l in err if l.startswith("E: ")], "\n".join(err))
                svc.interrupt()
                self.assertEqual(svc.wait(), 0)
            sim.wait_line("demo done", stream="out")


def pty_process(args, cwd):
    """Runs args with a new pseudo-terminal as its controlling terminal; returns (process, master fd)."""
    master, slave = os.openpty()

    def controlling_terminal():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen(args, cwd=cwd, stdin=slave, stdout=slave, stderr=slave,
                            preexec_fn=controlling_terminal, close_fds=True)
    os.close(slave)
    return proc, master


class Screen:
    """What a program writes to its terminal, read as it comes."""

    def __init__(self, fd):
        self.fd = fd
        self.text = ""

    def wait(self, pattern, timeout=30):
        rx = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while not rx.search(self.text):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("no %r on the terminal; it shows:\n%s" % (pattern, self.text))
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                try:
                    data = os.read(self.fd, 4096)
                except OSError:
                    data = b""
                if not data:
                    raise AssertionError("terminal closed before %r; it showed:\n%s" % (pattern, self.text))
                self.text += data.decode("utf-8", "replace").replace("\r\n", "\n")
        return self.text


@unittest.skipIf(harness.WINE, WINE_REASON)
class RunScript(unittest.TestCase):
    """scripts/run.sh with the built service: on a terminal, without one, and stopped."""

    def setUp(self):
        self.workdir = harness.Workdir()
        self.state = os.path.join(self.workdir.path, "qs")
        self.args = [RUN_SH, "--bin", harness.BIN_DIR, "--port", "0", "--state", self.state]

    def tearDown(self):
        for pid, _ in quickstart_processes(self.state):
            os.kill(pid, signal.SIGKILL)
        self.workdir.cleanup()

    def assert_all_stopped(self):
        deadline = time.monotonic() + 10
        while quickstart_processes(self.state) and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(quickstart_processes(self.state), [])
        for link in ("scanner", "thermometer"):
            self.assertFalse(os.path.lexists(os.path.join(self.state, link)), link + " link left behind")

    def test_on_a_terminal_typed_input_arrives_and_ctrl_c_stops_everything(self):
        proc, master = pty_process(self.args, ROOT)
        try:
            screen = Screen(master)
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  temperature  ambient 24\.50")
            screen.wait(r"service   \| W: \d\d:\d\d:\d\d Invalid code scanned: NOT-A-PASS-42")
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  code         XP0123456789")
            os.write(master, b"XP-TYPED-7\n")
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  code         XP-TYPED-7  client=quickstart")
            os.write(master, b"t 20 30 36.9\n")
            screen.wait(r"temperature  ambient 20\.00  object 30\.00  compensated -  body 36\.90")
            self.assertEqual(len(quickstart_processes(self.state, PROGRAMS)), 3, quickstart_processes(self.state))
            os.write(master, b"\x03")  # Ctrl+C
            self.assertEqual(proc.wait(timeout=30), 130)
            screen.wait(r"service   \| I: \d\d:\d\d:\d\d Stopping service")
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            os.close(master)
        self.assert_all_stopped()

    def test_without_a_terminal_the_demo_runs_and_the_script_ends(self):
        code, out, err = harness.run(self.args[0], *self.args[1:], "--duration", "60", timeout=120)
        self.assertEqual(code, 0, out + err)
        self.assertIn("run.sh: demo complete", out)
        self.assertRegex(out, r"(?m)^receiver  \| \d\d:\d\d:\d\d  code         XP0123456789  client=quickstart$")
        with open(os.path.join(self.state, "config.ini")) as f:
            self.assertIn("port = `%s/scanner`" % self.state, f.read())
        self.assert_all_stopped()

    def test_terminate_signal_stops_everything(self):
        with harness.Running(self.args[0], *self.args[1:], "--duration", "120") as run:
            run.wait_line("run.sh: receiver on", stream="out")
            # the script starts the service just before that line; wait until it runs
            run.wait_line("Starting valdorin-client", stream="err")
            self.assertEqual(len(quickstart_processes(self.state, PROGRAMS)), 3, quickstart_processes(self.state))
            run.proc.send_signal(signal.SIGTERM)
            self.assertEqual(run.wait(), 143)
        self.assert_all_stopped()


@unittest.skipIf(harness.WINE, WINE_REASON)
class ExampleConfig(unittest.TestCase):
    """config.example.ini names every key of the reference, each with its comment line."""

    def test_every_key_with_comment_default_and_example(self):
        with open(os.path.join(ROOT, "docs", "configuration.md")) as f:
            documented = re.findall(r"^\| `(\w+)` \| `(\w+)` \|", f.read(), re.M)
        self.assertGreaterEqual(len(documented), 8)
        with open(os.path.join(ROOT, "config.example.ini")) as f:
            lines = f.read().splitlines()
        section, seen = None, set()
        for i, line in enumerate(lines):
            if line.startswith("["):
                section = line.strip("[]")
            elif "=" in line and not line.startswith(";"):
                key = line.split("=", 1)[0].strip()
                seen.add((section, key))
                comment = lines[i - 1]
                with self.subTest(section=section, key=key):
                    self.assertTrue(comment.startswith("; "), comment)
                    self.assertIn("| default: ", comment)
                    self.assertIn("| example: ", comment)
        self.assertEqual(sorted(seen), sorted(documented))


if __name__ == "__main__":
    harness.main()
