"""The service program's health reports reach a real server: the first at start, at once,
with the wire form of a health report; failures are logged without stopping the program. A
redirect repeats the report with its body, an error answer is logged, and the check's
-send-health takes the same road."""
import contextlib
import json
import re
import unittest

import harness
from recorder import Recorder

SERVICE = harness.program("valdorin-client-service")
CHECK = harness.program("valdorin-client-check")
USER_AGENT = "valdorin-client/" + harness.VERSION
HEALTH_BODY = re.compile(
    r'\{"timestamp":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{0,8}[1-9])?Z","status":"UNKNOWN","version":"1\.0\.1"\}')


def config(server_url, client_id):
    return ("[global]\nserverURL = %s\nclientID = %s\ncheckCertificate = false\n"
            "[desko]\nenabled = false\n[codeReader]\nenabled = false\n[irtemp]\nenabled = false\n"
            % (server_url, client_id))


class HealthReports(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rec = Recorder()

    @classmethod
    def tearDownClass(cls):
        cls.rec.stop()

    def setUp(self):
        self.workdir = harness.Workdir()

    def tearDown(self):
        self.workdir.cleanup()

    def run_service(self, server_url, client_id):
        cfg = self.workdir.config(config(server_url, client_id))
        return harness.Running(SERVICE, "-config", cfg)

    def test_first_report_goes_out_at_once(self):
        for scheme, base in (("http", self.rec.http_url), ("https", self.rec.https_url)):
            with self.subTest(scheme=scheme):
                client = "ok-it-first-" + scheme
                # An upper-case scheme in serverURL is lower-cased in the endpoint.
                with self.run_service(scheme.upper() + base[len(scheme):], client) as svc:
                    got = self.rec.wait_requests(client, 1)
                    self.assertEqual(len(got), 1, "\n".join(svc.err))
                    r = got[0]
                    self.assertEqual(r.scheme, scheme)
                    self.assertEqual(r.request_line,
                                     "POST /api/dpnetwork?clientId=%s&healthcheck=true HTTP/1.1" % client)
                    self.assertEqual(r.header("Content-Type"), "application/json; charset=utf-8")
                    self.assertEqual(r.header("Content-Length"), str(len(r.body)))
                    self.assertRegex(r.body.decode("utf-8"), HEALTH_BODY)
                    svc.assert_ctrl_c_ends_with(self, 0)
                    self.assertFalse([l for l in svc.err if l.startswith("E: ")])

    def test_client_id_is_percent_encoded_in_the_query(self):
        # (value as written in config.ini, the text the server decodes, as it is sent)
        cases = [
            ("ok-it-enc.a_b~C", "ok-it-enc.a_b~C", "ok-it-enc.a_b~C"),
            ("desk 7", "desk 7", "desk%207"),
            ("a&b", "a&b", "a%26b"),
            ("a+b", "a+b", "a%2Bb"),
            ("50%", "50%", "50%25"),
            ("\u00e4", "\u00e4", "%C3%A4"),
            ("`#1`", "#1", "%231"),
        ]
        with contextlib.ExitStack() as stack:
            running = []
            for written, decoded, sent in cases:
                work = harness.Workdir()
                stack.callback(work.cleanup)
                path = work.write("config.ini", config(self.rec.http_url, written).encode("utf-8"), mode="wb")
                running.append(stack.enter_context(harness.Running(SERVICE, "-config", harness.native_path(path))))
            for (written, decoded, sent), svc in zip(cases, running):
                with self.subTest(written):
                    got = self.rec.wait_requests(decoded, 1)
                    self.assertEqual(len(got), 1, "\n".join(svc.err))
                    self.assertEqual(got[0].request_line,
                                     "POST /api/dpnetwork?clientId=%s&healthcheck=true HTTP/1.1" % sent)
                    self.assertEqual(got[0].query, {"clientId": [decoded], "healthcheck": ["true"]})
                    self.assertFalse([l for l in svc.err if l.startswith("E: ")], svc.err)
            for svc in running:
                svc.assert_ctrl_c_ends_with(self, 0)

    def test_unreachable_server_is_logged_and_the_program_goes_on(self):
        with self.run_service("http://127.0.0.1:1", "it-unreachable") as svc:
            lines = svc.wait_line("API call error: ")
            errors = [harness.message(l) for l in lines if l.startswith("E: ")]
            self.assertEqual(len(errors), 1, errors)
            self.assertTrue(errors[0].startswith("E: API call error: "), errors)
            self.assertIsNone(svc.proc.poll(), "the program ended")
            svc.assert_ctrl_c_ends_with(self, 0)

    def test_endpoint_without_http_scheme_ends_only_the_health_task(self):
        with self.run_service("ftp://127.0.0.1", "it-ftp") as svc:
            svc.wait_line("REST API adresa nezacina http:// nebo https://")
            self.assertIsNone(svc.proc.poll(), "the program ended")
            svc.assert_ctrl_c_ends_with(self, 0)
            self.assertIn("E: REST API adresa nezacina http:// nebo https://", harness.messages(svc.err))

    def test_redirect_repeats_the_report_and_an_error_answer_is_said(self):
        # (client id, requests expected, the warning logged or None)
        cases = [
            ("r301-it-moved", 2, None),
            ("r303-it-moved", 2, None),
            ("r308-it-moved", 2, None),
            ("500-it-refused", 1, "W: Server answered HTTP 500 to a health message"),
            ("404-it-refused", 1, "W: Server answered HTTP 404 to a health message"),
        ]
        for client, count, warning in cases:
            with self.subTest(client):
                with self.run_service(self.rec.http_url, client) as svc:
                    got = self.rec.wait_requests(client, count)
                    self.assertEqual(len(got), count, "\n".join(svc.err))
                    query = "?clientId=%s&healthcheck=true" % client
                    paths = ["/api/dpnetwork", "/redirected"][:count]
                    self.assertEqual([r.request_line for r in got],
                                     ["POST %s%s HTTP/1.1" % (p, query) for p in paths])
                    for r in got:
                        self.assertRegex(r.body.decode("utf-8"), HEALTH_BODY)
                        self.assertEqual(r.header("User-Agent"), USER_AGENT)
                    if warning:
                        svc.wait_line(warning[3:])
                    svc.assert_ctrl_c_ends_with(self, 0)
                    logged = [l for l in harness.messages(svc.err) if l[:3] in ("W: ", "E: ")]
                    self.assertEqual(logged, [warning] if warning else [])

    def test_check_sends_its_report_the_same_way(self):
        work = harness.Workdir()
        self.addCleanup(work.cleanup)
        for client, status, final in (("r302-it-check", "ok", "/redirected"), ("503-it-check", "error", None)):
            with self.subTest(client):
                cfg = work.config(config(self.rec.http_url, client))
                code, out, err = harness.run(CHECK, "-config", cfg, "-json", "-send-health")
                rows = {row["id"]: row for row in json.loads(out)["rows"]}
                health = rows["server.health"]
                self.assertEqual(health["status"], status, health)
                query = "?clientId=%s&healthcheck=true" % client
                got = self.rec.requests(client)
                if final:
                    self.assertIn("HTTP 200 at %s%s%s (redirected)" % (self.rec.http_url, final, query),
                                  health["found"])
                    self.assertEqual([r.request_line for r in got],
                                     ["POST /api/dpnetwork%s HTTP/1.1" % query, "POST /redirected%s HTTP/1.1" % query])
                else:
                    self.assertIn("HTTP 503", health["found"])
                    self.assertNotIn("redirected", health["found"])
                    self.assertEqual(len(got), 1)
                for r in got:
                    self.assertRegex(r.body.decode("utf-8"), HEALTH_BODY)
                    self.assertEqual(r.header("User-Agent"), USER_AGENT)


if __name__ == "__main__":
    harness.main()
