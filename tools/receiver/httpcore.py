"""The HTTP/HTTPS server core shared by the report receiver and the tests' recording server
(standard library only).

A `Server` listens on one address; every request is kept byte for byte (request line, header
lines, body) as a `Request` and handed to the server's `respond(exchange, request)` callback,
which answers through the `Exchange` (`answer`, `hold`, or the plain BaseHTTPRequestHandler
calls). Clients that give up (time-outs, failed handshakes) are expected and not reported.
"""
import http.server
import itertools
import socket
import ssl
import threading
import time
import urllib.parse

HOLD_LIMIT = 120  # seconds a held connection is kept open at most

_connection_numbers = itertools.count(1)  # one series for every server of the process


class Request:
    """One request as it came over the wire."""

    def __init__(self, scheme, raw, connection=0, resumed=False, client=None):
        self.scheme = scheme
        self.raw = raw
        self.connection = connection  # the number of the connection it came on, unique in the process
        self.resumed = resumed        # that connection's TLS handshake resumed an earlier session
        self.client = client          # the common name of the client's certificate, when it gave one
        self.time = time.time()
        head, _, self.body = raw.partition(b"\r\n\r\n")
        lines = head.split(b"\r\n")
        self.request_line = lines[0].decode("latin-1")
        self.method, self.target, self.version = self.request_line.split(" ", 2)
        self.headers = []
        for line in lines[1:]:
            name, _, value = line.decode("latin-1").partition(":")
            self.headers.append((name, value.strip()))
        split = urllib.parse.urlsplit(self.target)
        self.path = split.path
        self.query = urllib.parse.parse_qs(split.query, keep_blank_values=True)

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def param(self, name):
        """First value of a query parameter, or None."""
        values = self.query.get(name)
        return values[0] if values else None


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


class Exchange(http.server.BaseHTTPRequestHandler):
    """One connection; each request on it is kept and passed to the server's callback."""

    protocol_version = "HTTP/1.1"
    sys_version = ""

    def log_message(self, *args):
        pass

    def setup(self):
        self.request.settimeout(10)
        self.connection_number = next(_connection_numbers)
        self.resumed = False
        self.client = None
        if self.server.tls is not None:
            try:
                self.request = self.server.tls.wrap_socket(self.request, server_side=True)
            except (ssl.SSLError, OSError):
                self.request.close()
                raise
            self.resumed = self.request.session_reused
            peer = self.request.getpeercert() or {}
            for rdn in peer.get("subject", ()):
                for name, value in rdn:
                    if name == "commonName":
                        self.client = value
        super().setup()
        self.rfile = _Tee(self.rfile)

    @property
    def server_version(self):
        return self.server.name

    def handle_one_request(self):
        self.rfile.kept = bytearray()
        super().handle_one_request()

    def answer(self, status, body=b"", headers=()):
        """A complete answer with a Content-Length."""
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def hold(self):
        """Keeps the connection open without a (further) answer until the client goes."""
        self.close_connection = True
        self.request.settimeout(0.5)
        deadline = time.monotonic() + HOLD_LIMIT
        while time.monotonic() < deadline and not self.server.stopping.is_set():
            try:
                if not self.request.recv(4096):
                    return
            except socket.timeout:
                continue
            except OSError:
                return

    def _serve(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.server.respond(self, Request(self.server.scheme, bytes(self.rfile.kept),
                                             self.connection_number, self.resumed, self.client))

    do_POST = do_GET = do_PUT = do_HEAD = _serve


class Server(http.server.ThreadingHTTPServer):
    """A threading server on (host, port); port 0 picks a free one (see .port, .url).
    tls: an ssl.SSLContext for HTTPS, or None. Raises OSError when the address is taken."""

    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, respond, host="127.0.0.1", port=0, tls=None, name="valdorin-test-server"):
        self.respond = respond
        self.tls = tls
        self.scheme = "https" if tls is not None else "http"
        self.name = name
        self.stopping = threading.Event()
        self._thread = None
        super().__init__((host, port), Exchange)
        self.port = self.server_address[1]
        self.url = "%s://%s:%d" % (self.scheme, host, self.port)

    def handle_error(self, request, client_address):
        pass  # clients that give up are expected

    def start(self):
        """Serves on a thread of its own."""
        self._thread = threading.Thread(target=self.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self.stopping.set()
        if self._thread is not None:
            self.shutdown()
        self.server_close()
