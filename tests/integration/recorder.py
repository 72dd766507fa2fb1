#!/usr/bin/env python3
"""A recording HTTP and HTTPS server on 127.0.0.1 for the tests (standard library only).

Every request is kept byte for byte (request line, header lines, body) under the value of
its clientId query parameter, so tests running side by side each find their own requests.
How the server answers is chosen by the part of the clientId before the first "-":

  ok (or anything else)  200 with a small body
  500                    500 with a small body
  hang                   accepts and reads the request, never answers
  stall                  200 header announcing a large body, then nothing
  r301 r302 r303 r307 r308
                         that redirect to /redirected?<same query> on the same server
  tohttps                307 to https://127.0.0.1:<https port>/redirected?<same query>
  loop                   302 to the very same URL, for ever

The path /redirected always answers 200. The HTTPS side uses a throwaway self-signed
certificate for 127.0.0.1 made with the openssl command at start.

In process (Python tests):
    with Recorder() as rec:
        rec.http_url, rec.https_url, rec.requests("ok-tag")

As a process (the C++ tests, started once per test run):
    recorder.py serve --state DIR [--daemon]   writes DIR/ports: "http=N https=N pid=N"
    recorder.py stop --state DIR
and GET http://127.0.0.1:<http port>/__recorded?clientId=TAG returns the requests kept for
TAG, each as "<scheme> <length>\\n" followed by that many bytes of the raw request.
"""
import argparse
import http.server
import os
import shutil
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

HOLD_LIMIT = 120  # seconds a hanging answer is held at most


class Request:
    """One recorded request."""

    def __init__(self, scheme, raw):
        self.scheme = scheme
        self.raw = raw
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        self.request_line = lines[0].decode("latin-1")
        self.method, self.target, self.version = self.request_line.split(" ", 2)
        self.headers = []
        for line in lines[1:]:
            name, _, value = line.decode("latin-1").partition(":")
            self.headers.append((name, value.strip()))

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None


class _Tee:
    """Reads from the connection and keeps a copy of every byte read."""

    def __init__(self, f):
        self.f = f
        self.kept = bytearray()

    def readline(self, *args):
        data = self.f.readline(*args)
        self.kept += data
        return data

    def read(self, *args):
        data = self.f.read(*args)
        self.kept += data
        return data

    def close(self):
        self.f.close()


def _client_id(target):
    query = urllib.parse.urlsplit(target).query
    values = urllib.parse.parse_qs(query, keep_blank_values=True).get("clientId")
    return values[0] if values else ""


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "recorder"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        rec = self.server.recorder
        self.request.settimeout(10)
        if self.server.scheme == "https":
            try:
                self.request = rec.tls.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                self.request.close()
                raise
        super().setup()
        self.rfile = _Tee(self.rfile)

    def handle_one_request(self):
        self.rfile.kept = bytearray()
        super().handle_one_request()

    def _answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def _hold(self):
        """Keeps the connection open without answering until the client goes or time is up."""
        self.close_connection = True
        self.request.settimeout(0.5)
        deadline = time.monotonic() + HOLD_LIMIT
        while time.monotonic() < deadline and not self.server.recorder.stopping.is_set():
            try:
                if not self.request.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def _serve(self):
        rec = self.server.recorder
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        target = self.path
        split = urllib.parse.urlsplit(target)
        if split.path == "/__recorded":
            self._answer(200, rec.dump(_client_id(target)), [("Content-Type", "application/octet-stream")])
            return
        tag = _client_id(target)
        rec.keep(tag, Request(self.server.scheme, bytes(self.rfile.kept)))
        mode = tag.split("-", 1)[0]
        if split.path == "/redirected":
            mode = "ok"
        query = "?" + split.query if split.query else ""
        if mode == "500":
            self._answer(500, b"internal error")
        elif mode == "hang":
            self._hold()
        elif mode == "stall":
            self.send_response(200)
            self.send_header("Content-Length", "10000000")
            self.end_headers()
            self.wfile.flush()
            self._hold()
        elif mode in ("r301", "r302", "r303", "r307", "r308"):
            self._answer(int(mode[1:]), b"moved", [("Location", "/redirected" + query)])
        elif mode == "tohttps":
            self._answer(307, b"moved", [("Location", "%s/redirected%s" % (rec.https_url, query))])
        elif mode == "loop":
            self._answer(302, b"again", [("Location", target)])
        else:
            self._answer(200, b'{"ok":true}', [("Content-Type", "application/json")])

    do_POST = do_GET = do_PUT = do_HEAD = _serve


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, recorder, scheme):
        self.recorder = recorder
        self.scheme = scheme
        super().__init__(("127.0.0.1", 0), _Handler)

    def handle_error(self, request, client_address):
        pass  # clients that give up (time-outs, failed handshakes) are expected


class Recorder:
    """The two servers and what they recorded."""

    def __init__(self):
        self._lock = threading.Lock()
        self._kept = {}
        self.last_request = time.monotonic()
        self.stopping = threading.Event()
        self._dir = tempfile.mkdtemp(prefix="vc-recorder-")
        cert, key = os.path.join(self._dir, "cert.pem"), os.path.join(self._dir, "key.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", key, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cert_file = cert
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        self._http = _Server(self, "http")
        self._https = _Server(self, "https")
        self.http_port = self._http.server_address[1]
        self.https_port = self._https.server_address[1]
        self.http_url = "http://127.0.0.1:%d" % self.http_port
        self.https_url = "https://127.0.0.1:%d" % self.https_port
        self._threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
                         for s in (self._http, self._https)]
        for t in self._threads:
            t.start()

    def keep(self, tag, request):
        with self._lock:
            self._kept.setdefault(tag, []).append(request)
            self.last_request = time.monotonic()

    def requests(self, tag):
        with self._lock:
            return list(self._kept.get(tag, []))

    def dump(self, tag):
        out = bytearray()
        for r in self.requests(tag):
            out += b"%s %d\n" % (r.scheme.encode(), len(r.raw))
            out += r.raw
        with self._lock:
            self.last_request = time.monotonic()
        return bytes(out)

    def wait_requests(self, tag, count, timeout=20):
        """Waits until at least count requests for tag are kept; returns them."""
        deadline = time.monotonic() + timeout
        while True:
            got = self.requests(tag)
            if len(got) >= count or time.monotonic() >= deadline:
                return got
            time.sleep(0.05)

    def stop(self):
        self.stopping.set()
        for s in (self._http, self._https):
            s.shutdown()
            s.server_close()
        shutil.rmtree(self._dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def _ports_path(state):
    return os.path.join(state, "ports")


def _read_pid(state):
    try:
        with open(_ports_path(state)) as f:
            for word in f.read().split():
                if word.startswith("pid="):
                    return int(word[4:])
    except (OSError, ValueError):
        pass
    return None


def _stop(state):
    pid = _read_pid(state)
    if pid:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    try:
        os.remove(_ports_path(state))
    except FileNotFoundError:
        pass


def _serve(state, idle_exit):
    rec = Recorder()
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    tmp = _ports_path(state) + ".tmp"
    with open(tmp, "w") as f:
        f.write("http=%d https=%d pid=%d\n" % (rec.http_port, rec.https_port, os.getpid()))
    os.replace(tmp, _ports_path(state))
    # A run that was cut short never stops us: leave on our own once idle for long.
    while not done.wait(1.0):
        if time.monotonic() - rec.last_request > idle_exit:
            break
    rec.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["serve", "stop"])
    parser.add_argument("--state", required=True, help="directory for the ports file")
    parser.add_argument("--daemon", action="store_true", help="serve in the background")
    parser.add_argument("--idle-exit", type=float, default=1800, help="seconds without requests before leaving")
    args = parser.parse_args()
    os.makedirs(args.state, exist_ok=True)
    if args.action == "stop":
        _stop(args.state)
        return 0
    _stop(args.state)  # a recorder left over from an earlier run
    if not args.daemon:
        _serve(args.state, args.idle_exit)
        return 0
    pid = os.fork()
    if pid == 0:
        os.setsid()
        null = os.open(os.devnull, os.O_RDWR)
        log = os.open(os.path.join(args.state, "log"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(null, 0)
        os.dup2(log, 1)
        os.dup2(log, 2)
        try:
            _serve(args.state, args.idle_exit)
        finally:
            os._exit(0)
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if _read_pid(args.state) == pid:
            with open(_ports_path(args.state)) as f:
                print(f.read().strip())
            return 0
        if os.waitpid(pid, os.WNOHANG)[0]:
            break
        time.sleep(0.05)
    print("recorder did not start; see %s" % os.path.join(args.state, "log"), file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
