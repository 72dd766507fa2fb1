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
           + (["service", "service.state", "service.start", "service.image", "service.commandline", "service.folder",
               "service.config", "service.eventsource", "service.recovery"] if harness.WINE
              else ["service", "service.recovery"])
           + ["service.log", "server", "server.proxy", "server.resolve", "server.connect", "server.tls", "server.certificate",
              "server.health", "server.clientCertificate", "serial.ports", "serial.codeReader", "serial.irtemp", "reader", "eventlog"])
# The measured values a row may carry besides its text, by row id.
MEMBERS = {
    "service.log": ("errors", "warnings", "entries", "latestError", "latestErrorTime"),
    "server.resolve": ("ms",), "server.connect": ("ms", "address"), "server.tls": ("ms",),
    "server.certificate": ("notAfter", "daysLeft"), "server.clientCertificate": ("notAfter", "daysLeft"), "server.health": ("ms", "httpStatus"),
    "serial.codeReader": ("port",), "serial.irtemp": ("port",),
}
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

    def check(self, config, *args, prefix=None, expect_json=True, env=None):
        """Runs the check on this config.ini text with -json; returns (exit code, rows by id, seconds)."""
        path = self.work.config(config)
        code, doc, took = self.run_json(CHECK, "-config", path, "-json", *args, prefix=prefix, env=env)
        return code, {row["id"]: row for row in doc["rows"]}, took

    def run_json(self, program, *args, prefix=None, env=None):
        """Runs a check program; checks the JSON's form, its rows and the exit code; returns
        (exit code, the JSON object, seconds)."""
        cmd = harness.command(program, *args)
        start = time.monotonic()
        p = subprocess.run((prefix or []) + cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                           env=env)
        took = time.monotonic() - start
        out = p.stdout.decode("ascii")  # ASCII only, whatever the texts hold
        doc = json.loads(out)
        self.assertEqual(list(doc), ["schemaVersion", "version", "clientId", "endpoint", "host", "time", "builtWith",
                                     "acceptUnknown", "rows", "status"])
        self.assertEqual(doc["schemaVersion"], 1)
        self.assertEqual(doc["version"], harness.VERSION)
        self.assertTrue(doc["host"], doc)
        self.assertRegex(doc["time"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
        self.assertEqual([row["id"] for row in doc["rows"]], ROW_IDS)
        statuses = set()
        for row in doc["rows"]:
            self.assertEqual(list(row)[:4], ["id", "status", "found", "fix"])
            self.assertLessEqual(set(list(row)[4:]), set(MEMBERS.get(row["id"], ())), row)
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
        ("serverURL path and query dropped", base("http://127.0.0.1:9/valdorin/api?x=1"), "config.global.serverURL",
         "warning", "drops the path /valdorin/api and the query ?x=1 and posts to http://127.0.0.1:9/api/dpnetwork"),
        ("serverURL fragment cut as a comment", base("http://127.0.0.1:9/#/desk"), "config.global.serverURL",
         "warning", 'the line `serverURL = http://127.0.0.1:9/#/desk` gives "http://127.0.0.1:9/"'),
        ("value cut at a semicolon", "[global]\nserverURL = http://127.0.0.1:9\nclientID = desk;7\n",
         "config.global.clientID", "warning", 'the line `clientID = desk;7` gives "desk"'),
        ("back-quotes keep it", "[global]\nserverURL = http://127.0.0.1:9\nclientID = `desk;7`\n",
         "config.global.clientID", "ok", '"desk;7" (file)'),
        ("example clientID", "[global]\nserverURL = http://127.0.0.1:9\nclientID = workstation-1\n",
         "config.global.clientID", "warning", "still the example value"),
        ("one port spelled two ways", base() + "[codeReader]\nenabled = yes\nport = %s\n[irtemp]\nenabled = yes\n"
         "port = %s\n" % (("COM250", "\\\\.\\com250") if harness.WINE else ("ttyVC9", "/dev/ttyVC9")),
         "serial.irtemp", "error", "name one port"),
    ] + ([
        ("a network path as port", base() + "[codeReader]\nenabled = yes\nport = \\\\127.0.0.1\\share\\x\n",
         "config.codeReader.port", "error", "is not a serial port name: give COMn or"),
    ] if harness.WINE else [])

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

    def test_cut_value_fix_uses_back_quotes(self):
        _, rows, _ = self.check("[global]\nserverURL = http://127.0.0.1:9\nclientID = desk;7 # seven\n")
        self.assertIn("clientID = `desk;7 # seven`", rows["config.global.clientID"]["fix"])

    def test_example_configuration_is_flagged(self):
        # The repository's example file, which the Debian package installs as config.ini.
        with open(os.path.join(harness.SOURCE_DIR, "config.example.ini")) as f:
            text = f.read()
        _, rows, _ = self.check(text)
        for key in ("serverURL", "clientID"):
            row = rows["config.global." + key]
            self.assertEqual(row["status"], "warning", row)
            self.assertIn("still the example value", row["found"])
            if not harness.WINE:
                self.assertIn("enabled but not started while config.ini holds", row["found"])
                self.assertIn("dpkg-reconfigure valdorin-client", row["fix"])


class CommandLine(CheckTest):
    def test_usage_and_exit_codes(self):
        code, out, _ = harness.run(CHECK, "-h")
        self.assertEqual(code, 0)
        for flag in ("-config", "-json", "-send-health", "-write-event"):
            self.assertIn(flag, out)
        self.assertIn("a relative PATH is taken from this program's folder", out)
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
        self.assertIn("taken from this program's folder", row["found"])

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
        # One list for a whole fleet: another platform's row and a later version's are named on
        # standard error and in the JSON, and otherwise ignored.
        other = "config.global.futureKey" if harness.WINE else "service.eventsource"
        later = "server.clientCertificate.future"
        path = self.work.config(config_text("http://127.0.0.1:9", "a"))
        p = subprocess.run(harness.command(CHECK, "-json", "-config", path, "-accept",
                                           "config.global.serverURL,%s, %s" % (other, later)),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        doc = json.loads(p.stdout.decode("ascii"))
        self.assertEqual(doc["acceptUnknown"], [other, later])
        rows = {r["id"]: r for r in doc["rows"]}
        self.assertEqual(rows["config.global.serverURL"]["status"], "ok")
        err = p.stderr.decode()
        for id_ in (other, later):
            self.assertIn("-accept: this check has no row %s" % id_, err)
        self.assertIn(p.returncode, (0, 1, 2))
        # A list that is not one of ids is a usage error.
        for bad in ("config.global.serverURL;reader", "a b", "config.global.serverURL=1"):
            with self.subTest(bad):
                code, out, err = harness.run(CHECK, "-accept", bad, "-json")
                self.assertEqual(code, 3)
                self.assertEqual(out, "")
                self.assertIn("is not a row id", err)

    def test_version(self):
        code, out, err = harness.run(CHECK, "-version", cwd=self.work.path)
        lines = out.splitlines(True)
        self.assertEqual((code, lines[0], err), (0, "valdorin-client-check %s\n" % harness.VERSION, ""))
        # The check adds the libraries it was built with (their versions: it.sbom).
        self.assertEqual(len(lines), 2, out)
        self.assertTrue(lines[1].startswith("built with curl "), out)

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
            # From https, a redirect to plain http is refused: the report never goes in clear.
            _, rows, _ = self.check(config_text(rec.https_url, "tohttp-check") + "checkCertificate = false\n",
                                    "-send-health")
            row = rows["server.health"]
            self.assertEqual(row["status"], "error")
            self.assertIn("redirected the message to %s/redirected" % rec.http_url, row["found"])
            self.assertEqual([r.scheme for r in rec.requests("tohttp-check")], ["https"])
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
            "expiring": server(*ca.issue("expiring", "localhost", dates=("-days", "10"))),
            "lasting": server(*ca.issue("lasting", "localhost", dates=("-days", "400"))),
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
        # The measured values as members, the TCP row's address on https too.
        for row_id in ("server.resolve", "server.connect", "server.tls", "server.health"):
            self.assertIsInstance(rows[row_id]["ms"], (int, float), rows[row_id])
        self.assertEqual(rows["server.health"]["httpStatus"], 200)
        self.assertIn(rows["server.connect"]["address"], ("127.0.0.1", "::1"))
        self.assertIn("TCP connection to " + rows["server.connect"]["address"], rows["server.connect"]["found"])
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

    def test_certificate_expiry_as_data(self):
        for name, days, status in (("lasting", (399, 400), "ok"), ("expiring", (9, 10), "warning")):
            with self.subTest(name):
                _, rows, _ = self.check(base(self.url(name), "checkCertificate = false\n"))
                row = rows["server.certificate"]
                if "notAfter" not in row:
                    self.assertTrue(harness.WINE, row)
                    self.skipTest("under Wine, Schannel gives libcurl no details of the server's certificate "
                                  "(the row says so); its expiry is shown on the Linux build")
                self.assertRegex(row["notAfter"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$")
                self.assertIn(row["daysLeft"], days, row)
                self.assertEqual(row["status"], status, row)
                if status == "warning":
                    self.assertIn("expires in %d days" % row["daysLeft"], row["found"])  # 9 or 10
                    self.assertIn("renew the server's certificate", row["fix"])

    def test_handshake_that_never_ends_is_the_tls_row(self):
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)  # takes connections, never says a word
        try:
            port = listener.getsockname()[1]
            code, rows, took = self.check(base("https://127.0.0.1:%d" % port), "-send-health")
        finally:
            listener.close()
        self.assertEqual(rows["server.connect"]["status"], "ok", rows["server.connect"])
        self.assertEqual(rows["server.connect"]["address"], "127.0.0.1")
        self.assertEqual(rows["server.tls"]["status"], "error", rows["server.tls"])
        self.assertIn("the TLS handshake did not end", rows["server.tls"]["found"])
        self.assertEqual(rows["server.certificate"]["status"], "skipped")
        self.assertIn("mend server.tls", rows["server.health"]["fix"])
        self.assertLess(took, 20)

    def test_plain_http_on_an_https_port(self):
        with Recorder() as rec:
            url = rec.http_url.replace("http://", "https://")
            _, rows, _ = self.check(base(url), "-send-health")
            self.assertEqual(rows["server.connect"]["status"], "ok", rows["server.connect"])
            self.assertIn("TCP connection to 127.0.0.1", rows["server.connect"]["found"])
            row = rows["server.tls"]
            self.assertEqual(row["status"], "error", row)
            if harness.WINE and "speaks http" not in row["fix"]:
                self.skipTest("Schannel under Wine words this failure as %r, not as OpenSSL's \"wrong version "
                              "number\"" % row["found"])
            self.assertIn("the server speaks http on this port", row["fix"])
            self.assertNotIn("certificate", row["fix"])
            self.assertEqual(posted_paths(rec), [])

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


JOURNAL = """#!/bin/sh
echo "-- Journal begins at Mon 2026-12-14 07:00:00 UTC. --"
echo "2026-12-18T07:00:00+0000 desk valdorin-client[812]: I: 07:00:00 Starting valdorin-client 1.0.1."
echo "2026-12-18T07:00:05+0000 desk valdorin-client[812]: W: 07:00:05 Invalid code scanned: X"
echo "2026-12-18T07:10:00+0000 desk valdorin-client[812]: E: 07:10:00 API call error: first"
printf '2026-12-18T07:20:00+0000 desk valdorin-client[812]: E: 07:20:00 API call error: \\033[31mred\\n'
echo "$*" > "$(dirname "$0")/args"
"""


class ServiceLog(CheckTest):
    def test_recent_errors_from_the_journal(self):
        if harness.WINE:
            self.skipTest("the journal is the Linux service's log (the Windows row reads the Application event "
                          "log: test_event_log_row)")
        # This machine's journal (none in a container: the row says why it is skipped).
        _, rows, _ = self.check(base())
        row = rows["service.log"]
        if row["status"] == "skipped":
            self.assertRegex(row["found"], r"^not checked: .+")
            sys.stderr.write("service.log on this machine: %s\n" % row["found"])
        else:
            self.assertIsInstance(row["errors"], int, row)
        # A journal with entries, through a journalctl of the test's own (there is no journal of
        # the unit on a build machine): what the row and its members say of them.
        folder = os.path.join(self.work.path, "journal")
        os.mkdir(folder)
        with open(os.path.join(folder, "journalctl"), "w") as f:
            f.write(JOURNAL)
        os.chmod(os.path.join(folder, "journalctl"), 0o755)
        env = dict(os.environ, PATH=folder + os.pathsep + os.environ.get("PATH", ""))
        _, rows, _ = self.check(base(), env=env)
        row = rows["service.log"]
        self.assertEqual(row["status"], "warning", row)
        self.assertEqual((row["errors"], row["warnings"], row["entries"]), (2, 1, 4))
        self.assertEqual(row["latestError"], "API call error: \\x1B[31mred")
        self.assertEqual(row["latestErrorTime"], "2026-12-18T07:20:00+0000")
        self.assertIn("2 errors, 1 warning", row["found"])
        self.assertIn("journalctl -u valdorin-client", row["fix"])
        with open(os.path.join(folder, "args")) as f:
            args = f.read().split()
        # Bounded in time and in entries, the unit's own.
        self.assertEqual(args[:2], ["-u", "valdorin-client.service"])
        self.assertIn("--since=-24h", args)
        self.assertIn("-n", args)

    def test_event_log_row(self):
        if not harness.WINE:
            self.skipTest("the Application event log is the Windows service's log")
        _, rows, _ = self.check(base())
        row = rows["service.log"]
        self.assertIn(row["status"], ("ok", "warning", "skipped"), row)
        if row["status"] == "skipped":
            self.assertRegex(row["found"], r"^not checked: the Application event log cannot be (opened|read): .+")
        else:
            # Wine's event log keeps nothing ReportEventW wrote: the counts are what it holds, and
            # the row says that the log holds no event at all.
            self.assertIn("the Application event log, source valdorin-client", row["found"])
            self.assertIn("0 entries (the Application log holds no event of this period from any source)",
                          row["found"])
            self.assertIsInstance(row["errors"], int)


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
            self.assertEqual(row["port"], point.name)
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
