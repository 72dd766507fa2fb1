"""valdorin-client-check as a black box: the built program against real parts on this target
(the .exe under Wine): a table of config.ini files, local HTTPS servers whose certificates come
from a throwaway CA made here with openssl (good, expired, wrong host name, untrusted root), a
closed port, and pseudo-terminals as serial ports."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from recorder import Recorder  # noqa: E402
from test_serial import plug_point  # noqa: E402

CHECK = harness.program("valdorin-client-check")
WINE_TLS = ("under Wine, Schannel does not reject an untrusted, expired or wrong-name certificate "
            "(the handshake succeeds); this case is shown on the Linux build")


def openssl(*args, cwd):
    subprocess.run(["openssl"] + list(args), cwd=cwd, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Authority:
    """A throwaway CA (and a second, untrusted one) and server certificates they sign."""

    def __init__(self, path):
        self.path = path
        for name in ("ca", "rogue"):
            openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=Check Test %s" % name, "-keyout", name + ".key", "-out", name + ".pem", cwd=path)
        with open(os.path.join(path, "ca.cnf"), "w") as f:
            f.write("[ca]\ndefault_ca = d\n[d]\ndatabase = index.txt\nnew_certs_dir = .\nserial = serial\n"
                    "default_md = sha256\npolicy = p\nunique_subject = no\n[p]\ncommonName = supplied\n")

    def issue(self, name, host, signer="ca", dates=("-days", "2")):
        """A server certificate for host, signed by signer, valid for dates; returns (cert, key)."""
        for f, text in (("index.txt", ""), ("serial", "1000\n")):
            if not os.path.exists(os.path.join(self.path, f)):
                with open(os.path.join(self.path, f), "w") as out:
                    out.write(text)
        with open(os.path.join(self.path, name + ".ext"), "w") as f:
            f.write("subjectAltName = DNS:%s\n" % host)
        openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + host, "-keyout", name + ".key",
                "-out", name + ".csr", cwd=self.path)
        openssl("ca", "-batch", "-config", "ca.cnf", "-cert", signer + ".pem", "-keyfile", signer + ".key",
                "-in", name + ".csr", "-out", name + ".pem", "-extfile", name + ".ext", *dates, cwd=self.path)
        return os.path.join(self.path, name + ".pem"), os.path.join(self.path, name + ".key")


def server(cert, key):
    """A recording HTTPS server on 127.0.0.1 with this certificate."""
    return Recorder(certificate=(cert, key))


def posted_paths(rec):
    """The target of every POST the server took, in order."""
    return [r.target for r in rec.all_requests() if r.method == "POST"]


def trusts(ca_file):
    """On Linux, the command prefix that runs the check with ca_file as the system's trust store
    (a private mount namespace), or None when this machine does not allow it."""
    bundle = "/etc/ssl/certs/ca-certificates.crt"
    if harness.WINE or not os.path.exists(bundle) or not shutil.which("unshare"):
        return None
    probe = subprocess.run(["unshare", "-m", "true"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return None
    return ["unshare", "-m", "sh", "-c", 'mount --bind "$0" %s && exec "$@"' % bundle, ca_file]


class CheckTest(unittest.TestCase):
    def setUp(self):
        self.work = harness.Workdir()

    def tearDown(self):
        self.work.cleanup()

    def check(self, config, *args, prefix=None, expect_json=True):
        """Runs the check on this config.ini text with -json; returns (exit code, rows by id, seconds)."""
        path = self.work.config(config)
        cmd = harness.command(CHECK, "-config", path, "-json", *args)
        start = time.monotonic()
        p = subprocess.run((prefix or []) + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        took = time.monotonic() - start
        out = p.stdout.decode("utf-8")
        doc = json.loads(out)
        rows = {}
        for row in doc["rows"]:
            self.assertEqual(set(row), {"id", "status", "found", "fix"})
            self.assertIn(row["status"], ("ok", "warning", "error"))
            self.assertTrue(row["status"] == "ok" or row["fix"], row)
            rows[row["id"]] = row
        self.assertEqual(p.returncode, {"ok": 0, "warning": 1, "error": 2}[doc["status"]], out)
        return p.returncode, rows, took


def base(url="http://127.0.0.1:9", extra=""):
    return "[global]\nserverURL = %s\nclientID = desk-7\n%s" % (url, extra)


class ConfigRows(CheckTest):
    CASES = [
        # (what, config text or None for no file, row id, status, text in found)
        ("missing file", None, "config.file", "error", "cannot read"),
        ("UTF-16 file", "\ufeff[global]\nserverURL = http://a\n".encode("utf-16-le"), "config.file", "error", "UTF-16"),
        ("syntax error", "[global\n", "config.file", "error", "cannot read"),
        ("key typo", base(extra="serverUrl = http://b\n"), "config.names", "warning",
         "`serverUrl`: not a setting; did you mean `serverURL`?"),
        ("section typo", base() + "[Global]\nclientID = x\n", "config.names", "warning",
         "[Global]: not a section; did you mean [global]?"),
        ("unknown key far from all", base(extra="codereaderport = COM3\n"), "config.names", "warning",
         "`codereaderport`: not a setting of [global]"),
        ("clean names", base(), "config.names", "ok", "every section and key"),
        ("from file", base(), "config.global.clientID", "ok", '"desk-7" (file)'),
        ("default", base(), "config.global.checkCertificate", "ok", "(default)"),
        ("bad boolean", base(extra="checkCertificate = maybe\n"), "config.global.checkCertificate", "warning",
         '"maybe" is not usable'),
        ("verification off", base(extra="checkCertificate = no\n"), "config.global.checkCertificate", "warning",
         "not verified"),
        ("no serverURL", "[global]\nclientID = a\n", "config.global.serverURL", "error", "not set"),
        ("refused serverURL", base("http://a:b"), "config.global.serverURL", "error", "the service refuses it"),
        ("scheme not sent", base("ftp://a"), "config.global.serverURL", "error", "sends nothing"),
        ("plain http", base(), "config.global.serverURL", "warning", "unencrypted"),
        ("empty clientID", "[global]\nserverURL = http://127.0.0.1:9\n", "config.global.clientID", "error", "not set"),
        ("port names nothing", base() + "[codeReader]\nenabled = yes\nport = %s\n"
         % ("COM250" if harness.WINE else "/dev/vc-check-no-such-port"), "config.codeReader.port", "error",
         "no such serial port"),
        ("enabled without port", base() + "[irtemp]\nenabled = true\n", "config.irtemp.port", "error", "names no port"),
    ]

    def test_config_table(self):
        for what, text, row_id, status, found in self.CASES:
            with self.subTest(what):
                if text is None:
                    path = os.path.join(self.work.path, "absent.ini")
                    p = subprocess.run(harness.command(CHECK, "-json", "-config", harness.native_path(path)),
                                       stdout=subprocess.PIPE, timeout=60)
                    rows = {r["id"]: r for r in json.loads(p.stdout)["rows"]}
                    self.assertEqual(p.returncode, 2)
                else:
                    if isinstance(text, bytes):
                        with open(os.path.join(self.work.path, "config.ini"), "wb") as f:
                            f.write(text)
                        p = subprocess.run(harness.command(CHECK, "-json", "-config",
                                                           harness.native_path(os.path.join(self.work.path, "config.ini"))),
                                           stdout=subprocess.PIPE, timeout=60)
                        rows = {r["id"]: r for r in json.loads(p.stdout)["rows"]}
                    else:
                        _, rows, _ = self.check(text)
                self.assertEqual(rows[row_id]["status"], status, rows[row_id])
                self.assertIn(found, rows[row_id]["found"])


class CommandLine(CheckTest):
    def test_usage_and_exit_codes(self):
        code, out, _ = harness.run(CHECK, "-h")
        self.assertEqual(code, 0)
        for flag in ("-config", "-json", "-send-health", "-write-event"):
            self.assertIn(flag, out)
        code, _, err = harness.run(CHECK, "--nosuch")
        self.assertEqual(code, 3)
        self.assertIn("flag provided but not defined: -nosuch", err)
        code, _, err = harness.run(CHECK, "-json=perhaps")
        self.assertEqual(code, 3)

    def test_table_fits_100_columns_without_colour(self):
        path = self.work.config(base(extra="serverUrl = x\n" + "clientIDX = " + "y" * 150 + "\n"))
        code, out, _ = harness.run(CHECK, "--config", path)
        self.assertEqual(code, 2)
        self.assertNotIn("\x1b[", out)
        for line in out.splitlines():
            self.assertLessEqual(len(line), 100, line)
        self.assertIn("fix: ", out)


class ServerRows(CheckTest):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vc-check-ca-")
        ca = Authority(cls.dir)
        cls.ca_file = os.path.join(cls.dir, "ca.pem")
        cls.servers = {
            "good": server(*ca.issue("good", "localhost")),
            "expired": server(*ca.issue("expired", "localhost",
                                        dates=("-startdate", "20200101000000Z", "-enddate", "20200201000000Z"))),
            "wrong host": server(*ca.issue("wrong", "wrong.example")),
            "untrusted": server(*ca.issue("untrusted", "localhost", signer="rogue")),
        }

    @classmethod
    def tearDownClass(cls):
        problems = []
        for s in cls.servers.values():
            try:
                s.stop()
            except AssertionError as e:  # reports that do not conform to docs/openapi.yaml
                problems.append(str(e))
        shutil.rmtree(cls.dir, ignore_errors=True)
        if problems:
            raise AssertionError("\n".join(problems))

    def url(self, name):
        return "https://localhost:%d" % self.servers[name].https_port

    def test_good_certificate_and_health_report(self):
        prefix = trusts(self.ca_file)
        if prefix is None and not harness.WINE:
            self.skipTest("this machine allows no private mount namespace to trust the test CA")
        code, rows, _ = self.check(base(self.url("good")), "-send-health", prefix=prefix)
        self.assertEqual(rows["server.resolve"]["status"], "ok")
        self.assertEqual(rows["server.connect"]["status"], "ok")
        self.assertEqual(rows["server.tls"]["status"], "ok", rows["server.tls"])
        self.assertIn("names localhost", rows["server.tls"]["found"])
        self.assertEqual(rows["server.health"]["status"], "ok", rows["server.health"])
        self.assertIn("HTTP 200", rows["server.health"]["found"])
        self.assertEqual(posted_paths(self.servers["good"]), ["/api/dpnetwork?clientId=desk-7&healthcheck=true"])
        self.assertIn("none", rows["server.proxy"]["found"])
        if not harness.WINE:
            self.assertIn("Subject: CN = localhost", rows["server.certificate"]["found"])
            self.assertIn("Check Test ca", rows["server.certificate"]["found"])

    def test_refused_certificates(self):
        if harness.WINE:
            self.skipTest(WINE_TLS)
        prefix = trusts(self.ca_file)
        if prefix is None:
            self.skipTest("this machine allows no private mount namespace to trust the test CA")
        for name, words in (("expired", "expired"), ("wrong host", "localhost"), ("untrusted", "issuer")):
            with self.subTest(name):
                code, rows, _ = self.check(base(self.url(name)), "-send-health", prefix=prefix)
                self.assertEqual(code, 2)
                self.assertEqual(rows["server.tls"]["status"], "error", rows["server.tls"])
                self.assertIn(words, rows["server.tls"]["found"])
                self.assertEqual(rows["server.health"]["status"], "error")
                # The details still come, from a handshake without the checks.
                self.assertIn("Subject:", rows["server.certificate"]["found"])
                self.assertEqual(posted_paths(self.servers[name]), [])

    def test_verification_off_is_a_warning(self):
        code, rows, _ = self.check(base(self.url("untrusted"), "checkCertificate = false\n"))
        self.assertEqual(rows["server.tls"]["status"], "warning", rows["server.tls"])

    def test_closed_port_fails_fast(self):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
        s.close()  # nothing listens there now
        code, rows, took = self.check(base("https://127.0.0.1:%d" % port), "-send-health")
        self.assertEqual(code, 2)
        self.assertEqual(rows["server.connect"]["status"], "error")
        self.assertNotIn("server.tls", rows)
        self.assertEqual(rows["server.health"]["status"], "error")
        self.assertLess(took, 20)


class SerialRows(CheckTest):
    def test_port_opened_with_the_service_settings(self):
        point = plug_point(self.work)
        point.plug()
        try:
            _, rows, _ = self.check(base() + "[codeReader]\nenabled = true\nport = %s\n" % point.name)
            row = rows["serial.codeReader"]
            self.assertEqual(row["status"], "ok", row)
            self.assertIn("115200 baud, 8 data bits, no parity, 1 stop bit, no flow control", row["found"])
            self.assertEqual(rows["config.codeReader.port"]["status"], "ok")
        finally:
            point.remove()

    def test_port_held_by_another_program(self):
        if harness.WINE:
            self.skipTest("Wine does not enforce share mode 0 on a COM port: a second open succeeds")
        import fcntl
        point = plug_point(self.work)
        point.plug()
        holder = os.open(point.link, os.O_RDWR | os.O_NOCTTY)
        fcntl.flock(holder, fcntl.LOCK_EX | fcntl.LOCK_NB)
        try:
            _, rows, _ = self.check(base() + "[irtemp]\nenabled = true\nport = %s\n" % point.name)
            row = rows["serial.irtemp"]
            self.assertEqual(row["status"], "error", row)
            self.assertIn("in use by another program", row["found"])
        finally:
            os.close(holder)
            point.remove()


if __name__ == "__main__":
    harness.main()
