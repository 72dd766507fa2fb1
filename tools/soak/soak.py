#!/usr/bin/env python3
"""Soak and fault run of the service program (standard library only).

Runs the built service in terminal mode with a code scanner and a thermometer on
pseudo-terminals, posting to the local recording server through a fault front: a small HTTP
relay on 127.0.0.1 that passes every request on to the recording server while the server is
"up", and otherwise plays one fault:

  refuse     nothing listens on the port (connection refused)
  hang       accepts and reads the request, never answers
  reset      sends half an answer header, then resets the connection
  badtls     redirects to the recorder's HTTPS side, whose certificate is self-signed
  redirect   redirects to one URL, for ever (the client repeats its POST at every hop: the
             first request counts as the message's arrival, its repetitions do not)
  huge       answers 200 with a body of 1 GiB (sent as long as the client reads)

Phases:
  load       codes and measurements at a steady rate with bursts, server up: every one must
             arrive exactly once (checked at the front and in the recorder's record)
  faults     each fault in turn: codes and measurements one at a time; each failure must be
             logged within about 5 s; after the fault one code and one measurement must get
             through at once
  replug     unplug/replug cycles of the thermometer; a measurement after every tenth
Throughout: the service must keep running; after warm-up its resident memory may grow by less
than 1 MB and its open file descriptors not at all.

With --wine the service is a Windows build run under Wine (tests/wine-run.sh, the prefix of
VC_WINEPREFIX; the serial test build valdorin-client-service-winetimeouts.exe, whose reads end
after a short silence as Wine needs): its ports are COM ports that the prefix maps to the
pseudo-terminals, and what is watched is what Windows counts for the process, read from inside
Wine by vc-test-procstat.exe (tests/soak/): its private bytes instead of the resident memory,
its handles instead of the descriptors. Under Wine the "badtls" and "reset" faults are left out
(Wine's TLS accepts the self-signed certificate; Wine reports the reset as the end of the
stream); the reasons are printed.

  soak.py [--short] [--codes N] [--measurements N] [--replug N] [--fault-count N]
          [--service PATH] [--report FILE] [--wine --procstat PATH]

--short is the CI variant (2,000 codes, 2,000 measurements, each fault once, 20 replugs; under
Wine 200 codes, 200 measurements and 10 replugs).
Exit code 0 when every check held; the summary goes to standard output (and --report).
"""
import argparse
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_SERVICE = os.path.join(ROOT, "build", "linux", "bin", "valdorin-client-service")
RECORDER = os.path.join(ROOT, "tests", "integration", "recorder.py")
sys.path.insert(0, os.path.join(ROOT, "tools", "simulator"))
from ptyport import PtyPort  # noqa: E402  (the serial devices on pseudo-terminals)

FAULTS = ["refuse", "hang", "reset", "badtls", "redirect", "huge"]
# What the failure logged under each fault must say (the HTTP client's own text).
FAULT_TEXT = {
    "refuse": re.compile(r"Failed to connect .*(refused|Couldn't connect)"),
    "hang": re.compile(r"timed out after 5\d\d\d milliseconds"),
    "reset": re.compile(r"Recv failure: Connection (reset by peer|was reset)"),
    "badtls": re.compile(r"SSL certificate problem"),
    "redirect": re.compile(r"Maximum \(10\) redirects followed"),
}
SENDER_LIMIT = 6.5   # seconds: the 5 s time-out of a POST plus scheduling slack
ARRIVAL_LIMIT = 10.0  # seconds an item may take to arrive with the server up
RSS_LIMIT_KB = 1024
WINE_RUN = os.path.join(ROOT, "tests", "wine-run.sh")


def log(msg):
    print("[%7.1fs] %s" % (time.monotonic() - START, msg), flush=True)


START = time.monotonic()


# ---------------------------------------------------------------------------------------------
# The recording server (tests/integration/recorder.py, as a process)

class RecorderProcess:
    def __init__(self):
        self.state = tempfile.mkdtemp(prefix="vc-soak-rec-")
        out = subprocess.run([sys.executable, RECORDER, "serve", "--state", self.state, "--daemon",
                              "--idle-exit", "600"],
                             check=True, stdout=subprocess.PIPE, text=True).stdout
        words = dict(w.split("=", 1) for w in out.split())
        self.http_port = int(words["http"])
        self.https_port = int(words["https"])

    def recorded(self, tag):
        """The requests kept for tag: list of raw request bytes."""
        url = "http://127.0.0.1:%d/__recorded?clientId=%s" % (self.http_port, tag)
        with urllib.request.urlopen(url, timeout=120) as r:
            data = r.read()
        out, at = [], 0
        while at < len(data):
            nl = data.index(b"\n", at)
            scheme, length = data[at:nl].split()[:2]
            at = nl + 1 + int(length)
            out.append(data[nl + 1:at])
        return out

    def stop(self):
        subprocess.run([sys.executable, RECORDER, "stop", "--state", self.state], check=False)


# ---------------------------------------------------------------------------------------------
# The fault front

def read_request(conn):
    """Reads one request (head and Content-Length body); returns (head, body) or None."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
        if len(data) > 1 << 20:
            return None
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.I)
    length = int(m.group(1)) if m else 0
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        body += chunk
    return head, body


def read_answer(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    m = re.search(rb"\r\ncontent-length:\s*(\d+)", head, re.I)
    length = int(m.group(1)) if m else 0
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


# What the front adds to the URL it redirects to, so that the repetitions of a redirected POST
# are told from new messages.
REDIRECT_MARK = "&redirected=1"


class Front:
    def __init__(self, recorder, on_request):
        self.recorder = recorder
        self.on_request = on_request
        self.mode = "up"
        self.port = 0
        self.stopping = threading.Event()
        self.listener = None
        self.accept_thread = None
        self.errors = []
        self._listen()

    def _listen(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", self.port))
        s.listen(128)
        self.port = s.getsockname()[1]
        self.listener = s
        self.accept_thread = threading.Thread(target=self._accept, args=(s,), daemon=True)
        self.accept_thread.start()

    def _accept(self, s):
        while True:
            try:
                conn, _ = s.accept()
            except OSError:
                return
            threading.Thread(target=self._handle, args=(conn,), daemon=True).start()

    def set_mode(self, mode):
        if mode == "refuse" and self.mode != "refuse":
            # shutdown stops the listening and wakes the blocked accept; close alone would not
            self.listener.shutdown(socket.SHUT_RDWR)
            self.listener.close()
            self.accept_thread.join(5)
        if mode != "refuse" and self.mode == "refuse":
            self._listen()
        self.mode = mode

    def _handle(self, conn):
        try:
            conn.settimeout(30)
            got = read_request(conn)
            if got is None:
                return
            head, body = got
            mode = self.mode
            target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
            repeated = target.endswith(REDIRECT_MARK)
            if not repeated:
                self.on_request(target, body, mode)
            if mode == "up":
                up = socket.create_connection(("127.0.0.1", self.recorder.http_port), timeout=30)
                try:
                    up.sendall(head + b"\r\n\r\n" + body)
                    answer = read_answer(up)
                finally:
                    up.close()
                conn.sendall(answer)
            elif mode == "hang":
                conn.settimeout(0.5)
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline and not self.stopping.is_set():
                    try:
                        if not conn.recv(4096):
                            break
                    except socket.timeout:
                        continue
            elif mode == "reset":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/js")
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            elif mode == "badtls":
                loc = "https://127.0.0.1:%d/redirected%s" % (self.recorder.https_port,
                                                             target[target.find("?"):])
                conn.sendall(("HTTP/1.1 307 Temporary Redirect\r\nLocation: %s\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n"
                              % loc).encode())
            elif mode == "redirect":
                conn.sendall(("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\n"
                              "Connection: close\r\n\r\n"
                              % (target if repeated else target + REDIRECT_MARK)).encode())
            elif mode == "huge":
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Content-Length: 1073741824\r\n\r\n")
                block = b"[" * 65536
                conn.settimeout(10)
                for _ in range(1073741824 // len(block)):
                    conn.sendall(block)
        except OSError:
            pass  # the client gave up or was reset: expected in the fault modes
        except Exception as e:  # a fault of the front itself: reported at the end
            self.errors.append(repr(e))
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def stop(self):
        self.stopping.set()
        if self.listener and self.mode != "refuse":
            self.listener.shutdown(socket.SHUT_RDWR)
            self.listener.close()


# ---------------------------------------------------------------------------------------------
# The service

LINE = re.compile(r"^([IWE]): \d\d:\d\d:\d\d (.*)$")


class Service:
    def __init__(self, path, config_path, wine=None):
        """wine: None, or (wine-run.sh, vc-test-procstat.exe) to run a Windows build under Wine."""
        self.wine = wine
        if wine:
            command = [wine[0], path, "-config", "Z:" + os.path.abspath(config_path).replace("/", "\\")]
        else:
            command = [path, "-config", config_path]
        self.image = os.path.basename(path)
        self.proc = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []   # (monotonic time, level, message)
        self.cv = threading.Condition()
        self.stdout_lines = 0
        threading.Thread(target=self._pump_err, daemon=True).start()
        threading.Thread(target=self._pump_out, daemon=True).start()

    def _pump_err(self):
        for raw in iter(self.proc.stderr.readline, b""):
            text = raw.decode("utf-8", "replace").rstrip("\r\n")
            m = LINE.match(text)
            entry = (time.monotonic(), m.group(1), m.group(2)) if m else (time.monotonic(), "?", text)
            with self.cv:
                self.lines.append(entry)
                self.cv.notify_all()
        with self.cv:
            self.cv.notify_all()

    def _pump_out(self):
        for _ in iter(self.proc.stdout.readline, b""):
            self.stdout_lines += 1

    def wait_lines(self, predicate, since, timeout):
        """Waits until predicate(lines[since:]) holds; returns those lines or None."""
        deadline = time.monotonic() + timeout
        with self.cv:
            while True:
                got = self.lines[since:]
                if predicate(got):
                    return got
                left = deadline - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self.cv.wait(min(left, 0.5))

    def count(self):
        with self.cv:
            return len(self.lines)

    def alive(self):
        return self.proc.poll() is None

    def windows_counts(self):
        """What Windows counts for the process, read by vc-test-procstat.exe under the same Wine
        server: a dict of pid, handles, threads, private_kb, working_set_kb (and where each came from)."""
        out = subprocess.run([self.wine[0], self.wine[1], self.image], stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("vc-test-procstat failed: %s" % out.stderr.decode("utf-8", "replace").strip())
        words = dict(w.split("=", 1) for w in out.stdout.decode().split())
        return {k: (int(v) if v.isdigit() else v) for k, v in words.items()}

    def resources(self):
        """(memory kB, open handles or descriptors, threads): on Linux resident memory, file
        descriptors and tasks from /proc; under Wine private bytes, handles and threads."""
        if self.wine:
            c = self.windows_counts()
            return c["private_kb"], c["handles"], c["threads"]
        return self.rss_kb(), self.fds(), self.threads()

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def fds(self):
        return len(os.listdir("/proc/%d/fd" % self.proc.pid))

    def threads(self):
        return len(os.listdir("/proc/%d/task" % self.proc.pid))

    def stop(self):
        """Ends the program with Ctrl+C (SIGINT; under Wine the wine process passes it on as
        Ctrl+C). Returns its exit code, or None when it had to be killed."""
        if self.proc.poll() is None:
            self.proc.send_signal(2)
            try:
                return self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait(10)
                return None
        return self.proc.returncode


# ---------------------------------------------------------------------------------------------
# The run

class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.failures = []
        self.facts = {}
        self.tag = "ok-soak%d" % os.getpid()
        self.lock = threading.Lock()
        self.arrived_codes = {}      # code -> count
        self.arrived_temps = {}      # object value -> count
        self.arrival_cv = threading.Condition(self.lock)
        self.health_reports = 0
        self.samples = []            # (phase, rss kB, fds, threads)
        self.fault_numbers = 900_000_000, 900_000  # codes and measurements sent under faults
        self.mem_name, self.handle_name = ("private", "handles") if args.wine else ("RSS", "fds")
        # the time a measurement of a burst may add (a post through Wine takes up to ~0.2 s)
        self.burst_item_s = 0.3 if args.wine else 0.05
        self.wine_prefix = os.environ.get("VC_WINEPREFIX", os.path.join(ROOT, "build", "windows", "wineprefix"))
        self.faults = list(FAULTS)
        if args.wine:
            self.faults.remove("badtls")
            log("fault badtls skipped: Wine's TLS accepts the recorder's self-signed certificate "
                "with verification on, so the failure cannot happen under Wine")
            self.faults.remove("reset")
            log("fault reset skipped: Wine's sockets report the peer's reset after half an answer "
                "header as the end of the stream, not as the reset Windows reports, and libcurl "
                "takes an answer that ends after its status line as complete")

    # -- bookkeeping ---------------------------------------------------------------------------
    def fail(self, what):
        log("FAIL: " + what)
        self.failures.append(what)

    def on_request(self, target, body, mode):
        with self.arrival_cv:
            if "healthcheck=true" in target:
                self.health_reports += 1
            else:
                try:
                    doc = json.loads(body)
                except ValueError:
                    doc = {}
                if "data" in doc:
                    self.arrived_codes[doc["data"]] = self.arrived_codes.get(doc["data"], 0) + 1
                elif "tempObject" in doc:
                    key = doc["tempObject"]
                    self.arrived_temps[key] = self.arrived_temps.get(key, 0) + 1
            self.arrival_cv.notify_all()

    def wait_arrival(self, table, key, timeout):
        deadline = time.monotonic() + timeout
        with self.arrival_cv:
            while table.get(key, 0) == 0:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self.arrival_cv.wait(left)
            return True

    def sample(self, phase):
        s = (phase,) + tuple(self.svc.resources())
        self.samples.append(s)
        return s

    # -- items ---------------------------------------------------------------------------------
    @staticmethod
    def code(n):
        return "XPSOAK%07d" % n

    @staticmethod
    def object_value(n):
        return "%d.%02d" % (n // 100, n % 100)

    @staticmethod
    def measurement(n):
        return ("T Ambience = 24.5\r\nT Object = %s\r\nT body = 36.6 ambience compensate\r\n"
                "T body = 36.7,\r\ncfg.mode\r\n" % Soak.object_value(n)).encode()

    # -- set-up --------------------------------------------------------------------------------
    def start(self):
        self.workdir = tempfile.mkdtemp(prefix="vc-soak-")
        self.rec = RecorderProcess()
        self.front = Front(self.rec, self.on_request)
        prefix = self.wine_prefix if self.args.wine else None
        if prefix:  # the prefix (and its dosdevices) exists, its server and services run
            subprocess.run([WINE_RUN, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600,
                           env=dict(os.environ, VC_WINEPREFIX=prefix))
        if prefix:  # COM port names the prefix maps to the pseudo-terminals, from COM230 up
            try:
                self.scanner, self.thermometer = (PtyPort.claim_com(prefix, range(230, 256)) for _ in range(2))
            except FileExistsError as e:
                raise SystemExit(str(e))
        else:
            self.scanner = PtyPort(os.path.join(self.workdir, "scanner")).plug()
            self.thermometer = PtyPort(os.path.join(self.workdir, "thermometer")).plug()
        cfg = os.path.join(self.workdir, "config.ini")
        with open(cfg, "w") as f:
            f.write("[global]\nserverURL = http://127.0.0.1:%d\nclientID = %s\ncheckCertificate = true\n"
                    "[desko]\nenabled = false\n[codeReader]\nenabled = true\nport = %s\n"
                    "[irtemp]\nenabled = true\nport = %s\n"
                    % (self.front.port, self.tag, self.scanner.name, self.thermometer.name))
        wine = (WINE_RUN, self.args.procstat) if self.args.wine else None
        self.svc = Service(self.args.service, cfg, wine)
        got = self.svc.wait_lines(lambda ls: sum(1 for l in ls if l[2] == "Serial port opened.") >= 2, 0,
                                  120 if self.args.wine else 20)
        if got is None:
            raise SystemExit("the service did not open both ports:\n%s" % self.dump_log())
        with self.arrival_cv:
            self.arrival_cv.wait_for(lambda: self.health_reports >= 1, 20)
        log("service pid %d up; front on port %d, recorder http %d https %d"
            % (self.svc.proc.pid, self.front.port, self.rec.http_port, self.rec.https_port))

    def dump_log(self, last=40):
        return "\n".join("%s: %s" % (l[1], l[2]) for l in self.svc.lines[-last:])

    # -- the load phase ------------------------------------------------------------------------
    def drive_codes(self, first, count, stats):
        """Codes one at a time (the scanner sends one code per scan), at a steady rate with
        bursts of back-to-back scans."""
        n, end = first, first + count
        while n < end and not self.failures:
            burst = self.rng.random() < 0.2
            run = self.rng.randint(20, 200) if burst else self.rng.randint(5, 50)
            for _ in range(min(run, end - n)):
                code = self.code(n)
                t0 = time.monotonic()
                self.scanner.send(code.encode() + b"\r")
                if not self.wait_arrival(self.arrived_codes, code, ARRIVAL_LIMIT):
                    self.fail("code %s did not arrive within %.0f s" % (code, ARRIVAL_LIMIT))
                    return
                stats.append(time.monotonic() - t0)
                n += 1
                if not burst:
                    time.sleep(self.args.gap)

    def drive_temps(self, first, count, stats):
        """Measurements: steady one at a time, and bursts written in one go (many
        measurements in a single write)."""
        n, end = first, first + count
        while n < end and not self.failures:
            if self.rng.random() < 0.2:
                k = min(self.rng.randint(10, 100), end - n)
                t0 = time.monotonic()
                self.thermometer.send(b"".join(self.measurement(i) for i in range(n, n + k)))
                last = self.object_value(n + k - 1)
                if not self.wait_arrival(self.arrived_temps, last, ARRIVAL_LIMIT + k * self.burst_item_s):
                    self.fail("burst of %d measurements up to %s did not arrive" % (k, last))
                    return
                stats.extend([(time.monotonic() - t0) / k] * k)
                n += k
            else:
                for _ in range(min(self.rng.randint(5, 50), end - n)):
                    t0 = time.monotonic()
                    self.thermometer.send(self.measurement(n))
                    if not self.wait_arrival(self.arrived_temps, self.object_value(n), ARRIVAL_LIMIT):
                        self.fail("measurement %s did not arrive" % self.object_value(n))
                        return
                    stats.append(time.monotonic() - t0)
                    n += 1
                    time.sleep(self.args.gap)

    def load_phase(self, codes, temps, code_from, temp_from, name):
        log("%s: %d codes and %d measurements, server up" % (name, codes, temps))
        cstats, tstats = [], []
        t0 = time.monotonic()
        threads = [threading.Thread(target=self.drive_codes, args=(code_from, codes, cstats)),
                   threading.Thread(target=self.drive_temps, args=(temp_from, temps, tstats))]
        for t in threads:
            t.start()
        while any(t.is_alive() for t in threads):
            for t in threads:
                t.join(10)
            if not self.svc.alive():
                self.fail("the service ended during %s" % name)
                break
            s = self.sample(name)
            log("  %s: codes %d, measurements %d, %s %d kB, %s %d, threads %d"
                % (name, len(cstats), len(tstats), self.mem_name, s[1], self.handle_name, s[2], s[3]))
        took = time.monotonic() - t0
        cstats.sort()
        self.facts[name] = {
            "codes": codes, "measurements": temps, "seconds": round(took, 1),
            "code_median_ms": round(1000 * cstats[len(cstats) // 2], 2) if cstats else None,
            "code_p99_ms": round(1000 * cstats[int(len(cstats) * 0.99)], 2) if cstats else None,
        }
        log("%s done in %.0f s" % (name, took))

    # -- the fault phase -----------------------------------------------------------------------
    def one_failure(self, send, what, fault, expect_arrival):
        """Sends one item under a fault; returns the seconds until its failure was logged (or
        until it arrived, for a fault that answers)."""
        since = self.svc.count()
        t0 = time.monotonic()
        send()
        if expect_arrival:
            if not self.wait_arrival(*expect_arrival, SENDER_LIMIT):
                self.fail("%s under %s: never arrived" % (what, fault))
            # the sender is back once the next item can be read; nothing is logged
            return time.monotonic() - t0
        got = self.svc.wait_lines(lambda ls: any(l[1] == "E" and not l[2].startswith("API call error")
                                                 for l in ls), since, SENDER_LIMIT + 5)
        took = time.monotonic() - t0
        if got is None:
            self.fail("%s under %s: no failure logged within %.1f s" % (what, fault, SENDER_LIMIT + 5))
            return took
        line = next(l for l in got if l[1] == "E" and not l[2].startswith("API call error"))
        took = line[0] - t0
        if took > SENDER_LIMIT:
            self.fail("%s under %s: the sender took %.1f s" % (what, fault, took))
        self.fault_texts.setdefault(fault, set()).add(line[2])
        return took

    def fault_phase(self, per_fault, name):
        self.fault_texts = {}
        results = {}
        n_code, n_temp = self.fault_numbers
        for fault in self.faults:
            log("fault %s: %d codes and %d measurements" % (fault, per_fault, per_fault))
            self.front.set_mode(fault)
            times = []
            since = self.svc.count()
            for _ in range(per_fault):
                code = self.code(n_code)
                n_code += 1
                expect = (self.arrived_codes, code) if fault == "huge" else None
                times.append(self.one_failure(lambda: self.scanner.send(code.encode() + b"\r"),
                                              "code", fault, expect))
                n_temp += 1
                value = self.object_value(n_temp)
                expect = (self.arrived_temps, value) if fault == "huge" else None
                m = self.measurement(n_temp)
                times.append(self.one_failure(lambda: self.thermometer.send(m), "measurement",
                                              fault, expect))
            for text in self.fault_texts.get(fault, []):
                if fault in FAULT_TEXT and not FAULT_TEXT[fault].search(text):
                    self.fail("under %s the failure logged was %r" % (fault, text))
            if fault == "huge":
                errors = [l for l in self.svc.lines[since:] if l[1] == "E"]
                if errors:
                    self.fail("an answer with a huge body was taken as a failure: %s" % errors[:2])
            # The fault ends: the next code and measurement get through at once.
            self.front.set_mode("up")
            code = self.code(n_code)
            n_code += 1
            n_temp += 1
            t0 = time.monotonic()
            self.scanner.send(code.encode() + b"\r")
            self.thermometer.send(self.measurement(n_temp))
            ok = (self.wait_arrival(self.arrived_codes, code, 3) and
                  self.wait_arrival(self.arrived_temps, self.object_value(n_temp), 3))
            if not ok:
                self.fail("after %s the service did not recover at once" % fault)
            if not self.svc.alive():
                self.fail("the service ended under %s" % fault)
                return results
            s = self.sample(name)
            results[fault] = {"items": len(times), "max_s": round(max(times), 2),
                              "recovery_s": round(time.monotonic() - t0, 3),
                              "logged": sorted(self.fault_texts.get(fault, []))[:3]}
            log("  %s: slowest sender %.2f s; recovery %.3f s; logged %s"
                % (fault, max(times), results[fault]["recovery_s"], results[fault]["logged"]))
        self.fault_numbers = n_code, n_temp
        self.facts[name] = results
        return results

    # -- replug --------------------------------------------------------------------------------
    def replug_phase(self, cycles):
        log("replug: %d unplug/replug cycles of the thermometer" % cycles)
        t0 = time.monotonic()
        n_temp = 950_000
        slow = 0
        first_line = self.svc.count()
        for i in range(cycles):
            since = self.svc.count()
            self.thermometer.unplug()
            late = i % 50 == 10  # now and then the port is still away when the service retries
            if late:
                slow += 1
                ok = self.svc.wait_lines(lambda ls: any(l[2].startswith("Open serial port:") for l in ls),
                                         since, 10)
                if ok is None:
                    self.fail("replug %d: no failed open logged" % i)
                    return
            self.thermometer.plug()
            got = self.svc.wait_lines(lambda ls: any(l[2] == "Serial port opened." for l in ls), since,
                                      15 if late else 5)
            if got is None:
                self.fail("replug %d: the port was not opened again\n%s" % (i, self.dump_log(10)))
                return
            if i % 10 == 9:
                n_temp += 1
                self.thermometer.send(self.measurement(n_temp))
                if not self.wait_arrival(self.arrived_temps, self.object_value(n_temp), ARRIVAL_LIMIT):
                    self.fail("replug %d: measurement did not arrive" % i)
                    return
            if i % 100 == 99:
                s = self.sample("replug")
                log("  replug %d: %s %d kB, %s %d, threads %d"
                    % (i + 1, self.mem_name, s[1], self.handle_name, s[2], s[3]))
            if not self.svc.alive():
                self.fail("the service ended during replug %d" % i)
                return
        # Every unplug is logged as a failed read and a close, every replug as an open.
        lines = self.svc.lines[first_line:]
        reads = sum(1 for l in lines if l[1] == "E" and l[2].startswith("Read from serial: "))
        closes = sum(1 for l in lines if l[2] == "Serial port closed.")
        opens = sum(1 for l in lines if l[2] == "Serial port opened.")
        if not (reads == closes == opens == cycles):
            self.fail("replug: %d cycles logged %d failed reads, %d closes, %d opens"
                      % (cycles, reads, closes, opens))
        self.facts["replug"] = {"cycles": cycles, "with_failed_open": slow,
                                "seconds": round(time.monotonic() - t0, 1),
                                "logged_failed_reads": reads}

    # -- checks --------------------------------------------------------------------------------
    def check_exactly_once(self, code_count, temp_count):
        with self.lock:
            codes = dict(self.arrived_codes)
            temps = dict(self.arrived_temps)
        lost = [n for n in range(code_count) if codes.get(self.code(n), 0) == 0]
        dup = [c for c, k in codes.items() if k > 1]
        tlost = [n for n in range(temp_count) if temps.get(self.object_value(n), 0) == 0]
        tdup = [c for c, k in temps.items() if k > 1]
        if lost or dup or tlost or tdup:
            self.fail("at the front: codes lost %d dup %d, measurements lost %d dup %d (e.g. %s %s %s %s)"
                      % (len(lost), len(dup), len(tlost), len(tdup), lost[:3], dup[:3], tlost[:3], tdup[:3]))
        # The recorder's own record: the load phase's items, each exactly once.
        log("fetching the recorder's record")
        kept_codes, kept_temps = {}, {}
        for raw in self.rec.recorded(self.tag):
            body = raw.partition(b"\r\n\r\n")[2]
            try:
                doc = json.loads(body)
            except ValueError:
                continue
            if "data" in doc:
                kept_codes[doc["data"]] = kept_codes.get(doc["data"], 0) + 1
            elif "tempObject" in doc:
                kept_temps[doc["tempObject"]] = kept_temps.get(doc["tempObject"], 0) + 1
        rlost = sum(1 for n in range(code_count) if kept_codes.get(self.code(n), 0) != 1)
        rtlost = sum(1 for n in range(temp_count) if kept_temps.get(self.object_value(n), 0) != 1)
        if rlost or rtlost:
            self.fail("in the recorder: %d codes and %d measurements not kept exactly once" % (rlost, rtlost))
        self.facts["delivered"] = {"codes": code_count - len(lost), "measurements": temp_count - len(tlost),
                                   "duplicates": len(dup) + len(tdup),
                                   "recorder_kept_once": code_count - rlost + temp_count - rtlost}

    def check_resources(self, baseline_at):
        baseline = self.samples[baseline_at]
        end = self.sample("end")
        growth = end[1] - baseline[1]
        peak = max(s[1] for s in self.samples[baseline_at:])
        m, h = self.mem_name.lower(), self.handle_name
        self.facts["resources"] = {m + "_after_warmup_kb": baseline[1], m + "_end_kb": end[1],
                                   m + "_peak_kb": peak, m + "_growth_kb": growth,
                                   h + "_after_warmup": baseline[2], h + "_end": end[2],
                                   h + "_max": max(s[2] for s in self.samples[baseline_at:]),
                                   "threads": end[3]}
        if growth >= RSS_LIMIT_KB:
            self.fail("%s memory grew by %d kB after warm-up"
                      % ("private" if self.args.wine else "resident", growth))
        if end[2] > baseline[2]:
            self.fail("open %s grew from %d to %d" % (self.handle_name, baseline[2], end[2]))

    # -- all -----------------------------------------------------------------------------------
    def run(self):
        a = self.args
        self.start()
        try:
            # Warm-up: some load and each fault once, so every path has run before the baseline.
            warm = min(1000, a.codes // 10), min(1000, a.measurements // 10)
            self.load_phase(warm[0], warm[1], 0, 0, "warm-up")
            if not self.failures:
                self.fault_phase(1, "warm-up faults")
            time.sleep(1)
            baseline = self.sample("after warm-up")
            baseline_at = len(self.samples) - 1
            log("after warm-up: %s %d kB, %s %d, threads %d"
                % (self.mem_name, baseline[1], self.handle_name, baseline[2], baseline[3]))
            if not self.failures:
                self.load_phase(a.codes - warm[0], a.measurements - warm[1], warm[0], warm[1], "load")
            if not self.failures:
                self.fault_phase(a.fault_count, "faults")
            if not self.failures:
                self.replug_phase(a.replug)
            if not self.failures:
                # Server up again at the end: one more round must go through untouched.
                self.load_phase(20, 20, a.codes, a.measurements, "after faults")
            time.sleep(1)
            if not self.svc.alive():
                self.fail("the service ended (exit code %s)\n%s" % (self.svc.proc.returncode, self.dump_log()))
            else:
                self.check_resources(baseline_at)
            if not self.failures:
                self.check_exactly_once(a.codes + 20, a.measurements + 20)
            warnings = [l for l in self.svc.lines if l[1] == "W"]
            if warnings:
                self.fail("unexpected warnings: %s" % warnings[:3])
            if self.front.errors:
                self.fail("the fault front failed: %s" % self.front.errors[:3])
            self.facts["health_reports"] = self.health_reports
            self.facts["log_lines"] = len(self.svc.lines)
            self.facts["stdout_lines"] = self.svc.stdout_lines
        finally:
            code = self.svc.stop()
            if code == -9 and self.args.wine:
                # Wine's server now and then ends a wine process with SIGKILL after the program
                # itself has ended on Ctrl+C (see tests/integration/harness.py)
                log("the wine process ended by SIGKILL after Ctrl+C")
            elif code not in (0, None) and not self.failures:
                self.fail("the service exited with %s on interrupt" % code)
            self.front.stop()
            self.rec.stop()
            for p in (self.scanner, self.thermometer):
                p.remove()
            shutil.rmtree(self.workdir, ignore_errors=True)
        return not self.failures


def main():
    p = argparse.ArgumentParser(description="Soak and fault run of the service program.")
    p.add_argument("--short", action="store_true", help="the CI variant")
    p.add_argument("--codes", type=int, default=100_000)
    p.add_argument("--measurements", type=int, default=100_000)
    p.add_argument("--replug", type=int, default=1000)
    p.add_argument("--fault-count", type=int, default=5, help="codes and measurements per fault")
    p.add_argument("--gap", type=float, default=0.002, help="seconds between items at the steady rate")
    p.add_argument("--service", default=DEFAULT_SERVICE)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--report", help="write the figures as JSON to this file")
    p.add_argument("--wine", action="store_true", help="the service is a Windows build: run it under Wine")
    p.add_argument("--procstat", help="with --wine: vc-test-procstat.exe, which reads the service's counters")
    args = p.parse_args()
    if args.short:
        args.codes, args.measurements, args.replug, args.fault_count = 2000, 2000, 20, 1
        if args.wine:
            args.codes, args.measurements, args.replug = 200, 200, 10
    if args.wine and not (args.procstat and os.path.exists(args.procstat)):
        print("--wine needs --procstat PATH (build it: cmake --build --preset windows --target vc-test-procstat)",
              file=sys.stderr)
        return 2
    if not os.path.exists(args.service):
        print("no service program at %s: build it first (cmake --build --preset linux)" % args.service,
              file=sys.stderr)
        return 2
    soak = Soak(args)
    ok = soak.run()
    soak.facts["result"] = "passed" if ok else "FAILED"
    soak.facts["failures"] = soak.failures
    soak.facts["settings"] = {"codes": args.codes, "measurements": args.measurements,
                              "replug": args.replug, "fault_count": args.fault_count,
                              "target": "windows under wine" if args.wine else "linux"}
    text = json.dumps(soak.facts, indent=2, default=list)
    print(text)
    if args.report:
        with open(args.report, "w") as f:
            f.write(text + "\n")
    print("soak: %s" % ("1 passed, 0 failed" if ok else "0 passed, 1 failed"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
