#!/usr/bin/env python3
"""Device simulator: plays a code scanner and an IR thermometer on two pseudo-terminals, so the
service can read them as serial ports, and a document reader for the quick start's build of the
service (Linux, standard library only).

    simulator.py [--scanner-link PATH] [--thermometer-link PATH] [--reader-socket PATH]
                 [--demo [--once]] [--no-stdin]

It prints the two port paths (and makes PATH a symlink to each when asked), then reads commands
from standard input, one per line:

    XP0123456789          any other text is scanned as a code: sent with CR
    code TEXT             TEXT scanned as a code even when it looks like a command
    t 24.5 33.1 36.6      a measurement: ambient, object and body temperature, sent as the
                          thermometer prints it ("T Ambience = 24.5" ... "cfg.mode ..." with CR LF)
    doc, doc td3          a passport (TD3: two lines of 44) laid on the document reader
    doc td1, doc td2      an identity card (TD1: three lines of 30; TD2: two lines of 36)
    doc LINE [LINE ...]   a document with these MRZ lines (A-Z, 0-9 and <)
    unplug, plug          the document reader unplugged or plugged in again
    demo                  the scripted demo: a valid code, an invalid code, a measurement and,
                          with the reader, a passport
    help, quit

--reader-socket PATH serves the document reader on a Unix socket at PATH to the simulated HID
library of valdorin-client-service-quickstart (started with VC_HIDSIM_SOCKET=PATH); it sends
each document as the reader's 32-byte input reports. --demo runs the demo at start, once the
service has opened every device; --once then ends the simulator, --no-stdin keeps it serving
without reading commands until it is stopped.
"""
import argparse
import array
import fcntl
import os
import re
import signal
import socket
import stat
import sys
import termios
import threading
import time

from ptyport import PtyPort

DEMO_VALID = "XP0123456789"
DEMO_INVALID = "NOT-A-PASS-42"
DEMO_MEASUREMENT = ("24.5", "33.1", "36.6")
MODE_LINE = "cfg.mode = body"

# The document reader's input reports: byte 0 unused, byte 1 the payload length, then the
# payload; a document is FS STX, its MRZ lines separated by CR, and CR ETX GS.
REPORT_SIZE = 32
MAX_PAYLOAD = REPORT_SIZE - 2
START_OF_DOCUMENT = b"\x1c\x02"
LINE_BREAK = b"\r"
END_OF_DOCUMENT = b"\r\x03\x1d"
OPENING_REPORT = b"\x20\x00"
KEEP_ALIVE_REPORT = b"\x30\x00"
OUTPUT_REPORT_LIMIT = 64  # bytes taken of one output report from the service
MRZ_LINE = re.compile(r"^[A-Z0-9<]{1,44}$")

# Sample documents of the fictitious state UTO and of NLD, every check digit valid.
DOCUMENTS = {
    "td1": ("identity card", ("I<NLDXA12345679123456789<<<<<<",
                              "8506151F3001019NLD<<<<<<<<<<<1",
                              "SAMPLE<<TEST<CASE<<<<<<<<<<<<<")),
    "td2": ("identity card", ("I<UTOSAMPLE<<TEST<CASE<<<<<<<<<<<<<<",
                              "AB12345671UTO8506151F3001019<<<<<<<0")),
    "td3": ("passport", ("P<UTOEXAMPLEFAMILYNAME<<GIVENONE<GIVENTWO<<<",
                         "AB12345671UTO8506151M30010191234567890<<<<74")),
}
DEMO_DOCUMENT = "td3"


def measurement_bytes(ambient, obj, body):
    """What the thermometer prints for one measurement."""
    lines = ("T Ambience = %s" % ambient, "T Object = %s" % obj, "T body = %s" % body, MODE_LINE)
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def code_bytes(code):
    """What the scanner sends for one code."""
    return code.encode("utf-8") + b"\r"


def document_reports(lines):
    """The reader's input reports for one document. A control sequence is never split over two
    reports: the service recognises one only inside a report."""
    data = START_OF_DOCUMENT + LINE_BREAK.join(line.encode("ascii") for line in lines) + END_OF_DOCUMENT
    whole = ((0, len(START_OF_DOCUMENT)), (len(data) - len(END_OF_DOCUMENT), len(data)))
    reports = []
    start = 0
    while start < len(data):
        end = min(start + MAX_PAYLOAD, len(data))
        for first, last in whole:
            if first < end < last:
                end = first
        chunk = data[start:end]
        reports.append(bytes((0, len(chunk))) + chunk + bytes(MAX_PAYLOAD - len(chunk)))
        start = end
    return reports


class Reader:
    """The document reader, served to the simulated HID library of the quick start's service on a
    Unix socket (SOCK_SEQPACKET, one message per report). A connection asks "E" (is a reader
    attached?) or "O" (open it); the answer is "1" or "0". An opened connection is the device:
    input reports go to it, output reports come from it. Unplugging ends the open connections."""

    REQUEST_LIMIT = 16

    def __init__(self, path, say):
        self.path = os.path.abspath(path)
        self.say = say
        if os.path.lexists(self.path):
            if not stat.S_ISSOCK(os.lstat(self.path).st_mode):
                raise SystemExit("simulator: %s exists and is not a socket; choose another path" % self.path)
            os.remove(self.path)  # left behind by an earlier run
        self._listener = socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET)
        try:
            self._listener.bind(self.path)
        except OSError as err:
            self._listener.close()
            raise SystemExit("simulator: cannot serve the reader at %s: %s" % (self.path, err.strerror or err))
        self._listener.listen(8)
        self._lock = threading.Lock()
        self.plugged = True
        self._devices = {}  # open connection -> True once its opening report came
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self._listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            try:
                conn.settimeout(2.0)
                request = conn.recv(self.REQUEST_LIMIT)
                conn.settimeout(None)
                with self._lock:
                    answer = b"1" if self.plugged else b"0"
                    if request == b"O" and self.plugged:
                        self._devices[conn] = False
                conn.send(answer)
                if request != b"O" or answer != b"1":
                    return
                self._device(conn)
            except OSError:
                pass
            finally:
                with self._lock:
                    self._devices.pop(conn, None)

    def _device(self, conn):
        """Takes the output reports of one open device until the service closes it or the
        reader is unplugged."""
        keep_alive_seen = False
        while True:
            report = conn.recv(OUTPUT_REPORT_LIMIT)
            if not report:
                if self.plugged:
                    self.say("reader closed by the service")
                return
            if report == OPENING_REPORT:
                with self._lock:
                    if conn in self._devices:
                        self._devices[conn] = True
                self.say("reader opened by the service (opening report 20 00)")
            elif report == KEEP_ALIVE_REPORT:
                if not keep_alive_seen:
                    self.say("reader: keep-alive reports arrive (30 00, every 3 s)")
                keep_alive_seen = True
            else:
                self.say("reader: unknown output report %s" % report.hex(" "))

    def opened_by_service(self):
        with self._lock:
            return any(self._devices.values())

    def unread(self):
        """Bytes sent that the service has not read yet."""
        count = 0
        with self._lock:
            conns = list(self._devices)
        for conn in conns:
            queued = array.array("i", [0])
            try:
                fcntl.ioctl(conn.fileno(), termios.TIOCOUTQ, queued, True)
            except (OSError, ValueError):
                continue
            count += queued[0]
        return count

    def send_document(self, lines):
        """Sends one document to every open device; False when none took it."""
        with self._lock:
            plugged = self.plugged
            conns = [c for c, opened in self._devices.items() if opened]
        if not plugged:
            self.say("the reader is unplugged; type 'plug' first")
            return False
        if not conns:
            self.say("the service has not opened the reader (is it the quick start's build, with "
                     "[desko] enabled and VC_HIDSIM_SOCKET=%s?); nothing sent" % self.path)
            return False
        sent = False
        for conn in conns:
            try:
                for report in document_reports(lines):
                    conn.send(report)
                sent = True
            except OSError:
                pass
        return sent

    def _drop_devices(self):
        """Marks the reader unplugged and ends every open device connection."""
        with self._lock:
            self.plugged = False
            conns = list(self._devices)
        for conn in conns:
            try:
                conn.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def unplug(self):
        self._drop_devices()
        self.say("reader unplugged")

    def plug(self):
        with self._lock:
            was = self.plugged
            self.plugged = True
        self.say("reader plugged in" if not was else "the reader is plugged in already")

    def close(self):
        try:
            self._listener.close()
        except OSError:
            pass
        try:
            if stat.S_ISSOCK(os.lstat(self.path).st_mode):
                os.remove(self.path)
        except OSError:
            pass
        self._drop_devices()


class Simulator:
    def __init__(self, scanner, thermometer, out=sys.stdout, delay=1.0, reader=None):
        self.scanner = scanner
        self.thermometer = thermometer
        self.reader = reader
        self.out = out
        self.delay = delay

    def say(self, text):
        print("simulator: " + text, file=self.out, flush=True)

    def devices(self):
        """The devices played, by name."""
        return {name: d for name, d in (("scanner", self.scanner), ("thermometer", self.thermometer),
                                        ("reader", self.reader)) if d}

    def scan(self, code):
        self.scanner.send(code_bytes(code))
        self.say("scanner sent %r + CR" % code)

    def measure(self, ambient, obj, body):
        self.thermometer.send(measurement_bytes(ambient, obj, body))
        self.say("thermometer sent ambient %s, object %s, body %s" % (ambient, obj, body))

    def document(self, words):
        """Lays a document on the reader: a sample's name (td1, td2, td3) or MRZ lines."""
        if self.reader is None:
            self.say("no document reader here: start the simulator with --reader-socket (scripts/run.sh does)")
            return
        name = words[0].lower() if words else DEMO_DOCUMENT
        if len(words) <= 1 and name in DOCUMENTS:
            what, lines = DOCUMENTS[name]
            label = "%s %s" % (name.upper(), what)
        elif words and all(MRZ_LINE.match(w) for w in words):
            lines, label = words, "document of %d line%s" % (len(words), "" if len(words) == 1 else "s")
        else:
            self.say("a document is: doc [td1|td2|td3], or doc followed by its MRZ lines (A-Z, 0-9, <; "
                     "at most 44 characters each)")
            return
        if self.reader.send_document(lines):
            self.say("reader sent a %s: %s" % (label, " / ".join(lines)))

    def wait_opened(self, timeout):
        """Waits until the service has opened both ports (or timeout seconds have passed)."""
        deadline = time.monotonic() + timeout
        devices = self.devices()
        if not all(d.opened_by_service() for d in devices.values()):
            self.say("waiting for the service to open the ports%s ..." % (" and the reader" if self.reader else ""))
        while not all(d.opened_by_service() for d in devices.values()):
            if time.monotonic() >= deadline:
                waiting = ", ".join(name for name, d in devices.items() if not d.opened_by_service())
                self.say("the service has not opened the %s after %g s; sending anyway" % (waiting, timeout))
                return False
            time.sleep(0.1)
        return True

    def wait_read(self, timeout):
        """Waits until the service has read everything sent (or timeout seconds have passed)."""
        deadline = time.monotonic() + timeout
        while any(d.unread() for d in self.devices().values()) and time.monotonic() < deadline:
            time.sleep(0.05)

    def demo(self):
        self.say("demo: a valid code, an invalid code, a measurement%s"
                 % (", a passport" if self.reader else ""))
        # Each code is read by the service before the next is sent: two codes in one read
        # would make one code with a CR inside.
        self.scan(DEMO_VALID)
        self.wait_read(5.0)
        time.sleep(self.delay)
        self.scan(DEMO_INVALID)
        self.wait_read(5.0)
        time.sleep(self.delay)
        self.measure(*DEMO_MEASUREMENT)
        if self.reader:
            time.sleep(self.delay)
            self.document([DEMO_DOCUMENT])
        self.say("demo done")

    def command(self, line):
        """Carries out one typed command; returns False for quit."""
        text = line.strip()
        words = text.split()
        if not words:
            return True
        head = words[0].lower()
        if head in ("quit", "exit"):
            return False
        if head in ("help", "?"):
            print(__doc__.split("\n\n")[3].rstrip(), file=self.out, flush=True)
        elif head == "demo" and len(words) == 1:
            self.demo()
        elif head == "t" and len(words) == 4:
            self.measure(*words[1:])
        elif head == "t":
            self.say("a measurement is: t <ambient> <object> <body>, for example t 24.5 33.1 36.6")
        elif head == "doc":
            self.document(words[1:])
        elif head in ("unplug", "plug") and len(words) == 1:
            if self.reader is None:
                self.say("no document reader here: start the simulator with --reader-socket (scripts/run.sh does)")
            elif head == "unplug":
                self.reader.unplug()
            else:
                self.reader.plug()
        elif head == "code" and len(words) > 1:
            self.scan(text[len(words[0]):].strip())
        else:
            self.scan(text)
        return True

    def interact(self, stream):
        self.say("type a code, 't <ambient> <object> <body>', %s'demo', 'help' or 'quit'"
                 % ("'doc [td1|td2|td3]', 'unplug', 'plug', " if self.reader else ""))
        for line in stream:
            if not self.command(line):
                return


def port(link):
    """A device's pseudo-terminal, plugged for the simulator's whole run."""
    try:
        return PtyPort(link, keep_slave=True).plug()
    except FileExistsError as e:
        raise SystemExit("simulator: %s" % e)


def main(argv=None):
    first, rest = __doc__.split("\n\n", 1)
    parser = argparse.ArgumentParser(description=first,
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog=rest)
    parser.add_argument("--scanner-link", metavar="PATH", help="make PATH a symlink to the scanner's port")
    parser.add_argument("--thermometer-link", metavar="PATH", help="make PATH a symlink to the thermometer's port")
    parser.add_argument("--reader-socket", metavar="PATH",
                        help="serve the document reader on a Unix socket at PATH (for VC_HIDSIM_SOCKET)")
    parser.add_argument("--demo", action="store_true", help="run the demo at start")
    parser.add_argument("--once", action="store_true", help="end after the demo")
    parser.add_argument("--no-stdin", action="store_true", help="read no commands; serve until stopped")
    parser.add_argument("--delay", type=float, default=1.0, help="seconds between the demo's steps (default 1)")
    parser.add_argument("--wait-open", type=float, default=30.0,
                        help="seconds the demo waits for the service to open the devices (default 30)")
    args = parser.parse_args(argv)

    stop = threading.Event()

    def on_signal(*_):
        stop.set()
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    scanner = thermometer = reader = None
    try:
        scanner = port(args.scanner_link)
        thermometer = port(args.thermometer_link)
        for name, p in (("scanner", scanner), ("thermometer", thermometer)):
            print("simulator: %-11s %s%s" % (name, p.tty, "  (link %s)" % p.link if p.link else ""), flush=True)
        sim = Simulator(scanner, thermometer, delay=args.delay)
        if args.reader_socket:
            reader = Reader(args.reader_socket, sim.say)
            sim.reader = reader
            print("simulator: %-11s %s  (VC_HIDSIM_SOCKET)" % ("reader", reader.path), flush=True)
        if args.demo:
            sim.wait_opened(args.wait_open)
            sim.demo()
            if args.once:
                sim.wait_read(5.0)  # closing the ports would drop what the service has not read
                return 0
        if args.no_stdin:
            while not stop.wait(1.0):
                pass
        else:
            sim.interact(sys.stdin)
    except KeyboardInterrupt:
        pass
    finally:
        for p in (scanner, thermometer, reader):
            if p:
                p.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
