#!/usr/bin/env python3
"""Local report receiver: a stand-in for the Valdorin server that shows every report the
service posts as one readable line (the standard library, and python3-yaml with
python3-jsonschema for the optional schema check).

    receiver.py [--port 8080] [--raw] [--log FILE]

Each report is answered with 200 and printed as

    14:03:07  code         XP0123456789                            client=reception-2
    14:03:09  temperature  ambient 24.50  object 33.10  body 36.60  client=reception-2

(local time, kind, key fields, client id). --raw prints the JSON body under each line;
--log FILE appends one JSON object per report (time, kind, client id, path, body) for later
reading; GET / answers the most recent reports as a JSON array. A report that does not conform
to docs/openapi.yaml is marked "NOT CONFORMING" with the reasons (when python3-yaml and
python3-jsonschema are installed; without them the receiver says so once and runs unchecked).
"""
import argparse
import collections
import datetime
import errno
import json
import os
import signal
import sys
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from httpcore import Server  # noqa: E402
import reportschema  # noqa: E402

KINDS = ("document", "code", "temperature", "health")
TEMPERATURES = (("tempAmbience", "ambient"), ("tempObject", "object"),
                ("tempBodyCompensate", "compensated"), ("tempBody", "body"))
RECENT_LIMIT = 200  # reports GET / shows (and memory keeps)


def kind_of(body, healthcheck):
    """The kind of a report from its query flag and its JSON keys; None when unknown."""
    if not isinstance(body, dict):
        return None
    if healthcheck or {"status", "version"} <= body.keys():
        return "health"
    if "data" in body:
        return "code"
    if any(key in body for key, _ in TEMPERATURES):
        return "temperature"
    if "number" in body and ("type" in body or "surname" in body):
        return "document"
    return None


def printable(text):
    """A value on one line: control characters shown as escapes, the rest unchanged."""
    text = str(text)
    out = []
    for ch in text:
        if ch in "\r\n\t":
            out.append({"\r": "\\r", "\n": "\\n", "\t": "\\t"}[ch])
        elif ord(ch) < 0x20 or ord(ch) == 0x7f or 0x80 <= ord(ch) < 0xa0 or ch in "\u2028\u2029":
            out.append("\\u%04x" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def _date(record):
    if not isinstance(record, dict):
        return "?"
    mark = "" if record.get("checksumok") is not False else " (check failed)"
    return "%s-%s-%s%s" % (record.get("year", ""), record.get("month", ""), record.get("day", ""), mark)


def summary(kind, body):
    """The key fields of a report as one short text."""
    if kind == "document":
        names = " ".join(x for x in (body.get("surname", ""), body.get("name", "")) if x)
        return "%s  %s  (%s %s, born %s, expires %s)" % (
            printable(body.get("number", "") or "<no number>"), printable(names or "<no name>"),
            printable(body.get("type", "")), printable(body.get("country", "")),
            _date(body.get("birth")), _date(body.get("expire")))
    if kind == "code":
        return printable(body.get("data", ""))
    if kind == "temperature":
        return "  ".join("%s %s" % (label, printable(body.get(key) or "-")) for key, label in TEMPERATURES)
    if kind == "health":
        return "reader %s  version %s" % (printable(body.get("status", "?")), printable(body.get("version", "?")))
    return ""


class Receiver:
    """Takes reports, prints them, keeps the recent ones and optionally logs them."""

    def __init__(self, out=sys.stdout, raw=False, log_path=None, checker=None):
        self.out = out
        self.raw = raw
        self.checker = checker  # reportschema.Checker, or None: no schema check
        self._lock = threading.Lock()
        self.recent = collections.deque(maxlen=RECENT_LIMIT)
        self._log = open(log_path, "a", encoding="utf-8") if log_path else None

    def close(self):
        if self._log:
            self._log.close()

    def respond(self, exchange, request):
        if request.method == "GET" and request.path in ("/", "/reports"):
            with self._lock:
                body = json.dumps(list(self.recent), ensure_ascii=False, indent=1).encode("utf-8")
            exchange.answer(200, body, [("Content-Type", "application/json; charset=utf-8")])
            return
        if request.method != "POST":
            exchange.answer(405, b"the receiver takes POSTed reports\n", [("Allow", "POST")])
            return
        self.take(request)
        exchange.answer(200, b'{"ok":true}', [("Content-Type", "application/json")])

    def take(self, request):
        when = datetime.datetime.fromtimestamp(request.time)
        text = request.body.decode("utf-8", "replace")
        try:
            body = json.loads(text)
        except ValueError:
            body = None
        healthcheck = request.param("healthcheck") == "true"
        kind = kind_of(body, healthcheck)
        client = request.param("clientId")
        if body is None:
            line = "%-12s body is not JSON: %s" % ("invalid", printable(text[:120]))
        elif kind is None:
            line = "%-12s %s" % ("unknown", printable(text[:120]))
        else:
            line = "%-12s %s" % (kind, summary(kind, body))
        notes = []
        if client is not None:
            notes.append("client=" + printable(client))
        if request.path != "/api/dpnetwork":
            notes.append("path=" + printable(request.path))
        problems = self.checker.check_request(request) if self.checker else []
        if problems:
            notes.append("NOT CONFORMING to docs/openapi.yaml: " + printable("; ".join(problems))[:300])
        record = {"time": when.isoformat(timespec="milliseconds"), "kind": kind or ("invalid" if body is None else "unknown"),
                  "clientId": client, "path": request.path, "healthcheck": healthcheck,
                  "body": body if body is not None else text}
        if problems:
            record["schemaProblems"] = problems
        with self._lock:
            self.recent.append(record)
            shown = "%s  %s" % (when.strftime("%H:%M:%S"), line)
            if notes:
                shown += "  " + "  ".join(notes)
            print(shown, file=self.out, flush=True)
            if self.raw:
                print("          " + printable(text), file=self.out, flush=True)
            if self._log:
                self._log.write(json.dumps(record, ensure_ascii=False) + "\n")
                self._log.flush()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("--port", type=int, default=8080, help="port on 127.0.0.1 (default 8080; 0 picks a free one)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--raw", action="store_true", help="print each report's JSON body too")
    parser.add_argument("--log", metavar="FILE", help="append every report as one JSON line to FILE")
    parser.add_argument("--port-file", metavar="FILE", help="write the port listened on to FILE once listening")
    args = parser.parse_args(argv)

    try:
        checker = reportschema.load()
    except reportschema.Unavailable as why:
        checker = None
        print("receiver: reports are not checked against docs/openapi.yaml: %s" % why, file=sys.stderr, flush=True)
    receiver = Receiver(raw=args.raw, log_path=args.log, checker=checker)
    try:
        server = Server(receiver.respond, host=args.host, port=args.port, name="valdorin-receiver")
    except OSError as err:
        if err.errno == errno.EADDRINUSE:
            print("receiver: %s:%d is already in use; stop what listens there or choose another port with --port"
                  % (args.host, args.port), file=sys.stderr)
        else:
            print("receiver: cannot listen on %s:%d: %s" % (args.host, args.port, err.strerror or err), file=sys.stderr)
        return 1
    done = threading.Event()
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda *a: done.set())
    server.start()
    print("receiver: listening on %s/api/dpnetwork (Ctrl+C stops)" % server.url, flush=True)
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % server.port)
        os.replace(tmp, args.port_file)
    while not done.wait(1.0):
        pass
    server.stop()
    receiver.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
