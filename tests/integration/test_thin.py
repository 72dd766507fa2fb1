"""The browser launcher run as a process (the .exe under Wine): version line, command line,
configuration, front-end address, fatal lines and exit codes, and which URL handler it starts.

A stand-in handler that records how it was started is put first on the search path: on Linux
a script named xdg-open, under Wine the test program rundll32.exe (WINEPATH puts directories
in front of the Windows PATH). The launcher is copied into a directory of its own per test, so
that its directory, which it enters at start, can hold a config.ini and a stray handler."""
import os
import re
import shutil
import time
import unittest

import harness

WINE = harness.WINE
NAME = "valdorin-client-thin" + harness.EXE
HANDLER = "rundll32.exe" if WINE else "xdg-open"
VERSION_LINE = "%s v%s\n" % (harness.THIN_BUILD_LABEL, harness.THIN_VERSION)
FATAL = re.compile(r"\A\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.+)\n\Z")
# How long a handler that should not have been started is given to show up anyway.
ABSENCE_WAIT = 2.0 if WINE else 0.5

RECORDER_SCRIPT = """#!/bin/sh
# Stands in for the desktop's URL handler: records its own path and its arguments.
f=$VC_OPENER_RECORD
{ printf '%s\\n' "$0"; printf '%s\\0' "$@"; } > "$f.part" && exec /bin/mv "$f.part" "$f"
"""


def same_path(a, b):
    return a.lower() == b.lower() if WINE else a == b


def handler_command_line(address):
    """What the handler is expected to receive for an address: the Windows command line, or
    the argument list on Linux."""
    if WINE:
        quoted = '"%s"' % address if (" " in address or "\t" in address) else address
        return "rundll32 url.dll,FileProtocolHandler " + quoted
    return [address]


class Launcher(unittest.TestCase):
    def setUp(self):
        self.work = harness.Workdir()
        root = self.work.path
        self.app = os.path.join(root, "app")
        self.opener = os.path.join(root, "opener")
        self.elsewhere = os.path.join(root, "elsewhere")
        self.empty = os.path.join(root, "empty")
        for d in (self.app, self.opener, self.elsewhere, self.empty):
            os.mkdir(d)
        shutil.copy2(harness.program("valdorin-client-thin"), self.app)
        self.launcher = os.path.join(self.app, NAME)
        self.record = os.path.join(root, "record")
        self.install_handler(self.opener)
        # A decoy: the launcher started by its full path must not read the caller's config.ini.
        self.write(self.elsewhere, "config.ini", "[global]\nserverURL = http://decoy.example\nclientID = decoy\n")

    def tearDown(self):
        self.work.cleanup()

    # --- fixture helpers ---

    def write(self, directory, name, text):
        path = os.path.join(directory, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", newline="", encoding="utf-8") as f:
            f.write(text)
        return path

    def install_handler(self, directory):
        target = os.path.join(directory, HANDLER)
        if WINE:
            shutil.copy2(os.path.join(harness.BUILD_DIR, "tests", "opener", "rundll32.exe"), target)
        else:
            with open(target, "w") as f:
                f.write(RECORDER_SCRIPT)
            os.chmod(target, 0o755)
        return target

    def env(self, search_dirs):
        """The environment with search_dirs first on the search path."""
        env = dict(os.environ)
        if WINE:
            env["VC_OPENER_RECORD"] = harness.wine_path(self.record)
            env["WINEPATH"] = ";".join(harness.wine_path(d) for d in search_dirs)
        else:
            env["VC_OPENER_RECORD"] = self.record
            env["PATH"] = ":".join(search_dirs)
        return env

    def launch(self, *args, cwd=None, search_dirs=None):
        if search_dirs is None:
            search_dirs = [self.opener]
        return harness.run(self.launcher, *args, cwd=cwd or self.elsewhere, env=self.env(search_dirs))

    def recorded(self, timeout=30):
        """(handler path, command line or argument list) once the handler has run."""
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.record):
            if time.monotonic() > deadline:
                self.fail("the URL handler was not started within %d s" % timeout)
            time.sleep(0.05)
        with open(self.record, "rb") as f:
            data = f.read().decode("utf-8")
        program, rest = data.split("\n", 1)
        if WINE:
            return program, rest
        return program, rest.split("\0")[:-1]

    def assert_nothing_started(self):
        time.sleep(ABSENCE_WAIT)
        self.assertFalse(os.path.exists(self.record), "a URL handler was started")

    def assert_opened(self, address, handler=None):
        program, line = self.recorded()
        expected_program = handler or os.path.join(self.opener, HANDLER)
        if WINE:
            expected_program = harness.wine_path(expected_program)
        self.assertTrue(same_path(program, expected_program), "ran %s, expected %s" % (program, expected_program))
        self.assertEqual(line, handler_command_line(address))

    def assert_fatal(self, stderr, contains):
        m = FATAL.match(stderr)
        self.assertIsNotNone(m, "not one fatal line: %r" % stderr)
        self.assertIn(contains, m.group(1))
        return m.group(1)

    # --- the configuration and the address ---

    def test_configurations(self):
        cases = [
            # name, config.ini beside the launcher (None: none), exit code, extra stdout,
            # fatal text (None: no stderr), address opened (None: nothing)
            ("upper-case scheme, port, path; client id with a space",
             "[global]\nserverURL = HTTPS://frontend.example:8443/app/index.html?x=1#top\nclientID = desk 12\n",
             0, "", None, "https://frontend.example:8443/#/?clientID=desk%2012"),
            ("no global section",
             "[desko]\nenabled = yes\n", 0, "", None, ":///#/?clientID="),
            ("invalid port: the parser's message on stdout, nothing opened",
             "[global]\nserverURL = http://frontend.example:80a/\nclientID = x\n", 0, "port", None, None),
            ("missing config.ini", None, 1, "", "open config.ini: ", None),
            ("malformed config.ini", "[global]\nenabled\n", 1, "", "key-value delimiter not found", None),
        ]
        for name, ini, code, out_has, fatal, address in cases:
            with self.subTest(name):
                if os.path.exists(self.record):
                    os.remove(self.record)
                config = os.path.join(self.app, "config.ini")
                if ini is None:
                    if os.path.exists(config):
                        os.remove(config)
                else:
                    self.write(self.app, "config.ini", ini)
                rc, out, err = self.launch()
                self.assertEqual(rc, code, (out, err))
                self.assertTrue(out.startswith(VERSION_LINE), out)
                rest = out[len(VERSION_LINE):]
                if out_has:
                    self.assertIn(out_has, rest)
                    self.assertTrue(rest.endswith("\n") and rest.count("\n") == 1, rest)
                else:
                    self.assertEqual(rest, "")
                if fatal is None:
                    self.assertEqual(err, "")
                else:
                    text = self.assert_fatal(err, fatal)
                    if fatal.startswith("open "):
                        self.assertTrue(text.startswith(fatal), text)
                if address is None:
                    self.assert_nothing_started()
                else:
                    self.assert_opened(address)

    def test_client_id_is_percent_encoded(self):
        # (value as written in config.ini, as it appears in the address)
        cases = [
            ("reception-2.a_b~C", "reception-2.a_b~C"),
            ("desk 7", "desk%207"),
            ("a&b", "a%26b"),
            ("a+b", "a%2Bb"),
            ("50%", "50%25"),
            ("\u00e4", "%C3%A4"),
            ("`#1`", "%231"),
        ]
        for written, encoded in cases:
            with self.subTest(written):
                if os.path.exists(self.record):
                    os.remove(self.record)
                self.write(self.app, "config.ini", "[global]\nserverURL = http://h:81/x\nclientID = %s\n" % written)
                rc, out, err = self.launch()
                self.assertEqual((rc, err), (0, ""), out)
                self.assert_opened("http://h:81/#/?clientID=" + encoded)

    def test_config_option_relative_to_launcher_directory(self):
        self.write(self.app, os.path.join("conf", "site.ini"), "[global]\nserverURL = http://site.example:81\nclientID = s1\n")
        self.write(self.elsewhere, os.path.join("conf", "site.ini"), "[global]\nserverURL = http://decoy.example\n")
        for args in (["-config", "conf/site.ini"], ["--config=conf/site.ini"]):
            with self.subTest(args=args):
                if os.path.exists(self.record):
                    os.remove(self.record)
                rc, out, err = self.launch(*args)
                self.assertEqual((rc, out, err), (0, VERSION_LINE, ""))
                self.assert_opened("http://site.example:81/#/?clientID=s1")

    def test_bare_name_keeps_current_directory(self):
        # Found through the search path, the launcher has no directory in its argument 0 and
        # reads config.ini from the caller's directory.
        self.write(self.app, "config.ini", "[global]\nserverURL = http://beside.example\nclientID = beside\n")
        self.write(self.elsewhere, "config.ini", "[global]\nserverURL = http://cwd.example\nclientID = cwd\n")
        env = self.env([self.opener, self.app])
        if WINE:
            # A process started by wine gets its full path as argument 0; cmd.exe passes the
            # bare name it found on the search path.
            rc, out, err = harness.run("cmd", "/c", NAME, cwd=self.elsewhere, env=env)
        else:
            p = harness.subprocess.run([NAME], cwd=self.elsewhere, env=env, stdin=harness.subprocess.DEVNULL,
                                       stdout=harness.subprocess.PIPE, stderr=harness.subprocess.PIPE, timeout=60)
            rc, out, err = p.returncode, p.stdout.decode(), p.stderr.decode()
        self.assertEqual((rc, out.replace("\r\n", "\n"), err), (0, VERSION_LINE, ""))
        self.assert_opened("http://cwd.example/#/?clientID=cwd")

    # --- the command line ---

    def test_command_line(self):
        argv0 = harness.wine_path(self.launcher) if WINE else self.launcher
        usage = ("Usage of %s:\n" % argv0 +
                 "  -config string\n"
                 "    \tConfiguration file (default \"config.ini\")\n")
        self.write(self.app, "config.ini", "[global]\nserverURL = http://h\n")
        cases = [
            (["-h"], 0, usage),
            (["-help"], 0, usage),
            (["-x"], 2, "flag provided but not defined: -x\n" + usage),
            (["-config"], 2, "flag needs an argument: -config\n" + usage),
        ]
        for args, code, err_expected in cases:
            with self.subTest(args=args):
                rc, out, err = self.launch(*args)
                self.assertEqual((rc, out, err), (code, VERSION_LINE, err_expected))
        self.assert_nothing_started()

    # --- which handler runs ---

    def test_stray_handler_in_launcher_directory_is_never_run(self):
        self.write(self.app, "config.ini", "[global]\nserverURL = http://h\nclientID = c\n")
        stray = self.install_handler(self.app)
        rc, out, err = self.launch()
        self.assertEqual((rc, out), (1, VERSION_LINE))
        text = self.assert_fatal(err, "nothing was started")
        self.assertIn(os.path.basename(stray), text)
        self.assert_nothing_started()

    def test_handler_in_launcher_directory_that_is_on_the_search_path_runs(self):
        # The file in the current directory is the very one found on the search path.
        self.write(self.app, "config.ini", "[global]\nserverURL = http://h\nclientID = c\n")
        own = self.install_handler(self.app)
        rc, out, err = self.launch(search_dirs=[self.app])
        self.assertEqual((rc, out, err), (0, VERSION_LINE, ""))
        self.assert_opened("http://h/#/?clientID=c", handler=own)

    def test_relative_and_empty_search_path_entries_are_skipped(self):
        self.write(self.app, "config.ini", "[global]\nserverURL = http://h\nclientID = c\n")
        # Handlers that only a relative or empty entry would reach, from the launcher's directory.
        self.install_handler(self.app)
        os.mkdir(os.path.join(self.app, "rel"))
        self.install_handler(os.path.join(self.app, "rel"))
        env = self.env([])
        if WINE:
            # Wine's own rundll32 (from the registry's PATH) is then the one found; the launcher's
            # directory holds another, so nothing starts.
            env["WINEPATH"] = ".;rel;;"
            expected = "nothing was started"
        else:
            env["PATH"] = ":.:rel::" + self.empty
            expected = "not found"
        rc, out, err = harness.run(self.launcher, cwd=self.elsewhere, env=env)
        self.assertEqual((rc, out), (1, VERSION_LINE))
        text = self.assert_fatal(err, expected)
        if WINE:
            self.assertNotIn("\\rel\\", text.lower())
        self.assert_nothing_started()

if __name__ == "__main__":
    harness.main()
