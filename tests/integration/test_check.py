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
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import harness  # noqa: E402
from recorder import Authority, Recorder  # noqa: E402
from test_serial import plug_point  # noqa: E402

CHECK = harness.program("valdorin-client-check")
SERVICE = harness.program("valdorin-client-service")

# Every run gives these rows, in this order.
ROW_IDS = (["config.file", "config.global.serverURL", "config.global.clientID", "config.global.checkCertificate",
            "config.global.clientCertificate", "config.global.clientKey", "config.desko.enabled", "config.codeReader.enabled", "config.codeReader.port",
            "config.irtemp.enabled", "config.irtemp.port", "config.names"]
           + (["service", "service.state", "service.start", "service.image", "service.folder",
               "service.eventsource", "service.recovery"] if harness.WINE else ["service", "service.recovery"])
           + ["server", "server.proxy", "server.resolve", "server.connect", "server.tls", "server.certificate",
              "server.health", "server.clientCertificate", "serial.ports", "serial.codeReader", "serial.irtemp", "reader", "eventlog"])
# The lock the package test holds while the package is installed on this machine.
DEB_LOCK = "/run/lock/valdorin-client-deb-test.lock"
WINE_TLS = ("under Wine, Schannel does not reject an untrusted, expired or wrong-name certificate "
            "(the handshake succeeds); this case is shown on the Linux build")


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
        code, doc, took = self.run_json(CHECK, "-config", path, "-json", *args, prefix=prefix)
        return code, {row["id"]: row for row in doc["rows"]}, took

    def run_json(self, program, *args, prefix=None):
        """Runs a check program; checks the JSON's form, its rows and the exit code; returns
        (exit code, the JSON object, seconds)."""
        cmd = harness.command(program, *args)
        start = time.monotonic()
        p = subprocess.run((prefix or []) + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        took = time.monotonic() - start
        out = p.stdout.decode("ascii")  # ASCII only, whatever the texts hold
        doc = json.loads(out)
        self.assertEqual(list(doc), ["version", "clientId", "endpoint", "host", "time", "builtWith", "rows", "status"])
        self.assertEqual(doc["version"], harness.VERSION)
        self.assertTrue(doc["host"], doc)
        self.assertRegex(doc["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual([row["id"] for row in doc["rows"]], ROW_IDS)
        statuses = set()
        for row in doc["rows"]:
            self.assertEqual(list(row), ["id", "status", "found", "fix"])
            self.assertIn(row["status"], ("ok", "warning", "error", "skipped"))
            self.assertEqual(bool(row["fix"]), row["status"] in ("warning", "error"), row)
            self.assertTrue(row["found"], row)
            statuses.add(row["status"])
        worst = "error" if "error" in statuses else "warning" if "warning" in statuses else "ok"
        self.assertEqual(doc["status"], worst)
        self.assertEqual(p.returncode, {"ok": 0, "warning": 1, "error": 2}[doc["status"]], out)
        return p.returncode, doc, took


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
                    code, doc, _ = self.run_json(CHECK, "-json", "-config", harness.native_path(path))
                    rows = {r["id"]: r for r in doc["rows"]}
                    self.assertEqual(code, 2)
                else:
                    if isinstance(text, bytes):
                        with open(os.path.join(self.work.path, "config.ini"), "wb") as f:
                            f.write(text)
                        _, doc, _ = self.run_json(CHECK, "-json", "-config",
                                                  harness.native_path(os.path.join(self.work.path, "config.ini")))
                        rows = {r["id"]: r for r in doc["rows"]}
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


def config_text(url, client):
    return "[global]\nserverURL = %s\nclientID = %s\n" % (url, client)


class FleetOutput(CheckTest):
    def test_same_rows_whatever_fails(self):
        # run_json checks the ids and their order on every run; these runs fail at each stage.
        cases = [
            ("no file", None),
            ("no serverURL", "[global]\nclientID = a\n"),
            ("refused serverURL", base("http://a:b")),
            ("closed http port", base()),
            ("closed https port", base("https://127.0.0.1:9")),
            ("devices enabled, no ports", base() + "[codeReader]\nenabled = yes\n[irtemp]\nenabled = yes\n"),
        ]
        for what, text in cases:
            with self.subTest(what):
                if text is None:
                    path = harness.native_path(os.path.join(self.work.path, "absent.ini"))
                    _, doc, _ = self.run_json(CHECK, "-json", "-send-health", "-config", path)
                else:
                    _, doc, _ = self.run_json(CHECK, "-json", "-send-health", "-config", self.work.config(text))
                skipped = [r for r in doc["rows"] if r["status"] == "skipped"]
                for r in skipped:
                    self.assertRegex(r["found"], r"^not (checked|tried|asked|used)", r)

    def test_run_info_ascii_only(self):
        client = "B\u00fcro 7 \u20ac"
        _, doc, _ = self.run_json(CHECK, "-json", "-config", self.work.config(config_text("http://127.0.0.1:9", client)))
        self.assertEqual(doc["clientId"], client)
        self.assertEqual(doc["endpoint"], "http://127.0.0.1:9/api/dpnetwork?clientId=B%C3%BCro%207%20%E2%82%AC")
        self.assertIn(client, doc["rows"][2]["found"])
        # Without a usable serverURL there is no endpoint; without a readable file no client id.
        _, doc, _ = self.run_json(CHECK, "-json", "-config", self.work.config("[global]\nclientID = a\n"))
        self.assertEqual((doc["clientId"], doc["endpoint"]), ("a", None))
        _, doc, _ = self.run_json(CHECK, "-json", "-config", harness.native_path(os.path.join(self.work.path, "no.ini")))
        self.assertEqual((doc["clientId"], doc["endpoint"]), (None, None))

    def test_paths_in_rows_are_absolute(self):
        # A relative -config is taken from the check's folder and named by its full path.
        _, doc, _ = self.run_json(CHECK, "-json", "-config", "no-such-dir/x.ini")
        row = doc["rows"][0]
        folder = harness.native_path(os.path.dirname(CHECK))
        for text in (row["found"], row["fix"]):
            self.assertIn(os.path.join(folder, "no-such-dir", "x.ini") if not harness.WINE
                          else folder + "\\no-such-dir\\x.ini", text)

    def test_accepted_warnings_count_as_ok(self):
        with Recorder() as rec:
            text = config_text(rec.http_url, "ok-accept")
            code, rows, _ = self.check(text)
            self.assertEqual(rows["config.global.serverURL"]["status"], "warning")  # plain http
            self.assertFalse([r for r in rows.values() if r["status"] == "error"], rows)
            warnings = [i for i, r in rows.items() if r["status"] == "warning"]
            self.assertEqual(code, 1)
            # A fleet that posts over http on purpose accepts exactly those warnings.
            code, accepted, _ = self.check(text, "-accept", ",".join(warnings))
            self.assertEqual(code, 0, accepted)
            for i in warnings:
                self.assertEqual(accepted[i]["status"], "ok")
                self.assertEqual(accepted[i]["found"], "accepted: " + rows[i]["found"])
        # An error is never accepted.
        code, rows, _ = self.check("[global]\nserverURL = http://127.0.0.1:9\n",
                                   "-accept=config.global.clientID,config.global.serverURL")
        self.assertEqual(code, 2)
        self.assertEqual(rows["config.global.clientID"]["status"], "error")
        self.assertIn("cannot be accepted", rows["config.global.clientID"]["found"])
        self.assertEqual(rows["config.global.serverURL"]["status"], "ok")
        # An id no row has is a usage error (a typo would accept nothing).
        code, out, err = harness.run(CHECK, "-accept", "config.global.serverUrl", "-json")
        self.assertEqual(code, 3)
        self.assertEqual(out, "")
        self.assertIn("-accept: no row has the id config.global.serverUrl", err)

    def test_version(self):
        for program, name in ((CHECK, "valdorin-client-check"), (SERVICE, "valdorin-client")):
            with self.subTest(name):
                code, out, err = harness.run(program, "-version", cwd=self.work.path)
                lines = out.splitlines(True)
                self.assertEqual((code, lines[0], err), (0, "%s %s\n" % (name, harness.VERSION), ""))
                # The check adds the libraries it was built with (their versions: it.sbom).
                if program == CHECK:
                    self.assertEqual(len(lines), 2, out)
                    self.assertTrue(lines[1].startswith("built with curl "), out)
                else:
                    self.assertEqual(len(lines), 1, out)

    def test_health_report_answers_say_what_the_service_does(self):
        with Recorder() as rec:
            # An error answer: the server's side, not serverURL's path (which the service ignores).
            _, rows, _ = self.check(config_text(rec.http_url, "500-check"), "-send-health")
            row = rows["server.health"]
            self.assertEqual(row["status"], "error")
            self.assertIn("HTTP 500", row["found"])
            self.assertNotIn("path", row["fix"])
            self.assertIn("server's administrator", row["fix"])
            # No answer in 5 s after a good connection: the report may well be stored.
            _, rows, took = self.check(config_text(rec.http_url, "hang-check"), "-send-health")
            row = rows["server.health"]
            self.assertEqual(row["status"], "error")
            self.assertEqual(rows["server.connect"]["status"], "ok")
            self.assertNotIn("rows above first", row["fix"])
            self.assertIn("5 s", row["fix"])
            self.assertEqual(len(rec.requests("hang-check")), 1)
        # Empty serverURL: the service starts and logs, it does not refuse to start.
        _, rows, _ = self.check("[global]\nclientID = a\n")
        self.assertIn("the service starts", rows["config.global.serverURL"]["found"])


class ConfigDiscovery(CheckTest):
    """Without -config the check reads what the installed service reads; here nothing is
    installed, so that is config.ini beside the check (the package test covers the installed
    package's file)."""

    def test_without_config_beside_the_check(self):
        lock = None
        if harness.WINE:
            if harness.service_state("valdorin-client", None) is not None:
                self.skipTest("a service valdorin-client is registered in this Wine prefix (another test's); "
                              "the check would read its configuration")
        else:
            import fcntl
            lock = open(DEB_LOCK, "w")
            fcntl.flock(lock, fcntl.LOCK_EX)  # the package test installs a unit and /etc/valdorin-client
            self.addCleanup(lock.close)
            for path in ["/etc/valdorin-client/config.ini"] + [
                    d + "/valdorin-client.service" for d in ("/etc/systemd/system", "/run/systemd/system",
                                                             "/usr/local/lib/systemd/system",
                                                             "/usr/lib/systemd/system", "/lib/systemd/system")]:
                if os.path.exists(path):
                    self.skipTest("%s exists on this machine: the check reads the installed service's file" % path)
        folder = os.path.join(self.work.path, "bin")
        os.mkdir(folder)
        copy = os.path.join(folder, os.path.basename(CHECK))
        shutil.copy2(CHECK, copy)
        with open(os.path.join(folder, "config.ini"), "w") as f:
            f.write(base())
        _, doc, _ = self.run_json(copy, "-json")
        row = doc["rows"][0]
        self.assertEqual(row["status"], "ok", row)
        expected = harness.native_path(os.path.join(folder, "config.ini"))
        self.assertIn(expected.lower() if harness.WINE else expected,
                      row["found"].lower() if harness.WINE else row["found"])
        self.assertIn("beside this check", row["found"])
        self.assertEqual(doc["clientId"], "desk-7")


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
        self.assertEqual(rows["server.tls"]["status"], "skipped")
        self.assertIn("server.connect failed", rows["server.tls"]["found"])
        self.assertEqual(rows["server.health"]["status"], "error")
        self.assertIn("mend server.connect", rows["server.health"]["fix"])
        self.assertLess(took, 20)


@unittest.skipIf(harness.WINE, "the Windows build takes its certificate from the machine store, not from PEM "
                                "files; its store reading is tested by service_report_test")
class ClientCertificateRow(CheckTest):
    """server.clientCertificate against servers that require a desk certificate (the recorder's
    throwaway CA) and one that asks for none; the server rows' handshake presents it too."""

    def test_found_dates_and_the_servers_answer(self):
        with Recorder() as rec:
            f = rec.client_files
            desk = "clientCertificate = %s\nclientKey = %s\ncheckCertificate = false\n" % (f["cert"], f["key"])
            cases = [
                # (what, port, extra config, status, texts in found)
                ("TLS 1.3, accepted", rec.tls_ports["mtls"], desk, "warning",
                 ["subject CN=desk-1", "issuer CN=Check Test ca", "notAfter ", "days left",
                  "it expires within 30 days", "the server asked for it and accepted it"]),
                ("TLS 1.2, accepted", rec.tls_ports["mtls12"], desk, "warning",
                 ["the server asked for it and accepted it"]),
                ("not asked", rec.https_port, desk, "warning", ["the server did not ask for it"]),
                ("none, TLS 1.3", rec.tls_ports["mtls"], "checkCertificate = false\n", "error",
                 ["none: clientCertificate is empty", "the server asks for a client certificate"]),
                ("none, TLS 1.2", rec.tls_ports["mtls12"], "checkCertificate = false\n", "error",
                 ["the server asks for a client certificate"]),
                ("expired", rec.tls_ports["mtls"], "clientCertificate = %s\nclientKey = %s\ncheckCertificate = false\n"
                 % (f["expired"], f["expired_key"]), "error", ["notAfter 2020-01-02 00:00:00 UTC", "it has expired"]),
                ("key of another certificate", rec.tls_ports["mtls"],
                 "clientCertificate = %s\nclientKey = %s\n" % (f["cert"], f["other_key"]), "error",
                 ["the key does not belong to the certificate"]),
            ]
            for what, port, extra, status, texts in cases:
                with self.subTest(what):
                    _, rows, _ = self.check(base("https://127.0.0.1:%d" % port, extra))
                    row = rows["server.clientCertificate"]
                    self.assertEqual(row["status"], status, row)
                    for text in texts:
                        self.assertIn(text, row["found"])
            # The server rows' handshake presents the certificate: TLS 1.2 refuses it otherwise.
            _, rows, _ = self.check(base("https://127.0.0.1:%d" % rec.tls_ports["mtls12"], desk))
            self.assertEqual(rows["server.tls"]["status"], "warning", rows["server.tls"])


class SerialRows(CheckTest):
    def test_port_opened_with_the_service_settings(self):
        point = plug_point(self.work)
        point.plug()
        try:
            before = point.settings()
            _, rows, _ = self.check(base() + "[codeReader]\nenabled = true\nport = %s\n" % point.name)
            row = rows["serial.codeReader"]
            self.assertEqual(row["status"], "ok", row)
            self.assertIn("115200 baud, 8 data bits, no parity, 1 stop bit, no flow control", row["found"])
            self.assertIn("previous settings put back", row["found"])
            self.assertEqual(rows["config.codeReader.port"]["status"], "ok")
            # The line is as the check found it (a fresh pseudo-terminal: 38400 baud, not raw).
            after = point.settings()
            self.assertNotEqual(before[4], termios.B115200)
            self.assertEqual(after[4:6], before[4:6], "speed not put back")
            if harness.WINE:
                sys.stderr.write("line flags not compared: Wine's serial driver maps a DCB onto termios "
                                 "in its own way; the speed is compared\n")
            else:
                self.assertEqual(after, before)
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
