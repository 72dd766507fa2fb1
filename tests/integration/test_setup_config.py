"""The installer's config.ini helper run as a process (the .exe under Wine): which keys it
sets, a new file made from the example, an existing file updated or left alone, refusals and
exit codes. The values travel in the environment, as the NSIS installer passes them, or as
KEY=VALUE arguments, as the MSI passes them."""
import os
import unittest

import harness

HELPER = harness.program("valdorin-client-setup-config")
EXAMPLE = b"# example\n[global]\nserverURL = http://127.0.0.1:8080\nclientID = workstation-1\n[desko]\nenabled = false\n"


class SetupConfig(unittest.TestCase):
    def setUp(self):
        self.workdir = harness.Workdir()
        self.example = self.workdir.write("config.example.ini", EXAMPLE, "wb")
        self.config = os.path.join(self.workdir.path, "config.ini")

    def tearDown(self):
        self.workdir.cleanup()

    def helper(self, mode, *keys, **values):
        return self.raw(mode, harness.native_path(self.config), harness.native_path(self.example), *keys, **values)

    def raw(self, *args, **values):
        env = {k: v for k, v in os.environ.items() if not k.startswith("VC_SETUP_")}
        env.update(values)
        return harness.run(HELPER, *args, env=env)

    def config_bytes(self):
        with open(self.config, "rb") as f:
            return f.read()

    def test_new_file_from_the_example(self):
        code, out, err = self.helper("-write", "serverURL", "clientID",
                                     VC_SETUP_SERVERURL="https://server.example", VC_SETUP_CLIENTID="desk 7;a")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Wrote serverURL and clientID in ", out)
        self.assertEqual(self.config_bytes(), EXAMPLE.replace(b"http://127.0.0.1:8080", b"https://server.example")
                         .replace(b"workstation-1", b"`desk 7;a`"))
        with open(self.example, "rb") as f:
            self.assertEqual(f.read(), EXAMPLE, "the example changed")

    def test_existing_file_updated_or_kept(self):
        existing = b"[global]\r\nserverURL = http://old\r\nclientID = old ; note\r\n"
        self.workdir.write("config.ini", existing, "wb")
        code, out, err = self.helper("-write", VC_SETUP_CLIENTID="ignored without its key name")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Keeping ", out)
        self.assertEqual(self.config_bytes(), existing)

        code, out, err = self.helper("-check", "clientID", VC_SETUP_CLIENTID="new")
        self.assertEqual((code, out, err), (0, "", ""))
        self.assertEqual(self.config_bytes(), existing, "-check wrote")

        code, out, err = self.helper("-write", "clientID", VC_SETUP_CLIENTID="new")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Updated clientID in ", out)
        self.assertEqual(self.config_bytes(), b"[global]\r\nserverURL = http://old\r\nclientID = new\r\n")
        self.assertFalse(os.path.exists(self.config + ".new"))

    def test_device_and_certificate_keys(self):
        full = EXAMPLE + b"[codeReader]\nenabled = false\nport = COM3\n[irtemp]\nenabled = true\nport = COM4\n"
        self.workdir.write("config.ini", full, "wb")
        code, out, err = self.helper("-write", "irtempPort", "desko", "checkCertificate", "codeReaderPort",
                                     VC_SETUP_DESKO="1", VC_SETUP_CHECKCERTIFICATE="no",
                                     VC_SETUP_CODEREADERPORT="COM9", VC_SETUP_IRTEMPPORT="")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Updated checkCertificate, desko, codeReaderPort and irtempPort in ", out)
        self.assertEqual(self.config_bytes(),
                         b"# example\n[global]\ncheckCertificate = false\nserverURL = http://127.0.0.1:8080\n"
                         b"clientID = workstation-1\n[desko]\nenabled = true\n"
                         b"[codeReader]\nenabled = true\nport = COM9\n[irtemp]\nenabled = false\nport = COM4\n")

        code, out, err = self.helper("-write", "desko", "codeReaderPort", VC_SETUP_DESKO="0",
                                     VC_SETUP_CODEREADERPORT="COM9\r\n[global]")
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("The scanner's port (codeReaderPort) contains a character"), err)
        self.assertIn(b"[desko]\nenabled = true\n", self.config_bytes(), "written although a value was refused")

    def test_values_file_and_output_file(self):
        # The installer passes values in a UTF-16LE file and reads the helper's messages from one.
        values = os.path.join(self.workdir.path, "values.txt")
        out_file = os.path.join(self.workdir.path, "out.txt")
        with open(values, "wb") as f:
            f.write("serverURL=https://server.example\r\nclientID=P\u0159\u00edjem 1\r\ndesko=on\r\n"
                    "irtempPort=COM4\r\n".encode("utf-16-le"))
        code, out, err = self.raw("-out", harness.native_path(out_file), "-values", harness.native_path(values),
                                     "-write", harness.native_path(self.config), harness.native_path(self.example),
                                     "serverURL", "clientID", "desko", "codeReaderPort", "irtempPort",
                                     VC_SETUP_CLIENTID="ignored: the file gives the values")
        self.assertEqual((code, out, err), (0, "", ""))
        with open(out_file, "rb") as f:
            self.assertIn("Wrote serverURL, clientID, desko, codeReaderPort and irtempPort in ", f.read().decode("utf-16-le"))
        self.assertEqual(self.config_bytes(),
                         EXAMPLE.replace(b"http://127.0.0.1:8080", b"https://server.example")
                         .replace(b"workstation-1", "P\u0159\u00edjem 1".encode()).replace(b"enabled = false", b"enabled = true")
                         + b"[codeReader]\nenabled = false\n[irtemp]\nenabled = true\nport = COM4\n")

        # A refusal goes to the output file too, and nothing is written.
        with open(values, "wb") as f:
            f.write("\ufeffcodeReaderPort=COM3;x\r\n".encode("utf-16-le"))
        code, out, err = self.raw("-out", harness.native_path(out_file), "-values", harness.native_path(values),
                                     "-write", harness.native_path(self.config), harness.native_path(self.example),
                                     "codeReaderPort")
        self.assertEqual((code, out, err), (1, "", ""))
        with open(out_file, "rb") as f:
            self.assertTrue(f.read().decode("utf-16-le").startswith(
                "The scanner's port (codeReaderPort) contains a character that a port name cannot have"))

    def test_state_and_run(self):
        out_file = os.path.join(self.workdir.path, "out.txt")
        code, out, err = self.raw("-state", "vc-it-no-such-service")
        self.assertEqual((code, out, err), (10, "", ""), "a missing service")
        # -run passes on the program's exit code and its output: here the helper itself with a
        # malformed command line.
        code, out, err = self.raw("-out", harness.native_path(out_file), "-run", harness.native_path(HELPER),
                                     "-write")
        self.assertEqual((code, out, err), (2, "", ""))
        with open(out_file, "rb") as f:
            self.assertTrue(f.read().decode("utf-16-le").startswith("Usage: valdorin-client-setup-config"))
        code, out, err = self.raw("-run", harness.native_path(os.path.join(self.workdir.path, "missing.exe")))
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("Cannot run "), err)

    def test_undo_of_a_write(self):
        # -backup keeps what config.ini held before -write changed it (or that there was none);
        # -restore puts it back and removes the undo file, -discard only removes it. The MSI's
        # rollback and commit of its write.
        undo = os.path.join(self.workdir.path, "config.ini.undo")
        native_undo = harness.native_path(undo)

        def write(client_id):
            return self.raw("-backup", native_undo, "-write", harness.native_path(self.config),
                            harness.native_path(self.example), "serverURL=http://a", "clientID=" + client_id)

        def restore():
            return self.raw("-restore", native_undo, harness.native_path(self.config))

        # A new file: undone by removing it.
        self.assertEqual(write("a")[0], 0)
        self.assertTrue(os.path.exists(self.config))
        code, out, err = restore()
        self.assertEqual((code, err), (0, ""))
        self.assertFalse(os.path.exists(self.config))
        self.assertFalse(os.path.exists(undo))
        # Nothing written, nothing to undo: a second restore changes nothing.
        self.assertEqual(restore()[0], 0)

        # An existing file, CRLF and an edit of its own: back byte for byte.
        before = b"[global]\r\nserverURL = http://old\r\nclientID = old ; kept\r\n# edited\r\n"
        self.workdir.write("config.ini", before, "wb")
        self.assertEqual(write("b")[0], 0)
        self.assertNotEqual(self.config_bytes(), before)
        self.assertEqual(restore()[0], 0)
        self.assertEqual(self.config_bytes(), before)
        self.assertFalse(os.path.exists(undo))

        # Committed: the undo file goes, the new content stays.
        self.assertEqual(write("c")[0], 0)
        after = self.config_bytes()
        code, out, err = self.raw("-discard", native_undo)
        self.assertEqual((code, out, err), (0, "", ""))
        self.assertFalse(os.path.exists(undo))
        self.assertEqual(self.config_bytes(), after)

        # Every write records its own undo state, also when it changes nothing or refuses a
        # value: an undo file an earlier run left behind (here one that would bring back
        # older content) is never what a rollback of this run applies.
        stale = b"valdorin-client config.ini undo\npresent\n[global]\r\nclientID = stale\r\n"
        for what, values, expected_code in [("a refused value", ("clientID=",), 1),
                                             ("no value given: nothing changes", (), 0)]:
            with self.subTest(what):
                self.workdir.write("config.ini.undo", stale, "wb")
                code, out, err = self.raw("-backup", native_undo, "-write", harness.native_path(self.config),
                                          harness.native_path(self.example), *values)
                self.assertEqual(code, expected_code, out + err)
                self.assertEqual(self.config_bytes(), after)
                code, out, err = restore()
                self.assertEqual((code, err), (0, ""))
                self.assertIn("Nothing to undo", out)
                self.assertEqual(self.config_bytes(), after)
                self.assertFalse(os.path.exists(undo))

        # A file that is no undo file is not applied.
        self.workdir.write("config.ini.undo", b"something else", "wb")
        code, out, err = restore()
        self.assertEqual(code, 1)
        self.assertIn("is no undo file of config.ini", err)
        self.assertEqual(self.config_bytes(), after)

    def test_refusals(self):
        cases = [
            ("a new file without both values", ("serverURL",), {"VC_SETUP_SERVERURL": "http://a"}, 1,
             "A new config.ini needs both the server address (/SERVERURL=...) and the workstation id (/CLIENTID=...)."),
            ("a named key without its variable is empty", ("serverURL", "clientID"), {"VC_SETUP_SERVERURL": "http://a"}, 1,
             "The workstation id (clientID) is empty"),
            ("not an http address", ("serverURL", "clientID"), {"VC_SETUP_SERVERURL": "server", "VC_SETUP_CLIENTID": "a"}, 1,
             "The server address (serverURL) must begin with http:// or https://"),
            ("unknown key name", ("port",), {}, 2, "Usage: valdorin-client-setup-config"),
            ("key named twice", ("clientID", "clientID"), {}, 2, "Usage: valdorin-client-setup-config"),
            ("key named twice, once with its value", ("clientID", "clientID=a"), {}, 2, "Usage: valdorin-client-setup-config"),
            ("unknown key with a value", ("port=COM3",), {}, 2, "Usage: valdorin-client-setup-config"),
            ("an empty value after = is not taken from the environment", ("serverURL=http://a", "clientID="),
             {"VC_SETUP_CLIENTID": "a"}, 1, "The workstation id (clientID) is empty"),
        ]
        for what, keys, values, want_code, message in cases:
            with self.subTest(what):
                code, out, err = self.helper("-write", *keys, **values)
                self.assertEqual(code, want_code, out + err)
                self.assertTrue(err.startswith(message), err)
                self.assertFalse(os.path.exists(self.config))

    def test_values_as_arguments(self):
        # KEY=VALUE: the value runs from the first "=" to the end of the argument and wins over
        # the environment; keys without a value still read theirs from the environment.
        code, out, err = self.helper("-write", "serverURL=https://h.example/r?a=b", "clientID=desk 7", "desko",
                                     VC_SETUP_CLIENTID="from the environment", VC_SETUP_DESKO="yes")
        self.assertEqual((code, err), (0, ""))
        self.assertIn("Wrote serverURL, clientID and desko in ", out)
        self.assertEqual(self.config_bytes(), EXAMPLE.replace(b"http://127.0.0.1:8080", b"https://h.example/r?a=b")
                         .replace(b"workstation-1", b"desk 7").replace(b"enabled = false", b"enabled = true"))

    def test_unreadable_existing_file_is_left_alone(self):
        broken = b"[global\nclientID = a\n"
        self.workdir.write("config.ini", broken, "wb")
        code, out, err = self.helper("-write", "clientID", VC_SETUP_CLIENTID="b")
        self.assertEqual(code, 1)
        self.assertIn("config.ini: it cannot be read: unclosed section: [global", err)
        self.assertEqual(self.config_bytes(), broken)


if __name__ == "__main__":
    harness.main()
