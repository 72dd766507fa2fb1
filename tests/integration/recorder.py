#!/usr/bin/env python3
"""A recording HTTP and HTTPS server on 127.0.0.1 for the tests (standard library only).

Every request is kept byte for byte (request line, header lines, body) under the value of
its clientId query parameter, so tests running side by side each find their own requests.
How the server answers is chosen by the part of the clientId before the first "-":

  ok (or anything else)  200 with a small body
  400 to 599             that status with a small body (500, 404, 503, ...)
  hang                   accepts and reads the request, never answers
  stall                  200 header announcing a large body, then nothing
  r301 r302 r303 r307 r308
                         that redirect to /redirected?<same query> on the same server
  tohttps                307 to https://127.0.0.1:<https port>/redirected?<same query>
  tohttp                 308 to http://127.0.0.1:<http port>/redirected?<same query>
  loop                   302 to the very same URL, for ever
  totls11                307 to the TLS 1.1-only server's /redirected?<same query>

The path /redirected always answers 200.

Every POST body is checked against the message schemas of docs/openapi.yaml
(tools/receiver/reportschema.py; a health report when the query has healthcheck=true): what the
tests receive is what a server built from that description must accept. A report that does not
conform is still answered as above, and it fails the run: in process, stop() raises
AssertionError naming it; as a process, each is appended to DIR/schema-problems at once and
"recorder.py stop" prints them and exits 1. The HTTPS side uses a throwaway self-signed
certificate for 127.0.0.1 made with the openssl command at start, or the certificate and key
given to Recorder(certificate=(cert, key)). Beside the main HTTPS
server (the library's default protocol versions) there is one HTTPS server per TLS version,
each offering that version alone: TLS 1.0, 1.1, 1.2 and 1.3 (the old ones at OpenSSL's
security level 0, without which Debian's OpenSSL will not offer them at all), and two that require a
client certificate signed by a throwaway CA made at start (make_client_certificates: the CA, a desk's
certificate and key, the key of another certificate, an expired desk certificate), one with the default
versions ("mtls") and one with TLS 1.2 alone ("mtls12"). The server core is the one
the report receiver uses (tools/receiver/httpcore.py).

In process (Python tests):
    with Recorder() as rec:
        rec.http_url, rec.https_url, rec.requests("ok-tag"), rec.all_requests()

As a process (the C++ tests, started once per test run):
    recorder.py serve --state DIR [--daemon]   writes DIR/ports:
        "http=N https=N tls10=N tls11=N tls12=N tls13=N mtls=N mtls12=N clientfiles=DIR pid=N"
    (DIR holds ca.pem, desk.pem, desk.key, desk.p12, other.key, expired.pem, expired.key, and the CA's
    working files)
    recorder.py stop --state DIR
and GET http://127.0.0.1:<http port>/__recorded?clientId=TAG returns the requests kept for
TAG, each as "<scheme> <length> <connection> <resumed> <client>\\n" followed by that many bytes of
the raw request: connection numbers the connection it came on (unique in the recorder process),
resumed is 1 when that connection's TLS handshake resumed an earlier session, else 0, and client
is the common name of the client's certificate, or "-" when it gave none.
"""
import argparse
import os
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "tools", "receiver"))
from httpcore import Request, Server  # noqa: E402  (the server core shared with the receiver)
import reportschema  # noqa: E402  (the schema check shared with the receiver)

__all__ = ["Authority", "Recorder", "Request", "make_client_certificates"]


def _answer(rec, exchange, request):
    """Keeps the request under its clientId and answers by the mode that the clientId names."""
    target = request.target
    query = "?" + target.split("?", 1)[1] if "?" in target else ""
    tag = request.param("clientId") or ""
    if request.path == "/__recorded":
        exchange.answer(200, rec.dump(tag), [("Content-Type", "application/octet-stream")])
        return
    rec.keep(tag, request)
    if request.method == "POST":
        rec.check(request)
    mode = tag.split("-", 1)[0]
    if request.path == "/redirected":
        mode = "ok"
    if len(mode) == 3 and mode.isdigit() and 400 <= int(mode) <= 599:
        exchange.answer(int(mode), b"refused")
    elif mode == "hang":
        exchange.hold()
    elif mode == "stall":
        exchange.send_response(200)
        exchange.send_header("Content-Length", "10000000")
        exchange.end_headers()
        exchange.wfile.flush()
        exchange.hold()
    elif mode in ("r301", "r302", "r303", "r307", "r308"):
        exchange.answer(int(mode[1:]), b"moved", [("Location", "/redirected" + query)])
    elif mode == "tohttps":
        exchange.answer(307, b"moved", [("Location", "%s/redirected%s" % (rec.https_url, query))])
    elif mode == "tohttp":
        exchange.answer(308, b"moved", [("Location", "%s/redirected%s" % (rec.http_url, query))])
    elif mode == "totls11":
        exchange.answer(307, b"moved", [("Location", "%s/redirected%s" % (rec.tls_urls["tls11"], query))])
    elif mode == "loop":
        exchange.answer(302, b"again", [("Location", target)])
    else:
        exchange.answer(200, b'{"ok":true}', [("Content-Type", "application/json")])


# The single-version HTTPS servers, by the name the ports file gives them.
TLS_VERSIONS = {
    "tls10": ssl.TLSVersion.TLSv1,
    "tls11": ssl.TLSVersion.TLSv1_1,
    "tls12": ssl.TLSVersion.TLSv1_2,
    "tls13": ssl.TLSVersion.TLSv1_3,
}


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Authority:
    """A throwaway CA (and a second, untrusted one) and certificates they sign, made in path."""

    def __init__(self, path):
        self.path = path
        for name in ("ca", "rogue"):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Check Test %s" % name, "-keyout", name + ".key", "-out", name + ".pem", cwd=path)
        with open(os.path.join(path, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                    "default_md = sha256\npolicy = p\nunique_subject = no\n[p]\ncommonName = supplied\n")

    def issue(self, name, host, signer="ca", dates=("-days", "2"), client=False):
        """A certificate for host (a server's name; with client, a desk's common name for client
        authentication), signed by signer, valid for dates; returns (cert, key)."""
        for f, text in (("index.txt", ""), ("serial", "1000\n")):
            if not os.path.exists(os.path.join(self.path, f)):
                with open(os.path.join(self.path, f), "w") as out:
                    out.write(text)
        with open(os.path.join(self.path, name + ".ext"), "w") as f:
            f.write("extendedKeyUsage = clientAuth\n" if client else "subjectAltName = DNS:%s\n" % host)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host, "-keyout", name + ".key",
                "-out", name + ".csr", cwd=self.path)
        openssl("ca", "-batch", "-config", "ca.cnf", "-cert", signer + ".pem", "-keyfile", signer + ".key",
                "-in", name + ".csr", "-out", name + ".pem", "-extfile", name + ".ext", *dates, cwd=self.path)
        os.chmod(os.path.join(self.path, name + ".key"), 0o600)
        return os.path.join(self.path, name + ".pem"), os.path.join(self.path, name + ".key")


def make_client_certificates(folder):
    """Desk certificates signed by a throwaway CA (Authority) made in folder; returns their
    paths: ca (the CA's certificate), cert and key (the desk "desk-1"), other_key (the key of
    another certificate), expired and expired_key (a desk certificate that expired in 2020);
    desk.p12 beside them holds the desk's certificate with its key."""
    authority = Authority(folder)
    cert, key = authority.issue("desk", "desk-1", client=True)
    _, other_key = authority.issue("other", "desk-2", client=True)
    expired, expired_key = authority.issue("expired", "desk-expired", client=True,
                                           dates=("-startdate", "20200101000000Z", "-enddate", "20200102000000Z"))
    # The desk's certificate with its key for a Windows store (no password; SHA-1 and 3DES,
    # which every Windows, and Wine, can import).
    openssl("pkcs12", "-export", "-in", cert, "-inkey", key, "-out", "desk.p12", "-passout", "pass:",
            "-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1", cwd=folder)
    return {"ca": os.path.join(folder, "ca.pem"), "cert": cert, "key": key, "other_key": other_key,
            "expired": expired, "expired_key": expired_key}


def _client_certificate_context(cert, key, ca, version=None):
    """A server context that requires a client certificate signed by ca."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    ctx.verify_mode = ssl.CERT_REQUIRED
    ctx.load_verify_locations(ca)
    if version:
        ctx.minimum_version = ctx.maximum_version = version
    return ctx


def _single_version_context(cert, key, version):
    """A server context that offers exactly one TLS version."""
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    if version < ssl.TLSVersion.TLSv1_2:
        # TLS 1.0/1.1 need SHA-1 and older suites, refused above security level 0.
        ctx.set_ciphers("DEFAULT:@SECLEVEL=0")
    ctx.load_cert_chain(cert, key)
    ctx.minimum_version = version
    ctx.maximum_version = version
    return ctx


class Recorder:
    """The servers and what they recorded."""

    def __init__(self, problems_file=None, certificate=None):
        self._lock = threading.Lock()
        self._kept = {}
        self._all = []
        self.schema_problems = []
        self._problems_file = problems_file
        try:
            self._schema = reportschema.load()
        except reportschema.Unavailable as e:
            raise RuntimeError("the recorder checks every report against docs/openapi.yaml: %s "
                               "(scripts/setup.sh installs it)" % e)
        self.last_request = time.monotonic()
        self.stopping = threading.Event()
        self._dir = tempfile.mkdtemp(prefix="vc-recorder-")
        if certificate:
            cert, key = certificate
        else:
            cert, key = os.path.join(self._dir, "cert.pem"), os.path.join(self._dir, "key.pem")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                            "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", key, "-out", cert],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.cert_file = cert
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(cert, key)
        respond = lambda exchange, request: _answer(self, exchange, request)  # noqa: E731
        self._http = Server(respond, name="recorder").start()
        self._https = Server(respond, tls=self.tls, name="recorder").start()
        self._versioned = {name: Server(respond, tls=_single_version_context(cert, key, v), name="recorder").start()
                           for name, v in TLS_VERSIONS.items()}
        # Servers that require a desk certificate signed by the throwaway CA: with the library's
        # default versions (TLS 1.3, where the server judges the certificate after the client's
        # handshake has ended) and with TLS 1.2 alone (where it refuses inside the handshake).
        self.client_files = make_client_certificates(self._dir)
        for name, version in (("mtls", None), ("mtls12", ssl.TLSVersion.TLSv1_2)):
            self._versioned[name] = Server(respond, tls=_client_certificate_context(
                cert, key, self.client_files["ca"], version), name="recorder").start()
        self.tls_ports = {name: s.port for name, s in self._versioned.items()}
        self.tls_urls = {name: s.url for name, s in self._versioned.items()}
        self.http_port = self._http.port
        self.https_port = self._https.port
        self.http_url = self._http.url
        self.https_url = self._https.url

    def keep(self, tag, request):
        with self._lock:
            self._kept.setdefault(tag, []).append(request)
            self._all.append(request)
            self.last_request = time.monotonic()

    def check(self, request):
        """Checks a POST's body against the message schemas; keeps what does not conform."""
        problems = self._schema.check_request(request)
        if not problems:
            return
        line = "%s %s %r: %s" % (request.method, request.target, request.body[:300], "; ".join(problems))
        with self._lock:
            self.schema_problems.append(line)
            if self._problems_file:
                with open(self._problems_file, "a", encoding="utf-8") as f:
                    f.write(line + "\n")

    def requests(self, tag):
        with self._lock:
            return list(self._kept.get(tag, []))

    def all_requests(self):
        """Every request kept, whatever its clientId, in the order they came."""
        with self._lock:
            return list(self._all)

    def dump(self, tag):
        out = bytearray()
        for r in self.requests(tag):
            out += b"%s %d %d %d %s\n" % (r.scheme.encode(), len(r.raw), r.connection, int(r.resumed),
                                         (r.client or "-").encode())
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
        for s in [self._http, self._https] + list(self._versioned.values()):
            s.stop()
        shutil.rmtree(self._dir, ignore_errors=True)
        with self._lock:
            problems = list(self.schema_problems)
        if problems:
            raise AssertionError("reports that do not conform to docs/openapi.yaml:\n" + "\n".join(problems))

    def __enter__(self):
        return self

    def __exit__(self, exc_type, *exc):
        try:
            self.stop()
        except AssertionError:
            if exc_type is None:
                raise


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


def _problems_path(state):
    return os.path.join(state, "schema-problems")


def _stop(state):
    """Stops a recorder left in state; returns the schema problems it found."""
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
    try:
        with open(_problems_path(state), encoding="utf-8") as f:
            problems = f.read()
        os.remove(_problems_path(state))
    except FileNotFoundError:
        problems = ""
    return problems


def _serve(state, idle_exit):
    rec = Recorder(problems_file=_problems_path(state))
    done = threading.Event()
    signal.signal(signal.SIGTERM, lambda *a: done.set())
    signal.signal(signal.SIGINT, lambda *a: done.set())
    tmp = _ports_path(state) + ".tmp"
    with open(tmp, "w") as f:
        versioned = "".join(" %s=%d" % item for item in rec.tls_ports.items())
        f.write("http=%d https=%d%s clientfiles=%s pid=%d\n" % (
            rec.http_port, rec.https_port, versioned, os.path.dirname(rec.client_files["ca"]), os.getpid()))
    os.replace(tmp, _ports_path(state))
    # A run that was cut short never stops us: leave on our own once idle for long.
    while not done.wait(1.0):
        if time.monotonic() - rec.last_request > idle_exit:
            break
    try:
        rec.stop()
    except AssertionError:
        pass  # already in the problems file, which "stop" reports


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("action", choices=["serve", "stop"])
    parser.add_argument("--state", required=True, help="directory for the ports file")
    parser.add_argument("--daemon", action="store_true", help="serve in the background")
    parser.add_argument("--idle-exit", type=float, default=1800, help="seconds without requests before leaving")
    args = parser.parse_args()
    os.makedirs(args.state, exist_ok=True)
    if args.action == "stop":
        problems = _stop(args.state)
        if problems:
            print("reports that do not conform to docs/openapi.yaml:\n" + problems, end="", file=sys.stderr)
            return 1
        return 0
    _stop(args.state)  # a recorder left over from an earlier run, and its findings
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
