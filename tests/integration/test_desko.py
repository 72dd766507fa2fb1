"""The service program with the document reader enabled and no reader attached, against the
real hidapi of this machine (under Wine hidapi cannot start at all; the result is the same):
one search failure is logged, the retries stay silent, the program keeps running and reports
its health with the reader status UNKNOWN."""
import time
import unittest

import harness
from recorder import Recorder

SERVICE = harness.program("valdorin-client-service")
NOT_FOUND = "E: Find DESKO reader: no supported DESKO device found"


class ReaderAbsent(unittest.TestCase):
    def test_search_failure_is_logged_once_and_the_program_keeps_running(self):
        workdir = harness.Workdir()
        self.addCleanup(workdir.cleanup)
        with Recorder() as rec:
            client = "ok-it-desko"
            path = workdir.write("config.ini",
                                 "[global]\nserverURL = %s\nclientID = %s\n[desko]\nenabled = yes\n"
                                 % (rec.http_url, client))
            cfg = harness.native_path(path)
            with harness.Running(SERVICE, "-config", cfg) as svc:
                svc.wait_line("Find DESKO reader:")
                got = rec.wait_requests(client, 1)
                self.assertIn(b'"status":"UNKNOWN"', got[0].body)
                # The search is retried every 5 s; a retry must not log again.
                time.sleep(6)
                self.assertIsNone(svc.proc.poll(), "the program ended:\n" + "\n".join(svc.err))
                found = [m for m in harness.messages(svc.err) if m.startswith("E: Find DESKO reader")]
                self.assertEqual(found, [NOT_FOUND])
                svc.assert_ctrl_c_ends_with(self, 0)
                self.assertEqual(harness.messages(svc.err)[-1], "I: Stopping service")


if __name__ == "__main__":
    harness.main()
