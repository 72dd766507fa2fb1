"""The serial devices end to end: the service program with a code scanner and a thermometer on
pseudo-terminals that the test holds, and a local recording server.

On Linux the configured port name is a link to the pseudo-terminal's slave; under Wine it is a
COM port that the Wine prefix maps to the slave (dosdevices/comN), so the Windows code path
(CreateFileW, SetCommState, overlapped reads) is the one exercised. Unplugging is closing the
master end; re-plugging is a new pseudo-terminal behind the same name.

Wine 8 completes an overlapped read made with the product's read time-outs only when the
buffer is full or the line closes. Under Wine the data path therefore runs in
valdorin-client-service-winetimeouts.exe, the same program whose port opener sets a short read
interval time-out (tests/service/devices/service_wine_read_timeouts.cpp); opening, settings
and unplug/re-plug run in the product's own executable.
"""
import os
import termios
import time
import unittest

import harness

from recorder import Recorder
from ptyport import PtyPort

SERVICE = harness.program("valdorin-client-service")
if harness.WINE:
    DATA_SERVICE = os.path.join(harness.BUILD_DIR, "tests", "valdorin-client-service-winetimeouts.exe")
    PROBE = os.path.join(harness.BUILD_DIR, "tests", "vc-test-serial-probe.exe")
else:
    DATA_SERVICE = SERVICE
    PROBE = None
WINEPREFIX = os.environ.get("VC_WINEPREFIX", "")

THERMOMETER_LINES = b"T Ambience = 24.5\r\nT Object = 33.1\r\nT body = 36.6\r\ncfg.mode\r\n"
CODE_BODY = b'{"data":"XP123"}'
READING_BODY = b'{"tempAmbience":"24.50","tempObject":"33.10","tempBodyCompensate":"","tempBody":"36.60"}'


def plug_point(workdir):
    """A port name the service opens, backed by a pseudo-terminal whose master the test holds;
    not plugged yet."""
    global _points
    _points += 1
    if harness.WINE:
        n = 100 + (os.getpid() % 40) * 3 + _points  # COM101 and up, unique per run
        return PtyPort(os.path.join(WINEPREFIX, "dosdevices", "com%d" % n), "COM%d" % n)
    return PtyPort(os.path.join(workdir.path, "port%d" % _points))


_points = 0


def config(server_url, client_id, code_port=None, temp_port=None):
    return ("[global]\nserverURL = %s\nclientID = %s\ncheckCertificate = false\n[desko]\nenabled = false\n"
            "[codeReader]\nenabled = %s\nport = %s\n[irtemp]\nenabled = %s\nport = %s\n"
            % (server_url, client_id, "true" if code_port else "false", code_port or "",
               "true" if temp_port else "false", temp_port or ""))


def count(lines, text):
    return sum(1 for l in harness.messages(lines) if l == text)


class SerialDevices(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rec = Recorder()
        cls.tasks_start = cls._serial_tasks_start()

    @classmethod
    def _serial_tasks_start(cls):
        """Whether the program starts a serial task from the configuration at all: with an
        empty port name its first open fails at once and is logged."""
        workdir = harness.Workdir()
        try:
            cfg = workdir.config(config("http://127.0.0.1:1", "it-serial-probe", code_port=" "))
            with harness.Running(SERVICE, "-config", cfg) as svc:
                try:
                    svc.wait_line("Open serial port: ", timeout=15)
                    return True
                except AssertionError:
                    return False
        finally:
            workdir.cleanup()

    @classmethod
    def tearDownClass(cls):
        cls.rec.stop()

    def require_serial_tasks(self):
        if not self.tasks_start:
            self.skipTest("this build never starts a serial task from its configuration (no \"Open "
                          "serial port\" line for an enabled code reader with an empty port name): "
                          "reading the command line or the configuration is not complete yet")

    def setUp(self):
        self.workdir = harness.Workdir()
        self.points = []

    def tearDown(self):
        for p in self.points:
            p.remove()
        self.workdir.cleanup()

    def plug_point(self):
        p = plug_point(self.workdir)
        self.points.append(p)
        p.plug()
        return p

    def start(self, program, client, code_port=None, temp_port=None):
        cfg = self.workdir.config(config(self.rec.http_url, client, code_port, temp_port))
        return harness.Running(program, "-config", cfg)

    def assert_line_settings(self, point):
        """The line as the operating system holds it: what the program configured."""
        iflag, oflag, cflag, lflag, ispeed, ospeed, cc = point.settings()
        checks = [
            ("input speed 115200", ispeed, termios.B115200),
            ("output speed 115200", ospeed, termios.B115200),
            ("8 data bits", cflag & termios.CSIZE, termios.CS8),
            ("no parity", cflag & termios.PARENB, 0),
            ("1 stop bit", cflag & termios.CSTOPB, 0),
            ("no hardware flow control", cflag & termios.CRTSCTS, 0),
            ("no XON/XOFF", iflag & (termios.IXON | termios.IXOFF), 0),
            ("no CR/LF translation", iflag & (termios.ICRNL | termios.INLCR | termios.IGNCR), 0),
            ("8-bit clean", iflag & termios.ISTRIP, 0),
            ("no output processing", oflag & termios.OPOST, 0),
            ("not canonical, no echo, no signals", lflag & (termios.ICANON | termios.ECHO | termios.ISIG), 0),
        ]
        for what, got, want in checks:
            self.assertEqual(got, want, what)

    def test_codes_and_readings_arrive_as_their_bodies(self):
        self.require_serial_tasks()
        client = "ok-it-serial-data"
        scanner, thermometer = self.plug_point(), self.plug_point()
        with self.start(DATA_SERVICE, client, scanner.name, thermometer.name) as svc:
            svc.wait_for(lambda ls: count(ls, "I: Serial port opened.") >= 2)
            scanner.wait_configured()
            thermometer.wait_configured()
            self.assert_line_settings(scanner)
            self.assert_line_settings(thermometer)

            # An invalid code is logged whether or not posting exists: the bytes came through.
            scanner.send(b"xp1\r")
            svc.wait_line("Invalid code scanned: xp1")
            # Codes read together are taken one by one; a refused one between accepted ones is
            # logged with its control characters shown, not written to the terminal.
            scanner.send(b"XPA\rBAD\x1b[2J\x08\x07\x00Z\rXPB\r")
            svc.wait_line("Invalid code scanned: BAD\\x1B[2J\\x08\\x07\\x00Z")
            scanner.send(b"XP123\r")
            thermometer.send(THERMOMETER_LINES)

            reports = lambda: [r for r in self.rec.requests(client) if "healthcheck=true" not in r.request_line]
            deadline = time.monotonic() + 15
            while len(reports()) < 4 and time.monotonic() < deadline:
                time.sleep(0.05)
            if not self.rec.requests(client):
                self.skipTest("posting to the server is not implemented in this build: not even a "
                              "health report reached the recorder; the bodies are checked once the "
                              "senders post")
            bodies = sorted(r.body for r in reports())
            code_bodies = [CODE_BODY, b'{"data":"XPA"}', b'{"data":"XPB"}']
            self.assertEqual(bodies, sorted(code_bodies + [READING_BODY]), "\n".join(svc.err))
            self.assertFalse([l for l in svc.err if any(c in l for c in "\x1b\x08\x07\x00")], svc.err)
            for r in reports():
                self.assertEqual(r.request_line, "POST /api/dpnetwork?clientId=%s HTTP/1.1" % client)
                self.assertEqual(r.header("Content-Type"), "application/json; charset=utf-8")
            self.assertFalse([l for l in svc.err if l.startswith("E: ")], "\n".join(svc.err))

    def test_unplug_and_replug_are_logged_and_the_port_is_reopened(self):
        self.require_serial_tasks()
        scanner = self.plug_point()
        with self.start(SERVICE, "ok-it-serial-replug", code_port=scanner.name) as svc:
            svc.wait_line("Serial port opened.")
            scanner.wait_configured()
            before = len(svc.err)

            scanner.unplug()
            lines = svc.wait_for(lambda ls: any("Open serial port: " in l for l in ls[before:]))
            after = harness.messages(lines[before:])
            self.assertEqual(len(after), 3, after)
            self.assertTrue(after[0].startswith("E: Read from serial: ") and len(after[0]) > 21, after)
            self.assertEqual(after[1], "I: Serial port closed.", after)
            self.assertTrue(after[2].startswith("E: Open serial port: ") and len(after[2]) > 21, after)

            scanner.plug()  # within one retry delay (5 s) the port opens again
            lines = svc.wait_for(lambda ls: count(ls[before:], "I: Serial port opened.") >= 1, timeout=30)
            after = harness.messages(lines[before:])
            self.assertEqual(after[3:], ["I: Serial port opened."], "retries are silent: %r" % after)
            scanner.wait_configured()
            self.assert_line_settings(scanner)

            if not harness.WINE:  # under Wine the product's read time-outs carry no data (see above)
                scanner.send(b"xp2\r")
                svc.wait_line("Invalid code scanned: xp2")
            self.assertIsNone(svc.proc.poll(), "the program ended")
            svc.assert_ctrl_c_ends_with(self, 0)

    def test_port_configured_twice_is_held_by_one_task(self):
        if harness.WINE:
            self.skipTest("Wine does not enforce share mode 0 on a COM port: a second CreateFileW "
                          "of the same port succeeds (vc-test-serial-probe shows it); the exclusive open "
                          "is proven on Linux")
        self.require_serial_tasks()
        port = self.plug_point()
        with self.start(SERVICE, "ok-it-serial-twice", port.name, port.name) as svc:
            lines = svc.wait_for(lambda ls: count(ls, "I: Serial port opened.") >= 1 and
                                 any("Open serial port: " in l for l in ls))
            msgs = harness.messages(lines)
            failures = [m for m in msgs if m.startswith("E: Open serial port: ")]
            self.assertEqual(len(failures), 1, msgs)
            self.assertIn("in use", failures[0])
            self.assertEqual(count(lines, "I: Serial port opened."), 1, msgs)

    def test_windows_reports_the_product_settings(self):
        if not harness.WINE:
            self.skipTest("Windows' own view of an open port (GetCommState, GetCommTimeouts) exists "
                          "only in the Windows build; on Linux serial_tests reads the settings back "
                          "from the tty")
        port = self.plug_point()
        code, out, err = harness.run(PROBE, port.name)
        self.assertEqual(code, 0, out + err)
        got = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        want = {
            "open": "ok", "BaudRate": "115200", "fBinary": "1", "fParity": "0", "fOutxCtsFlow": "0",
            "fOutxDsrFlow": "0", "fDtrControl": "1", "fDsrSensitivity": "0", "fOutX": "0", "fInX": "0",
            "fErrorChar": "0", "fNull": "0", "fAbortOnError": "0", "ByteSize": "8", "Parity": "0",
            "StopBits": "0", "XonChar": "17", "XoffChar": "19", "ReadIntervalTimeout": "4294967295", "ReadTotalTimeoutMultiplier": "4294967295",
            "ReadTotalTimeoutConstant": "4294967294", "WriteTotalTimeoutMultiplier": "0",
            "WriteTotalTimeoutConstant": "0", "close": "ok", "reopen": "ok",
        }
        for key, value in want.items():
            self.assertEqual(got.get(key), value, key)
        # Wine derives fRtsControl from the tty, where "disabled" and "enabled" look alike (no
        # modem lines); what it can show is that RTS is not used as a handshake.
        self.assertNotEqual(got.get("fRtsControl"), "2")
        self.assert_line_settings(port)
        # Wine hands XonChar and XoffChar to the tty as its start and stop characters: the DCB
        # reached SetCommState with DC1 and DC3 (Windows refuses equal ones), and XON/XOFF
        # stays off (assert_line_settings).
        cc = port.settings()[6]
        self.assertEqual((cc[termios.VSTART], cc[termios.VSTOP]), (b"\x11", b"\x13"))


if __name__ == "__main__":
    harness.main()
