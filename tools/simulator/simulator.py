#!/usr/bin/env python3
"""Device simulator: plays a code scanner and an IR thermometer on two pseudo-terminals, so the
service can read them as serial ports (Linux, standard library only).

    simulator.py [--scanner-link PATH] [--thermometer-link PATH] [--demo [--once]] [--no-stdin]

It prints the two port paths (and makes PATH a symlink to each when asked), then reads commands
from standard input, one per line:

    XP0123456789          any other text is scanned as a code: sent with CR
    code TEXT             TEXT scanned as a code even when it looks like a command
    t 24.5 33.1 36.6      a measurement: ambient, object and body temperature, sent as the
                          thermometer prints it ("T Ambience = 24.5" ... "cfg.mode ..." with CR LF)
    demo                  the scripted demo: a valid code, an invalid code, a measurement
    help, quit

--demo runs the demo at start, once the service has opened both ports; --once then ends the
simulator, --no-stdin keeps it serving without reading commands until it is stopped.
"""
import argparse
import array
import fcntl
import os
import pty
import select
import signal
import sys
import termios
import threading
import time

DEMO_VALID = "XP0123456789"
DEMO_INVALID = "NOT-A-PASS-42"
DEMO_MEASUREMENT = ("24.5", "33.1", "36.6")
MODE_LINE = "cfg.mode = body"


def measurement_bytes(ambient, obj, body):
    """What the thermometer prints for one measurement."""
    lines = ("T Ambience = %s" % ambient, "T Object = %s" % obj, "T body = %s" % body, MODE_LINE)
    return "".join(line + "\r\n" for line in lines).encode("utf-8")


def code_bytes(code):
    """What the scanner sends for one code."""
    return code.encode("utf-8") + b"\r"


class Port:
    """One simulated device: a pty whose other end the service opens as its serial port."""

    def __init__(self, name, link=None):
        self.name = name
        self.master, self._slave = pty.openpty()  # the slave stays open here, so the path lives on
        self.path = os.ttyname(self._slave)
        self.link = None
        if link:
            link = os.path.abspath(link)
            if os.path.islink(link):
                os.remove(link)
            elif os.path.exists(link):
                raise SystemExit("simulator: %s exists and is not a symlink; choose another path" % link)
            os.symlink(self.path, link)
            self.link = link
        self._lock = threading.Lock()
        # Whatever the line discipline echoes back before the service sets the line raw is read
        # and dropped, so it can never fill the pty's buffer.
        threading.Thread(target=self._drain, daemon=True).start()

    def _drain(self):
        while True:
            try:
                if not os.read(self.master, 4096):
                    return
            except OSError:
                return

    def opened_by_service(self):
        """True once the port is in raw mode, as the service sets it when it opens the port."""
        try:
            lflag = termios.tcgetattr(self.master)[3]
        except termios.error:
            return False
        return not lflag & termios.ICANON

    def unread(self):
        """Bytes sent that the service has not read yet."""
        count = array.array("i", [0])
        try:
            fcntl.ioctl(self._slave, termios.FIONREAD, count, True)
        except OSError:
            return 0
        return count[0]

    def send(self, data):
        with self._lock:
            view = memoryview(data)
            while view:
                n = os.write(self.master, view)
                view = view[n:]

    def close(self):
        if self.link:
            try:
                if os.path.islink(self.link) and os.readlink(self.link) == self.path:
                    os.remove(self.link)
            except OSError:
                pass
        for fd in (self.master, self._slave):
            try:
                os.close(fd)
            except OSError:
                pass


class Simulator:
    def __init__(self, scanner, thermometer, out=sys.stdout, delay=1.0):
        self.scanner = scanner
        self.thermometer = thermometer
        self.out = out
        self.delay = delay

    def say(self, text):
        print("simulator: " + text, file=self.out, flush=True)

    def scan(self, code):
        self.scanner.send(code_bytes(code))
        self.say("scanner sent %r + CR" % code)

    def measure(self, ambient, obj, body):
        self.thermometer.send(measurement_bytes(ambient, obj, body))
        self.say("thermometer sent ambient %s, object %s, body %s" % (ambient, obj, body))

    def wait_opened(self, timeout):
        """Waits until the service has opened both ports (or timeout seconds have passed)."""
        deadline = time.monotonic() + timeout
        ports = (self.scanner, self.thermometer)
        if not all(p.opened_by_service() for p in ports):
            self.say("waiting for the service to open the ports ...")
        while not all(p.opened_by_service() for p in ports):
            if time.monotonic() >= deadline:
                waiting = ", ".join(p.name for p in ports if not p.opened_by_service())
                self.say("the service has not opened the %s port after %g s; sending anyway" % (waiting, timeout))
                return False
            time.sleep(0.1)
        return True

    def wait_read(self, timeout):
        """Waits until the service has read everything sent (or timeout seconds have passed)."""
        deadline = time.monotonic() + timeout
        while any(p.unread() for p in (self.scanner, self.thermometer)) and time.monotonic() < deadline:
            time.sleep(0.05)

    def demo(self):
        self.say("demo: a valid code, an invalid code, a measurement")
        # Each code is read by the service before the next is sent: two codes in one read
        # would make one code with a CR inside.
        self.scan(DEMO_VALID)
        self.wait_read(5.0)
        time.sleep(self.delay)
        self.scan(DEMO_INVALID)
        self.wait_read(5.0)
        time.sleep(self.delay)
        self.measure(*DEMO_MEASUREMENT)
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
        elif head == "code" and len(words) > 1:
            self.scan(text[len(words[0]):].strip())
        else:
            self.scan(text)
        return True

    def interact(self, stream):
        self.say("type a code, 't <ambient> <object> <body>', 'demo', 'help' or 'quit'")
        for line in stream:
            if not self.command(line):
                return


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("--scanner-link", metavar="PATH", help="make PATH a symlink to the scanner's port")
    parser.add_argument("--thermometer-link", metavar="PATH", help="make PATH a symlink to the thermometer's port")
    parser.add_argument("--demo", action="store_true", help="run the demo at start")
    parser.add_argument("--once", action="store_true", help="end after the demo")
    parser.add_argument("--no-stdin", action="store_true", help="read no commands; serve until stopped")
    parser.add_argument("--delay", type=float, default=1.0, help="seconds between the demo's steps (default 1)")
    parser.add_argument("--wait-open", type=float, default=30.0,
                        help="seconds the demo waits for the service to open the ports (default 30)")
    args = parser.parse_args(argv)

    stop = threading.Event()

    def on_signal(*_):
        stop.set()
        raise KeyboardInterrupt

    signal.signal(signal.SIGTERM, on_signal)
    scanner = thermometer = None
    try:
        scanner = Port("scanner", args.scanner_link)
        thermometer = Port("thermometer", args.thermometer_link)
        for p in (scanner, thermometer):
            print("simulator: %-11s %s%s" % (p.name, p.path, "  (link %s)" % p.link if p.link else ""), flush=True)
        sim = Simulator(scanner, thermometer, delay=args.delay)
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
        for p in (scanner, thermometer):
            if p:
                p.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
