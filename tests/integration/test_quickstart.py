"""The quick start: the report receiver and the device simulator as processes, the built
service wired to both (the quick start's build, whose HID library is the simulator's), and
scripts/run.sh on a terminal, without one and against another server."""
import fcntl
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import termios
import threading
import time
import tty
import unittest
import urllib.request

import harness
from recorder import Recorder

ROOT = harness.SOURCE_DIR or os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
RECEIVER = os.path.join(ROOT, "tools", "receiver", "receiver.py")
SIMULATOR = os.path.join(ROOT, "tools", "simulator", "simulator.py")
RUN_SH = os.path.join(ROOT, "scripts", "run.sh")
SERVICE = harness.program("valdorin-client-service")
QUICKSTART_SERVICE = harness.program("valdorin-client-service-quickstart")
WINE_REASON = "the quick start is a Linux demo (pseudo-terminals, the Linux service build); nothing to run under Wine"

DEMO_CODE_LINE = re.compile(r"^\d\d:\d\d:\d\d  code         XP0123456789  client=quickstart$")
DEMO_TEMP_LINE = re.compile(r"^\d\d:\d\d:\d\d  temperature  ambient 24\.50  object 33\.10  compensated -  body 36\.60"
                            r"  client=quickstart$")
HEALTH_LINE = re.compile(r"^\d\d:\d\d:\d\d  health       reader UNKNOWN  version 1\.0\.1  client=quickstart$")
INVALID_WARNING = re.compile(r"^W: \d\d:\d\d:\d\d Invalid code scanned: NOT-A-PASS-42$")
DEMO_DOCUMENT_LINE = re.compile(r"^\d\d:\d\d:\d\d  document     AB1234567  EXAMPLEFAMILYNAME GIVENONE GIVENTWO  "
                                r"\(P UTO, born 85-06-15, expires 30-01-01\)  client=quickstart$")

sys.path.insert(0, os.path.dirname(SIMULATOR))
import simulator  # noqa: E402  (the sample documents and the report layout)

FS_STX, CR_ETX_GS = b"\x1c\x02", b"\r\x03\x1d"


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


def service_config(port, scanner, thermometer, desko=False):
    return ("[global]\nserverURL = http://127.0.0.1:%d\nclientID = quickstart\n[desko]\nenabled = %s\n"
            "[codeReader]\nenabled = true\nport = `%s`\n[irtemp]\nenabled = true\nport = `%s`\n"
            % (port, "true" if desko else "false", scanner, thermometer))


def with_socket(path):
    """The environment that points the simulated HID library at the reader's socket."""
    env = dict(os.environ)
    env.pop("VC_HIDSIM_SOCKET", None)
    if path is not None:
        env["VC_HIDSIM_SOCKET"] = path
    return env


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
        ("doc td1", b"", b""),  # no reader here: a hint, nothing sent
        ("unplug", b"", b""),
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
            self.assertIn("doc td1, doc td2      an identity card", out)
            self.assertIn("unplug, plug          the document reader", out)
            self.assertEqual(out.count("no document reader here: start the simulator with --reader-socket"), 2)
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


class Typing:
    """A tool that takes typed commands; its output lines are collected as they come."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([sys.executable, "-u"] + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.lines = []
        self._cv = threading.Condition()
        self._pump = threading.Thread(target=self._read, daemon=True)
        self._pump.start()

    def _read(self):
        for raw in iter(self.proc.stdout.readline, b""):
            with self._cv:
                self.lines.append(raw.decode("utf-8", "replace").rstrip("\n"))
                self._cv.notify_all()

    def type(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def wait_line(self, text, timeout=20, count=1):
        """Waits until count lines have held text."""
        deadline = time.monotonic() + timeout
        with self._cv:
            while sum(text in l for l in self.lines) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("no line with %r; so far:\n%s" % (text, "\n".join(self.lines)))
                self._cv.wait(left)

    def close(self):
        if self.proc.poll() is None:
            try:
                self.type("quit")
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self._pump.join(timeout=5)
        self.proc.stdin.close()
        self.proc.stdout.close()


def check_digit(text):
    """The MRZ check digit of a field (weights 7, 3, 1; A=10 ... Z=35; < = 0)."""
    values = [int(c) if c.isdigit() else (ord(c) - 55 if c.isalpha() else 0) for c in text]
    return str(sum(v * (7, 3, 1)[i % 3] for i, v in enumerate(values)) % 10)


# Where the check digits of each layout stand: (lines joined, [(field slices, digit position)]).
# TD1: the number on line 1; birth, expiry and the composite (lines 1 and 2) on line 2.
# TD2, TD3: number, birth, expiry (TD3: personal number) and composite on line 2.
CHECKS = {
    "td1": [((slice(5, 14),), 14), ((slice(30, 36),), 36), ((slice(38, 44),), 44),
            ((slice(5, 30), slice(30, 37), slice(38, 45), slice(48, 59)), 59)],
    "td2": [((slice(36, 45),), 45), ((slice(49, 55),), 55), ((slice(57, 63),), 63),
            ((slice(36, 46), slice(49, 56), slice(57, 71)), 71)],
    "td3": [((slice(44, 53),), 53), ((slice(57, 63),), 63), ((slice(65, 71),), 71), ((slice(72, 86),), 86),
            ((slice(44, 54), slice(57, 64), slice(65, 87)), 87)],
}
LAYOUTS = {"td1": (3, 30), "td2": (2, 36), "td3": (2, 44)}


@unittest.skipIf(harness.WINE, WINE_REASON)
class SimulatedReader(unittest.TestCase):
    """The simulator's document reader as the simulated HID library sees it: the answers to
    enumerate and open, the reports of each document, unplugging and plugging in."""

    def setUp(self):
        self.workdir = harness.Workdir()
        self.path = os.path.join(self.workdir.path, "reader.sock")
        links = [os.path.join(self.workdir.path, n) for n in ("scanner", "thermometer")]
        self.sim = Typing(SIMULATOR, "--scanner-link", links[0], "--thermometer-link", links[1],
                          "--reader-socket", self.path)
        self.sim.wait_line("(VC_HIDSIM_SOCKET)")
        self.conns = []
        self.opened = 0

    def tearDown(self):
        for conn in self.conns:
            conn.close()
        self.sim.close()
        self.assertFalse(os.path.lexists(self.path), "socket left behind")
        self.workdir.cleanup()

    def ask(self, request):
        """Asks as the library does; returns the answer and the connection."""
        conn = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self.conns.append(conn)
        conn.settimeout(10)
        conn.connect(self.path)
        conn.send(request)
        return conn.recv(16), conn

    def open_device(self):
        answer, conn = self.ask(b"O")
        self.assertEqual(answer, b"1")
        conn.send(b"\x20\x00")  # the opening report, without report ID 0
        conn.send(b"\x30\x00")
        self.opened += 1
        self.sim.wait_line("reader opened by the service (opening report 20 00)", count=self.opened)
        self.sim.wait_line("reader: keep-alive reports arrive", count=self.opened)
        return conn

    def reports_until(self, conn, marker):
        """The reports that arrive up to and including the one-line document `marker`."""
        reports = []
        ending = FS_STX + marker + CR_ETX_GS
        while not (reports and reports[-1][2:2 + reports[-1][1]] == ending):
            report = conn.recv(4096)
            self.assertTrue(report, "the reader closed the connection")
            reports.append(report)
        return reports[:-1]

    def assert_framed(self, reports, lines):
        """The reports carry exactly this document, framed as the reader does."""
        payloads = b""
        for i, report in enumerate(reports):
            self.assertEqual(len(report), 32)
            self.assertEqual(report[0], 0)
            length = report[1]
            self.assertTrue(1 <= length <= 30, report)
            self.assertEqual(report[2 + length:], bytes(30 - length), "padding")
            payload = report[2:2 + length]
            # the start and the end of a document each lie inside one report
            self.assertEqual(FS_STX in payload, i == 0)
            self.assertEqual(payload.endswith(CR_ETX_GS), i == len(reports) - 1)
            payloads += payload
        self.assertEqual(payloads, FS_STX + b"\r".join(l.encode() for l in lines) + CR_ETX_GS)

    def test_samples_have_valid_check_digits(self):
        for name, (_, lines) in sorted(simulator.DOCUMENTS.items()):
            with self.subTest(name):
                count, width = LAYOUTS[name]
                self.assertEqual([len(l) for l in lines], [width] * count)
                text = "".join(lines)
                for fields, position in CHECKS[name]:
                    self.assertEqual(check_digit("".join(text[f] for f in fields)), text[position],
                                     "check digit at %d of %s" % (position, name))

    def test_documents_arrive_as_input_reports(self):
        one_line = "D1UTOAB1234567<<<<<<<<<<<<<<<<"
        cases = [  # typed, lines sent (None: nothing)
            ("doc", simulator.DOCUMENTS["td3"][1]),
            ("doc td1", simulator.DOCUMENTS["td1"][1]),
            ("doc TD2", simulator.DOCUMENTS["td2"][1]),
            ("doc td3", simulator.DOCUMENTS["td3"][1]),
            ("doc " + one_line, (one_line,)),
            ("doc I<UTO 123<", ("I<UTO", "123<")),
            ("doc td4", None),
            ("doc lower<case", None),
            ("doc " + "A" * 45, None),
        ]
        answer, _ = self.ask(b"E")
        self.assertEqual(answer, b"1")
        conn = self.open_device()
        for i, (typed, lines) in enumerate(cases):
            with self.subTest(typed):
                marker = "M%d" % i
                self.sim.type(typed)
                self.sim.type("doc " + marker)
                reports = self.reports_until(conn, marker.encode())
                if lines is None:
                    self.assertEqual(reports, [])
                else:
                    self.assertGreater(len(reports), 1 if sum(map(len, lines)) > 25 else 0)
                    self.assert_framed(reports, lines)
        self.sim.wait_line("a document is: doc [td1|td2|td3]")

    def test_unplug_ends_the_device_and_plug_brings_it_back(self):
        conn = self.open_device()
        self.sim.type("unplug")
        self.assertEqual(conn.recv(64), b"", "the open device must end")
        self.assertEqual(self.ask(b"E")[0], b"0")
        self.assertEqual(self.ask(b"O")[0], b"0")
        self.sim.type("doc")
        self.sim.wait_line("the reader is unplugged; type 'plug' first")
        self.sim.type("plug")
        self.sim.wait_line("reader plugged in")
        self.assertEqual(self.ask(b"E")[0], b"1")
        conn = self.open_device()
        self.sim.type("doc td2")
        self.sim.type("doc END")
        self.assert_framed(self.reports_until(conn, b"END"), simulator.DOCUMENTS["td2"][1])

    def test_a_document_waits_for_the_service_to_open_the_reader(self):
        self.sim.type("doc")
        self.sim.wait_line("the service has not opened the reader")


@unittest.skipIf(harness.WINE, WINE_REASON)
class QuickStart(unittest.TestCase):
    """The demo's valid code, invalid code, measurement and passport go through the quick
    start's build of the service."""

    def setUp(self):
        self.workdir = harness.Workdir()

    def tearDown(self):
        self.workdir.cleanup()

    def test_demo_reaches_the_receiver(self):
        rec, port, _ = start_receiver(self.workdir)
        scanner = os.path.join(self.workdir.path, "scanner")
        thermometer = os.path.join(self.workdir.path, "thermometer")
        reader = os.path.join(self.workdir.path, "reader.sock")
        with rec, python_tool(SIMULATOR, "--scanner-link", scanner, "--thermometer-link", thermometer,
                              "--reader-socket", reader, "--demo", "--no-stdin", "--delay", "0.3") as sim:
            sim.wait_line("(VC_HIDSIM_SOCKET)", stream="out")
            cfg = self.workdir.write("config.ini", service_config(port, scanner, thermometer, desko=True))
            with harness.Running(QUICKSTART_SERVICE, "-config", cfg, env=with_socket(reader)) as svc:
                rec.wait_for(lambda ls: any(DEMO_DOCUMENT_LINE.match(l) for l in ls), stream="out")
                out = rec.out
                # the reader may be opened before or after the first health report is built
                self.assertTrue(any(HEALTH_LINE.match(l.replace("reader OK", "reader UNKNOWN")) for l in out),
                                "\n".join(out))
                self.assertTrue(any(DEMO_CODE_LINE.match(l) for l in out), "\n".join(out))
                self.assertTrue(any(DEMO_TEMP_LINE.match(l) for l in out), "\n".join(out))
                self.assertFalse(any("NOT-A-PASS-42" in l for l in out), "the invalid code was posted")
                err = svc.wait_for(lambda ls: any(INVALID_WARNING.match(l) for l in ls))
                self.assertEqual(harness.messages(err).count("I: Serial port opened."), 2, "\n".join(err))
                self.assertEqual(harness.messages(err).count("I: Reader connected"), 1, "\n".join(err))
                self.assertFalse([l for l in err if l.startswith("E: ")], "\n".join(err))
                self.assertEqual(svc.wait_line("ReadOK", stream="out"), ["ReadOK AB1234567"])
                svc.interrupt()
                self.assertEqual(svc.wait(), 0)
            sim.wait_line("demo done", stream="out")


class StandInReader:
    """A stand-in for the simulator's reader socket, driven report by report by the test: it
    answers "1" to enumerate and open while plugged is set, and hands each opened connection over."""

    def __init__(self, path):
        self.plugged = True
        self.opened = []
        self._cv = threading.Condition()
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        self._listener.bind(path)
        self._listener.listen(4)
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            conn.settimeout(20)
            request = conn.recv(16)
            answer = b"1" if self.plugged else b"0"
            conn.send(answer)
            if request == b"O" and answer == b"1":
                with self._cv:
                    self.opened.append(conn)
                    self._cv.notify_all()
            else:
                conn.close()

    def device(self, timeout=20):
        """The first connection the service opened."""
        with self._cv:
            if not self._cv.wait_for(lambda: self.opened, timeout):
                raise AssertionError("the service did not open the reader")
            return self.opened[0]

    def close(self):
        self._listener.shutdown(socket.SHUT_RDWR)
        self._listener.close()
        self._thread.join(timeout=5)
        for conn in self.opened:
            conn.close()


def statuses(requests):
    """The reader statuses of the health reports among the requests, in order."""
    return [json.loads(r.body)["status"] for r in requests if "healthcheck=true" in r.target]


@unittest.skipIf(harness.WINE, WINE_REASON)
class SimulatedHidLibrary(unittest.TestCase):
    """The quick start's build of the service with its HID library served by a stand-in: the
    service's own code from the HID layer up, fed report by report."""

    def setUp(self):
        self.workdir = harness.Workdir()
        self.path = os.path.join(self.workdir.path, "reader.sock")

    def tearDown(self):
        self.workdir.cleanup()

    def config(self, rec, client):
        return self.workdir.write("config.ini", "[global]\nserverURL = %s\nclientID = %s\n[desko]\nenabled = true\n"
                                  % (rec.http_url, client))

    def test_reports_in_and_out_and_the_reader_lost(self):
        client = "ok-hidsim"
        line = b"D1UTOAB1234567<<<<<<<<<<<<<<<<"
        with Recorder() as rec:
            stand_in = StandInReader(self.path)
            self.addCleanup(stand_in.close)
            with harness.Running(QUICKSTART_SERVICE, "-config", self.config(rec, client),
                                 env=with_socket(self.path)) as svc:
                conn = stand_in.device()
                # output reports arrive as the device receives them: without report ID 0
                self.assertEqual(conn.recv(64), b"\x20\x00", "opening report")
                self.assertEqual(conn.recv(64), b"\x30\x00", "keep-alive report")
                # A message longer than a report: the service takes its first 32 bytes only, so the
                # documents in the rest never arrive.
                conn.send(bytes((0, 30)) + FS_STX + line[:28] + (FS_STX + b"XX" + CR_ETX_GS) * 40)
                conn.send(bytes((0, 5)) + line[28:] + CR_ETX_GS + bytes(25))
                self.assertEqual(svc.wait_line("ReadOK", stream="out"), ["ReadOK AB1234567"])
                docs = rec.wait_requests(client, 2)
                while not any(b'"number"' in r.body for r in docs):
                    docs = rec.wait_requests(client, len(docs) + 1)
                document = [json.loads(r.body) for r in docs if b'"number"' in r.body]
                self.assertEqual([(d["type"], d["subtype"], d["country"], d["number"]) for d in document],
                                 [("D", "1", "UTO", "AB1234567")])

                stand_in.plugged = False
                conn.shutdown(socket.SHUT_RDWR)  # unplugged: the read fails
                svc.wait_line("Find DESKO reader: no supported DESKO device found")
                msgs = harness.messages(svc.err)
                self.assertLess(msgs.index("I: Reader connected"), msgs.index("I: Reader disconnected"))
                got = rec.wait_requests(client, len(docs) + 1)
                # (an "OK" report goes out only when the reader is opened after the first report)
                self.assertEqual(statuses(got)[-1], "ERROR")
                self.assertEqual(svc.out, ["ReadOK AB1234567"])
                svc.interrupt()
                self.assertEqual(svc.wait(), 0)

    def test_without_the_socket_variable_no_reader_is_attached(self):
        with Recorder() as rec:
            with harness.Running(QUICKSTART_SERVICE, "-config", self.config(rec, "ok-hidsim-none"),
                                 env=with_socket(None)) as svc:
                svc.wait_line("Find DESKO reader:")
                hint = [l for l in svc.err if l.startswith("hidsim: ")]
                self.assertEqual(len(hint), 1, "\n".join(svc.err))
                self.assertIn("VC_HIDSIM_SOCKET is not set", hint[0])
                self.assertIn("scripts/run.sh", hint[0])
                self.assertIn("E: Find DESKO reader: no supported DESKO device found", harness.messages(svc.err))
                svc.interrupt()
                self.assertEqual(svc.wait(), 0)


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

    def mark(self):
        """Where what comes next begins, for wait(after=...)."""
        return len(self.text)

    def wait(self, pattern, timeout=30, after=0):
        """Waits until the pattern shows (after the mark, when given)."""
        rx = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while not rx.search(self.text, after):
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
    """scripts/run.sh with the built service: on a terminal, without one, against another
    server, and stopped."""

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
        for link in ("scanner", "thermometer", "reader.sock"):
            self.assertFalse(os.path.lexists(os.path.join(self.state, link)), link + " left behind")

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
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  document     AB1234567  EXAMPLEFAMILYNAME")  # the demo's
            mark = screen.mark()
            os.write(master, b"doc td1\n")
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  document     XA1234567  SAMPLE TEST CASE  "
                        r"\(I NLD, born 85-06-15, expires 30-01-01\)  client=quickstart", after=mark)
            os.write(master, b"doc td2\n")
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  document     AB1234567  SAMPLE TEST CASE  "
                        r"\(I UTO, born 85-06-15, expires 30-01-01\)  client=quickstart", after=mark)
            screen.wait(r"service   \| ReadOK XA1234567$", after=mark)
            # Unplugging and plugging in the reader: a health report at once each time.
            mark = screen.mark()
            os.write(master, b"unplug\n")
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  health       reader ERROR  version 1\.0\.1", after=mark)
            screen.wait(r"service   \| I: \d\d:\d\d:\d\d Reader disconnected", after=mark)
            mark = screen.mark()
            os.write(master, b"plug\n")
            screen.wait(r"service   \| I: \d\d:\d\d:\d\d Reader connected", after=mark)
            screen.wait(r"receiver  \| \d\d:\d\d:\d\d  health       reader OK  version 1\.0\.1", after=mark)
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
        self.assertRegex(out, r"(?m)^receiver  \| \d\d:\d\d:\d\d  health       reader (UNKNOWN|OK)  ")
        self.assertRegex(out, r"(?m)^receiver  \| " + DEMO_DOCUMENT_LINE.pattern[1:])
        self.assertRegex(out, r"(?m)^service   \| ReadOK AB1234567$")
        with open(os.path.join(self.state, "config.ini")) as f:
            config = f.read()
        self.assertIn("port = `%s/scanner`" % self.state, config)
        self.assertIn("[desko]\nenabled = true\n", config)
        self.assertIn("checkCertificate = true\n", config)
        self.assert_all_stopped()

    def run_against(self, server, *options):
        """Runs the script without a terminal against a server of the test's own."""
        return harness.run(RUN_SH, "--bin", harness.BIN_DIR, "--state", self.state, "--server", server,
                           *options, "--duration", "90", timeout=150)

    def config(self):
        with open(os.path.join(self.state, "config.ini")) as f:
            return f.read()

    def test_against_your_own_server(self):
        # The integrator's server: a receiver of the test's own on a port of its own.
        server, port, _ = start_receiver(self.workdir)
        with server:
            code, out, err = self.run_against("http://127.0.0.1:%d" % port, "--client-id", "desk;7")
            self.assertEqual(code, 0, out + err)
            self.assertIn("run.sh: demo complete: every report went to http://127.0.0.1:%d without an error" % port,
                          out)
            self.assertNotIn("receiver  |", out)  # the script started no receiver of its own
            kinds = ("health", "code", "temperature", "document")
            lines = server.wait_for(lambda ls: all(any(re.match(r"\d\d:\d\d:\d\d  %s " % k, l) for l in ls)
                                                   for k in kinds), stream="out")
            for kind in kinds:
                with self.subTest(kind):
                    self.assertTrue([l for l in lines if re.match(r"\d\d:\d\d:\d\d  %s .*  client=desk;7$" % kind, l)],
                                    "\n".join(lines))
        config = self.config()
        self.assertIn("serverURL = `http://127.0.0.1:%d`\nclientID = `desk;7`\ncheckCertificate = true\n" % port,
                      config)
        self.assert_all_stopped()

    def test_the_servers_certificate_is_verified_unless_insecure(self):
        with Recorder() as rec:  # HTTPS with a throwaway self-signed certificate
            code, out, err = self.run_against(rec.https_url, "--client-id", "ok-qs-verified")
            self.assertEqual(code, 1, out + err)
            self.assertIn("run.sh: the service logged errors while posting to %s:" % rec.https_url, err)
            self.assertIn("needs --insecure", err)
            self.assertEqual(rec.requests("ok-qs-verified"), [])
            self.assert_all_stopped()

            code, out, err = self.run_against(rec.https_url, "--client-id", "ok-qs-insecure", "--insecure")
            self.assertEqual(code, 0, out + err)
            got = rec.requests("ok-qs-insecure")
            self.assertTrue(statuses(got), "no health report")
            bodies = [json.loads(r.body) for r in got if "healthcheck=true" not in r.target]
            self.assertIn({"data": "XP0123456789"}, bodies)
            self.assertIn("24.50", [b.get("tempAmbience") for b in bodies])
            self.assertIn("AB1234567", [b.get("number") for b in bodies])
        self.assertIn("checkCertificate = false\n", self.config())
        self.assert_all_stopped()

    def test_options_that_cannot_work_are_refused(self):
        cases = [  # options, message
            (["--server", "ftp://example.org"], "--server needs an http:// or https:// URL"),
            (["--server", "127.0.0.1:8080"], "--server needs an http:// or https:// URL"),
            (["--insecure"], "--insecure goes with --server https://"),
            (["--server", "http://127.0.0.1:1", "--insecure"], "--insecure goes with --server https://"),
            (["--client-id", "a`b"], "--client-id must not contain a back-quote"),
            (["--client-id", "a%(serverURL)s"], "--client-id must not contain"),
            (["--server", "http://host/`x`"], "--server must not contain"),
        ]
        for options, message in cases:
            with self.subTest(options):
                code, out, err = harness.run(RUN_SH, "--bin", harness.BIN_DIR, "--state", self.state, *options)
                self.assertEqual(code, 2, out + err)
                self.assertIn(message, err)
                self.assertFalse(os.path.exists(self.state), "the script went on")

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
