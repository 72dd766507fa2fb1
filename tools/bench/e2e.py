#!/usr/bin/env python3
"""End-to-end figures of the service program on Linux (standard library only).

The service runs in terminal mode with the code scanner and the thermometer on pseudo-terminals
and the document reader enabled (no reader attached, so its task looks for one), posting to a
minimal receiver on 127.0.0.1 that timestamps each request the moment its last byte is read.

  latency    one code line written to the pty -> its POST complete at the receiver; one at a
             time, a fresh connection each (the service opens one per message); median and p99;
             beside it the same POST sent by this script itself, the share of the measuring tools
  burst      N measurements written in one go -> all N POSTs received: measurements per second
  start      process start -> first health report received
  idle       resident memory (VmRSS, with its private and file-backed parts) and the CPU time
             and wake-ups of each thread over an idle window
  https      (with --floor, as root) CPU per message over TLS: the service posting a burst to a
             TLS receiver here whose certificate a throwaway CA made at run time signs; the
             service trusts that CA through the system's own bundle, a copy with the CA added
             bind-mounted over /etc/ssl/certs/ca-certificates.crt in a mount namespace of its
             own (unshare -m), so nothing outside the run sees it; and the same again with a
             client certificate: the receiver requires one that the throwaway CA signs, and
             the service (clientCertificate, clientKey) and the floor present the same one

  e2e.py [--lines 300] [--burst 1000] [--idle 60] [--realtime] [--service PATH] [--json FILE]
         [--floor PATH [--repeat N] [--no-https] [--no-client-certificate]]

With --floor the C floor (tools/bench/floor.c) runs alternately with the service and the figures
are printed side by side: the plain floor, the floor with OpenSSL initialised (--tls-init: the
memory limit of a program that must speak https) and, for the https figures, the floor posting
over TLS (--https: one full handshake per message with a CA store parsed once; with a client
certificate, that certificate and its key read once at start).

--realtime runs this script and the service (which inherits it) with real-time scheduling
(SCHED_FIFO), so that on a shared machine other processes' load does not add run-queue waits
to the latency; the figures say which scheduling they were taken with.
"""
import argparse
import json
import os
import select
import shutil
import socket
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_SERVICE = os.path.join(ROOT, "build", "linux", "bin", "valdorin-client-service")
TICK = os.sysconf("SC_CLK_TCK")
sys.path.insert(0, os.path.join(ROOT, "tools", "simulator"))
from ptyport import PtyPort  # noqa: E402  (the serial devices on pseudo-terminals)


SO_TIMESTAMPNS = getattr(socket, "SO_TIMESTAMPNS", 35)  # Linux; the control message has this type too


def content_length(head):
    """The Content-Length of a request's header block (0 when it has none)."""
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            return int(value)
    return 0


class Receiver:
    """Accepts connections, reads each request whole, answers 200 and records (time, target,
    body, arrival): time is when this script read the request's last bytes (monotonic), arrival
    when the kernel received them (SO_TIMESTAMPNS, wall clock), which leaves this script's own
    wake-up and parsing out of the latency."""

    ANSWER = b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}"

    def __init__(self):
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.port = self.sock.getsockname()[1]
        self.got = []
        self.cv = threading.Condition()
        self.stop_r, self.stop_w = os.pipe()
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        conns = {}
        while True:
            ready, _, _ = select.select([self.sock, self.stop_r] + list(conns), [], [])
            now = time.monotonic()
            for r in ready:
                if r is self.stop_r:
                    return
                if r is self.sock:
                    c, _ = self.sock.accept()
                    c.setsockopt(socket.SOL_SOCKET, SO_TIMESTAMPNS, 1)
                    conns[c] = b""
                    continue
                arrival = None
                try:
                    data, anc, _, _ = r.recvmsg(65536, socket.CMSG_SPACE(16))
                    for level, kind, raw in anc:
                        if level == socket.SOL_SOCKET and kind == SO_TIMESTAMPNS and len(raw) >= 16:
                            sec, nsec = struct.unpack("qq", raw[:16])
                            arrival = sec + nsec / 1e9
                except OSError:
                    data = b""
                if not data:
                    del conns[r]
                    r.close()
                    continue
                buf = conns[r] + data
                conns[r] = buf
                head, sep, body = buf.partition(b"\r\n\r\n")
                if not sep:
                    continue
                length = content_length(head)
                if len(body) < length:
                    continue
                target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode()
                with self.cv:
                    self.got.append((now, target, body[:length], arrival))
                    self.cv.notify_all()
                try:
                    r.sendall(self.ANSWER)
                except OSError:
                    pass
                conns[r] = b""

    def wait_count(self, n, timeout):
        deadline = time.monotonic() + timeout
        with self.cv:
            while len(self.got) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise SystemExit("timed out waiting for %d requests (have %d)" % (n, len(self.got)))
                self.cv.wait(left)
            return list(self.got)

    def stop(self):
        os.write(self.stop_w, b"x")


class TlsReceiver:
    """The same record of requests over TLS (arrival is None): one connection at a time, each
    a full handshake with the certificate in CERT and KEY, the request read whole, 200. With
    CLIENT_CA it requires a client certificate that this CA signs: a handshake without one, or
    with another, fails and its request never arrives."""

    ANSWER = Receiver.ANSWER

    def __init__(self, cert, key, client_ca=None):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        self.context.options |= ssl.OP_NO_TICKET
        if client_ca:
            self.context.verify_mode = ssl.CERT_REQUIRED
            self.context.load_verify_locations(client_ca)
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(128)
        self.port = self.sock.getsockname()[1]
        self.got = []
        self.handshake_failures = 0
        self.cv = threading.Condition()
        self.stopping = False
        threading.Thread(target=self._loop, daemon=True).start()

    def _loop(self):
        while True:
            try:
                raw, _ = self.sock.accept()
            except OSError:
                return
            if self.stopping:
                raw.close()
                return
            raw.settimeout(10)
            try:
                c = self.context.wrap_socket(raw, server_side=True)
            except (OSError, ssl.SSLError):
                self.handshake_failures += 1
                raw.close()
                continue
            try:
                buf = b""
                while b"\r\n\r\n" not in buf:
                    data = c.recv(65536)
                    if not data:
                        break
                    buf += data
                head, _, body = buf.partition(b"\r\n\r\n")
                length = content_length(head)
                while len(body) < length:
                    data = c.recv(65536)
                    if not data:
                        break
                    body += data
                now = time.monotonic()
                if head:
                    target = head.split(b"\r\n", 1)[0].split(b" ")[1].decode()
                    with self.cv:
                        self.got.append((now, target, body[:length], None))
                        self.cv.notify_all()
                    c.sendall(self.ANSWER)
            except (OSError, ssl.SSLError):
                pass
            finally:
                c.close()

    wait_count = Receiver.wait_count

    def stop(self):
        self.stopping = True
        try:
            socket.create_connection(("127.0.0.1", self.port)).close()
        except OSError:
            pass


class Https:
    """What the https figures need, made once per run of this script: a throwaway CA, a server
    certificate for 127.0.0.1 and a client certificate (clientAuth) that it signs (EC P-256, made
    with the openssl command), and the system's CA bundle with that CA added. A program run
    through wrap() sees that bundle at the system's own path, in a mount namespace of its own.
    skipped: why not, or None."""

    SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"

    def __init__(self):
        self.skipped = None
        self.dir = None
        if os.geteuid() != 0:
            self.skipped = "not root: the CA bundle cannot be bind-mounted in a mount namespace"
        elif not shutil.which("unshare") or not shutil.which("openssl"):
            self.skipped = "the unshare or openssl command is missing"
        elif not os.path.isfile(self.SYSTEM_BUNDLE):
            self.skipped = "no system CA bundle at " + self.SYSTEM_BUNDLE
        if self.skipped:
            return
        self.dir = tempfile.mkdtemp(prefix="vc-e2e-tls-")
        d = lambda name: os.path.join(self.dir, name)
        steps = [
            ["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
             "-keyout", d("ca.key"), "-out", d("ca.crt"), "-days", "2", "-subj", "/CN=valdorin bench CA",
             "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign"],
        ]
        # Each certificate the CA signs: its name, subject and extensions.
        for name, subject, extensions in (
                ("server", "/CN=127.0.0.1", "subjectAltName = IP:127.0.0.1\nextendedKeyUsage = serverAuth\n"),
                ("client", "/CN=valdorin bench desk", "extendedKeyUsage = clientAuth\n")):
            steps += [
                ["openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                 "-keyout", d(name + ".key"), "-out", d(name + ".csr"), "-subj", subject],
                ["openssl", "x509", "-req", "-in", d(name + ".csr"), "-CA", d("ca.crt"), "-CAkey", d("ca.key"),
                 "-CAcreateserial", "-out", d(name + ".crt"), "-days", "2", "-extfile", d(name + ".cnf")],
            ]
            with open(d(name + ".cnf"), "w") as f:
                f.write(extensions)
        for step in steps:
            r = subprocess.run(step, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if r.returncode != 0:
                self.skipped = "openssl %s failed: %s" % (step[1], r.stderr.decode().strip()[-200:])
                return
        self.cert, self.key, self.bundle = d("server.crt"), d("server.key"), d("bundle.crt")
        self.ca = d("ca.crt")
        # The desk's certificate and its key, the key readable by its owner alone.
        self.client_cert, self.client_key = d("client.crt"), d("client.key")
        os.chmod(self.client_key, 0o600)
        with open(self.bundle, "wb") as out:
            for name in (self.SYSTEM_BUNDLE, d("ca.crt")):
                with open(name, "rb") as f:
                    out.write(f.read())
        r = subprocess.run(self.wrap(["true"]), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            self.skipped = "unshare -m with a bind mount failed: " + r.stderr.decode().strip()[-200:]

    def wrap(self, command):
        """COMMAND run with the bundle bind-mounted over the system's, in its own mount
        namespace; the process keeps its pid (unshare and sh exec it)."""
        return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" %s && exec "$@"' % self.SYSTEM_BUNDLE,
                self.bundle] + command

    def remove(self):
        if self.dir:
            shutil.rmtree(self.dir, ignore_errors=True)


def proc_times(pid):
    """CPU ticks (user + system) and voluntary/involuntary switches per thread."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "stat") as f:
                stat = f.read()
            with open(base + "status") as f:
                status = dict(l.split(":", 1) for l in f if ":" in l)
        except OSError:
            continue
        fields = stat.rsplit(")", 1)[1].split()
        out[tid] = {"ticks": int(fields[11]) + int(fields[12]),
                    "switches": int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"]),
                    "name": stat[stat.find("(") + 1:stat.rfind(")")]}
    return out


def cpu_ns(pid):
    """CPU time of all threads so far, in nanoseconds (scheduler statistics)."""
    total = 0
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                total += int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return total


def memory(pid):
    """VmRSS and its parts, and the proportional set size (Pss: each shared page divided among
    the processes that map it, so a shared library's pages count only in part)."""
    keys = ("VmRSS", "RssAnon", "RssFile", "RssShmem", "VmHWM")
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            k, _, v = line.partition(":")
            if k in keys:
                out[k + "_kb"] = int(v.split()[0])
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                k, _, v = line.partition(":")
                if k == "Pss":
                    out["Pss_kb"] = int(v.split()[0])
    except OSError:
        pass
    return out


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p))]


def measure(args, program, idle, harness, mode="plain", https=None):
    """One run of PROGRAM ("service" or "floor"): its figures. mode "plain": every figure;
    "tls-init" (the floor only): start, burst and memory with OpenSSL initialised; "https": start
    and burst over TLS (https: the Https of this script run); "https-cert": the same to a
    receiver that requires a client certificate, which the program presents."""
    work = tempfile.mkdtemp(prefix="vc-e2e-")
    tls = mode in ("https", "https-cert")
    if tls:
        rec = TlsReceiver(https.cert, https.key, https.ca if mode == "https-cert" else None)
    else:
        rec = Receiver()
    scanner = PtyPort(os.path.join(work, "scanner")).plug()
    thermometer = PtyPort(os.path.join(work, "thermometer")).plug()
    cfg = os.path.join(work, "config.ini")
    client = ("clientCertificate = %s\nclientKey = %s\n" % (https.client_cert, https.client_key)
              if mode == "https-cert" else "")
    with open(cfg, "w") as f:
        f.write("[global]\nserverURL = %s://127.0.0.1:%d\nclientID = bench\n%s[desko]\nenabled = true\n"
                "[codeReader]\nenabled = true\nport = %s\n[irtemp]\nenabled = true\nport = %s\n"
                % ("https" if tls else "http", rec.port, client, os.path.join(work, "scanner"),
                   os.path.join(work, "thermometer")))
    if program == "service":
        command = [args.service, "-config", cfg]
    else:
        flag = {"plain": [], "tls-init": ["--tls-init"], "https": ["--https"], "https-cert": ["--https"]}[mode]
        command = [args.floor if mode == "plain" else args.floor_tls] + flag + [
            str(rec.port), os.path.join(work, "scanner"), os.path.join(work, "thermometer")]
        if mode == "https-cert":
            command += [https.client_cert, https.client_key]
    if tls:
        command = https.wrap(command)
    t0 = time.monotonic()
    svc = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    errors = []
    threading.Thread(target=lambda: errors.extend(svc.stderr), daemon=True).start()
    try:
        try:
            figures = measure_running(args, program, idle, harness, mode, rec, svc, t0, errors,
                                      scanner, thermometer)
        except SystemExit as e:
            raise SystemExit("%s (%s, %s); its error output:\n%s"
                             % (e, program, mode, b"".join(errors).decode(errors="replace")))
    finally:
        svc.send_signal(2 if program == "service" else 15)
        try:
            svc.wait(10)
        except subprocess.TimeoutExpired:
            svc.kill()
        rec.stop()
        for port in (scanner, thermometer):
            port.remove()
        try:
            os.remove(cfg)
        except OSError:
            pass
        os.rmdir(work)
    return figures


def measure_running(args, program, idle, harness, mode, rec, svc, t0, errors, scanner, thermometer):
    """The figures of one run of a program already started (see measure)."""
    figures = {}
    first = rec.wait_count(1, 20)[0]
    if "healthcheck=true" not in first[1]:
        raise SystemExit("the first request was not a health report: %s" % first[1])
    figures["start_to_first_health_report_ms"] = round(1000 * (first[0] - t0), 2)
    # Both ports open and configured before the lines go out.
    deadline = time.monotonic() + 20
    while sum(1 for l in errors if b"Serial port opened." in l) < 2:
        if time.monotonic() > deadline:
            raise SystemExit("the ports were not opened:\n%s" % b"".join(errors).decode())
        time.sleep(0.05)
    time.sleep(0.5)

    if mode == "plain":
        # Latency: one code at a time.
        lat, seen = [], []
        cpu_before = cpu_ns(svc.pid)
        for i in range(args.lines):
            before = len(rec.got)
            code = b"XP%06d\r" % i
            t = time.monotonic()
            wall = time.time()
            scanner.send(code)
            got = rec.wait_count(before + 1, 10)[before]
            if code[:-1] not in got[2]:
                raise SystemExit("unexpected request %r" % (got,))
            lat.append(got[3] - wall)
            seen.append(got[0] - t)
            time.sleep(0.01)
        figures["line_to_post"] = {
            "lines": len(lat), "median_ms": round(1000 * statistics.median(lat), 3),
            "p99_ms": round(1000 * percentile(lat, 0.99), 3),
            "min_ms": round(1000 * min(lat), 3), "max_ms": round(1000 * max(lat), 3),
            "as_read_by_receiver_median_ms": round(1000 * statistics.median(seen), 3),
            "service_cpu_per_line_us": round((cpu_ns(svc.pid) - cpu_before) / 1000 / len(lat), 1)}

    if harness:
        # For comparison: the same POST sent straight from this script over a fresh
        # connection, timed the same way (no pty, no service).
        own = []
        request = (b"POST /api/dpnetwork?clientId=bench HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                   b"Content-Type: application/json; charset=utf-8\r\nContent-Length: 18\r\n\r\n"
                   b'{"data":"XP00000"}')
        for i in range(args.lines):
            before = len(rec.got)
            wall = time.time()
            c = socket.create_connection(("127.0.0.1", rec.port))
            c.sendall(request)
            got = rec.wait_count(before + 1, 10)[before]
            own.append(got[3] - wall)
            c.close()
            time.sleep(0.01)
        figures["harness_post_only"] = {"posts": len(own), "median_ms": round(1000 * statistics.median(own), 3),
                                        "p99_ms": round(1000 * percentile(own, 0.99), 3)}

    # Burst: many measurements in one write.
    burst = args.https_burst if mode in ("https", "https-cert") else args.burst
    block = b"".join(b"T Ambience = 24.5\r\nT Object = %d.%02d\r\nT body = 36.6,\r\ncfg.mode\r\n"
                     % (i // 100, i % 100) for i in range(burst))
    before = len(rec.got)
    t = time.monotonic()
    cpu_before = cpu_ns(svc.pid)
    thermometer.send(block)
    got = rec.wait_count(before + burst, 120)
    took = got[before + burst - 1][0] - t
    figures["burst"] = {"measurements": burst, "seconds": round(took, 3),
                        "per_second": round(burst / took, 1),
                        "cpu_per_message_us": round((cpu_ns(svc.pid) - cpu_before) / 1000 / burst, 1)}

    # Idle: memory, CPU and wake-ups over the window.
    time.sleep(2)
    figures["idle_memory"] = memory(svc.pid)
    if mode != "plain":
        idle = 0
    a = proc_times(svc.pid)
    time.sleep(idle)
    b = proc_times(svc.pid)
    figures["idle_memory_end"] = memory(svc.pid)
    threads = []
    for tid, end in sorted(b.items()):
        start = a.get(tid, {"ticks": 0, "switches": 0})
        threads.append({"tid": int(tid), "name": end["name"],
                        "cpu_ms": (end["ticks"] - start["ticks"]) * 1000 // TICK,
                        "wakeups": end["switches"] - start["switches"]})
    figures["idle"] = {"seconds": idle,
                       "cpu_ms": sum(t["cpu_ms"] for t in threads),
                       "wakeups": sum(t["wakeups"] for t in threads),
                       "requests_during_idle": 0,
                       "threads": threads}
    figures["idle"]["requests_during_idle"] = len(rec.got) - (before + burst)
    return figures


# The side-by-side figures: (name, the service's runs, the floor's runs, how to read the figure
# from a run, goal as text, goal test on the ratio service / floor). The runs: "service" and
# "floor" plain; "floor-tls" the floor with OpenSSL initialised; "service-https" and
# "floor-https" posting over TLS; "service-https-cert" and "floor-https-cert" the same to a
# receiver that requires a client certificate, both presenting the same one.
SIDE_BY_SIDE = [
    ("idle VmRSS (MB)", "service", "floor",
     lambda f: f["idle_memory"]["VmRSS_kb"] / 1024, "", None),
    ("idle VmRSS beside the TLS floor (MB)", "service", "floor-tls",
     lambda f: f["idle_memory"]["VmRSS_kb"] / 1024, "<= 1.5x", lambda r: r <= 1.5),
    ("idle PSS beside the TLS floor (MB)", "service", "floor-tls",
     lambda f: f["idle_memory"].get("Pss_kb", 0) / 1024, "", None),
    ("start -> first POST (ms)", "service", "floor",
     lambda f: f["start_to_first_health_report_ms"], "<= 3x", lambda r: r <= 3),
    ("start -> first POST beside the TLS floor (ms)", "service", "floor-tls",
     lambda f: f["start_to_first_health_report_ms"], "", None),
    ("CPU per message, burst (us)", "service", "floor",
     lambda f: f["burst"]["cpu_per_message_us"], "<= 1.5x", lambda r: r <= 1.5),
    ("CPU per message, one at a time (us)", "service", "floor",
     lambda f: f["line_to_post"]["service_cpu_per_line_us"], "<= 1.5x", lambda r: r <= 1.5),
    ("burst (messages/s)", "service", "floor",
     lambda f: f["burst"]["per_second"], ">= 0.9x", lambda r: r >= 0.9),
    ("line -> POST median (ms)", "service", "floor",
     lambda f: f["line_to_post"]["median_ms"], "<= 1.2x", lambda r: r <= 1.2),
    ("https CPU per message, burst (us)", "service-https", "floor-https",
     lambda f: f["burst"]["cpu_per_message_us"], "<= 1.5x", lambda r: r <= 1.5),
    ("https burst (messages/s)", "service-https", "floor-https",
     lambda f: f["burst"]["per_second"], "", None),
    ("https CPU per message, client certificate (us)", "service-https-cert", "floor-https-cert",
     lambda f: f["burst"]["cpu_per_message_us"], "<= 1.5x", lambda r: r <= 1.5),
    ("https burst, client certificate (messages/s)", "service-https-cert", "floor-https-cert",
     lambda f: f["burst"]["per_second"], "", None),
]


def main():
    ap = argparse.ArgumentParser(description="End-to-end figures of the service program.")
    ap.add_argument("--lines", type=int, default=300, help="code lines for the latency")
    ap.add_argument("--burst", type=int, default=1000, help="measurements in the burst")
    ap.add_argument("--idle", type=float, default=60, help="seconds of the idle window (first service run)")
    ap.add_argument("--service", default=DEFAULT_SERVICE)
    ap.add_argument("--floor", help="the C floor program (tools/bench/floor.c, built); "
                                    "with it, each run measures both and prints their ratios")
    ap.add_argument("--floor-tls", help="the C floor built with -DFLOOR_TLS and OpenSSL "
                                        "(default: the --floor path followed by -tls)")
    ap.add_argument("--https-burst", type=int, default=300, help="measurements in the https burst")
    ap.add_argument("--repeat", type=int, default=1, help="runs of each program, alternating; medians")
    ap.add_argument("--no-https", action="store_true", help="leave the https figures out")
    ap.add_argument("--no-client-certificate", action="store_true",
                    help="leave the https figures with a client certificate out")
    ap.add_argument("--json", help="write the figures to this file")
    ap.add_argument("--realtime", action="store_true", help="real-time scheduling (needs root)")
    args = ap.parse_args()
    scheduling = "normal"
    if args.realtime:
        try:
            os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(10))
            scheduling = "SCHED_FIFO 10"
        except OSError as e:
            print("real-time scheduling not available (%s); normal scheduling" % e, file=sys.stderr)

    https = None
    skipped = {}
    if args.floor and not args.floor_tls:
        args.floor_tls = args.floor + "-tls"
    if args.floor and not os.access(args.floor_tls, os.X_OK):
        skipped["tls"] = skipped["https"] = "no TLS build of the floor at " + args.floor_tls
    elif args.floor:
        if args.no_https:
            skipped["https"] = "--no-https given"
        else:
            https = Https()
            if https.skipped:
                skipped["https"] = https.skipped
                https.remove()
                https = None
    if "https" in skipped:
        skipped["https-cert"] = skipped["https"]
    elif args.floor and args.no_client_certificate:
        skipped["https-cert"] = "--no-client-certificate given"
    runs = {"service": [], "floor": [], "floor-tls": [], "service-https": [], "floor-https": [],
            "service-https-cert": [], "floor-https-cert": []}
    try:
        # Alternating, so that a change of the machine's load falls on both programs alike.
        for i in range(args.repeat):
            runs["service"].append(measure(args, "service", args.idle if i == 0 else 0, harness=(i == 0)))
            if not args.floor:
                continue
            runs["floor"].append(measure(args, "floor", 0, harness=False))
            if "tls" not in skipped:
                runs["floor-tls"].append(measure(args, "floor", 0, harness=False, mode="tls-init"))
            if https:
                runs["service-https"].append(measure(args, "service", 0, False, "https", https))
                runs["floor-https"].append(measure(args, "floor", 0, False, "https", https))
            if https and "https-cert" not in skipped:
                runs["service-https-cert"].append(measure(args, "service", 0, False, "https-cert", https))
                runs["floor-https-cert"].append(measure(args, "floor", 0, False, "https-cert", https))
    finally:
        if https:
            https.remove()
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    figures = dict(runs["service"][0])
    figures["scheduling"] = scheduling
    figures["load_average_after"] = load
    if args.floor:
        figures["runs"] = runs
        figures["skipped"] = skipped
        table = []
        for name, mine, floor, get, goal, met in SIDE_BY_SIDE:
            if not runs[mine] or not runs[floor]:
                why = "https-cert" if mine.endswith("-cert") else "https" if "https" in mine else "tls"
                table.append({"figure": name, "goal": goal, "verdict": "skipped",
                              "reason": skipped.get(why, "no runs")})
                continue
            s = statistics.median(get(f) for f in runs[mine])
            c = statistics.median(get(f) for f in runs[floor])
            ratio = s / c if c else float("inf")
            verdict = "" if met is None else ("met" if met(ratio) else "NOT met")
            table.append({"figure": name, "service": round(s, 3), "floor": round(c, 3),
                          "ratio": round(ratio, 2), "goal": goal, "verdict": verdict})
        figures["side_by_side"] = table

    text = json.dumps(figures, indent=2)
    if args.json:
        with open(args.json, "w") as f:
            f.write(text + "\n")
    if args.floor:
        print("side by side, median of %d run(s) each, %s scheduling, load average %s"
              % (args.repeat, scheduling, load))
        print("%-46s %10s %10s %7s  %-8s %s" % ("figure", "service", "C floor", "ratio", "goal", "met?"))
        for row in figures["side_by_side"]:
            if row["verdict"] == "skipped":
                print("%-46s %10s %10s %7s  %-8s skipped: %s" % (row["figure"], "-", "-", "-", row["goal"],
                                                                 row["reason"]))
                continue
            print("%-46s %10.3f %10.3f %7.2f  %-8s %s" % (row["figure"], row["service"], row["floor"],
                                                        row["ratio"], row["goal"], row["verdict"]))
        print("C floor: plain, no TLS library; TLS floor: the same with OpenSSL initialised "
              "(floor --tls-init); https: one full handshake per message, both programs; client "
              "certificate: the same to a server that requires one, both presenting it (EC P-256)")
    else:
        print(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
