"""Shared helpers for the integration tests: run the built programs as processes (the
Windows build under Wine), on both targets, and read what they print."""
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

BIN_DIR = os.environ.get("VC_BIN_DIR", "")
EMULATOR = os.environ.get("VC_EMULATOR", "")
WINE = os.environ.get("VC_WINE", "0") in ("1", "ON", "TRUE", "true")
EXE = ".exe" if WINE else ""
SOURCE_DIR = os.environ.get("VC_SOURCE_DIR", "")
BUILD_DIR = os.environ.get("VC_BUILD_DIR", "")


def _from_build(name):
    """A value the build hands to every integration test in the environment (CMake sets it
    from the one place the project keeps it)."""
    try:
        return os.environ[name]
    except KeyError:
        raise SystemExit("%s is not set: run the integration tests with ctest, which sets it from "
                         "the project's build" % name)


# The program's version, from the project's one version.
VERSION = _from_build("VC_VERSION")
# The launcher's own version and build label, and the version its resource carries.
THIN_VERSION = _from_build("VC_THIN_VERSION")
THIN_BUILD_LABEL = _from_build("VC_THIN_BUILD_LABEL")
RESOURCE_VERSION = _from_build("VC_RESOURCE_VERSION")

# The serial devices on pseudo-terminals, shared with the device simulator and the soak run.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                                "tools", "simulator"))



def cmake_cache():
    """The build's CMake cache as NAME -> value."""
    values = {}
    with open(os.path.join(BUILD_DIR, "CMakeCache.txt")) as f:
        for line in f:
            name, sep, value = line.rstrip("\n").partition("=")
            if sep and not line.startswith(("#", "//")):
                values[name.split(":", 1)[0]] = value
    return values

def plain_build():
    """False for a sanitizer or fuzzing build, which links the sanitizers' run-times and makes
    no bill of materials (the release builds are plain)."""
    values = cmake_cache()
    return values.get("VC_SANITIZE", "") == "" and values.get("VC_FUZZ", "OFF").upper() in ("OFF", "0", "FALSE", "")


def program(name):
    """Path of a built program."""
    return os.path.join(BIN_DIR, name + EXE)


def wine_path(path):
    """A Linux path as Windows programs under Wine see it: on drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def native_path(path):
    """A path as the program on this target reads it."""
    return wine_path(path) if WINE else os.path.abspath(path)


def command(path, *args):
    """The command line that runs a built program on this target."""
    return ([EMULATOR] if WINE else []) + [path] + list(args)


def run(path, *args, cwd=None, env=None, timeout=60, stdin=subprocess.DEVNULL):
    """Runs to completion; returns (exit code, stdout text, stderr text)."""
    p = subprocess.run(command(path, *args), cwd=cwd, env=env, stdin=stdin,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class Running:
    """A program running in the background whose output lines are collected as they come."""

    def __init__(self, path, *args, cwd=None, env=None):
        self.proc = subprocess.Popen(command(path, *args), cwd=cwd, env=env,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out, self.err = [], []
        self._cv = threading.Condition()
        self._readers = [threading.Thread(target=self._pump, args=(self.proc.stdout, self.out), daemon=True),
                         threading.Thread(target=self._pump, args=(self.proc.stderr, self.err), daemon=True)]
        for t in self._readers:
            t.start()

    def _pump(self, stream, lines):
        with stream:
            for raw in iter(stream.readline, b""):
                with self._cv:
                    lines.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
                    self._cv.notify_all()
        with self._cv:
            self._cv.notify_all()

    def wait_for(self, predicate, timeout=20, stream="err"):
        """Waits until predicate(lines) holds; returns the lines. Fails the caller on time-out."""
        lines = self.err if stream == "err" else self.out
        deadline = time.monotonic() + timeout
        with self._cv:
            while not predicate(lines):
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("timed out waiting; %s so far:\n%s" % (stream, "\n".join(lines)))
                self._cv.wait(left)
            return list(lines)

    def wait_line(self, text, timeout=20, stream="err"):
        """Waits for a line that contains text."""
        return self.wait_for(lambda ls: any(text in l for l in ls), timeout, stream)

    def interrupt(self):
        self.proc.send_signal(signal.SIGINT)

    def assert_ctrl_c_ends_with(self, test, code, timeout=20):
        """Sends Ctrl+C and checks the exit code. Under Wine 8 the code of a console program
        stopped by Ctrl+C is now and then lost: wineserver ends the wine process with SIGKILL
        half a second after the program has ended (a five-line program with a Ctrl+C handler
        shows the same). That one outcome is reported, not failed; any other code is checked."""
        self.interrupt()
        got = self.wait(timeout)
        if WINE and got == -signal.SIGKILL:
            sys.stderr.write("exit code not checked: Wine ended the stopped program with SIGKILL "
                             "before its exit code reached this side\n")
            return
        test.assertEqual(got, code, "\n".join(self.err))

    def wait(self, timeout=20):
        code = self.proc.wait(timeout=timeout)
        for t in self._readers:
            t.join(timeout=5)
        return code

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait(timeout=10)
        for t in self._readers:
            t.join(timeout=5)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def message(line):
    """The message of a console log line "X: HH:MM:SS message"."""
    if len(line) > 12 and line[1:3] == ": " and line[5] == ":" and line[8] == ":":
        return line[0] + ": " + line[12:]
    return line


def messages(lines):
    return [message(l) for l in lines]


class Workdir:
    """A temporary directory for one test, holding config files."""

    def __init__(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="vc-it-")
        self.path = self._tmp.name

    def write(self, name, text, mode="w"):
        full = os.path.join(self.path, name)
        with open(full, mode) as f:
            f.write(text)
        return full

    def config(self, text):
        """Writes config.ini; returns its path as the program on this target reads it."""
        return native_path(self.write("config.ini", text))

    def cleanup(self):
        self._tmp.cleanup()


def service_state(name, env):
    """A Windows service's state word (RUNNING, STOPPED, ...), or None when it does not exist."""
    code, out, _ = run("sc", "query", name, env=env, timeout=60)
    m = re.search(r"^\s*STATE\s*:\s*\d+\s+(\w+)", out, re.M)
    return m.group(1) if code == 0 and m else None


def registry_values(key, env):
    """The values of a registry key as {name: (type, data)}, or None when the key is missing."""
    code, out, _ = run("reg", "query", key, env=env, timeout=60)
    if code != 0:
        return None
    values = {}
    for line in out.splitlines():
        m = re.match(r"^\s+(\S+)\s+(REG_\w+)\s+(.*)$", line)
        if m:
            values[m.group(1)] = (m.group(2), m.group(3).strip())
    return values


def end_wineserver(prefix):
    """Ends the wineserver of a prefix and every program it still runs."""
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)


def main():
    unittest.main(verbosity=2)


# What both Windows installers (NSIS and MSI) leave behind, checked the same way by their tests.

def config_with(example, values):
    """The example file's bytes as an installer should write them: for each (section, key)
    in values, the first "key = ..." line of that section gets the value; every other byte
    stays (line ends included)."""
    out, section, done = [], None, set()
    for line in example.decode("utf-8").splitlines(keepends=True):
        body = line.rstrip("\r\n")
        m = re.match(r"^\s*\[([^\]]*)\]", body)
        if m:
            section = m.group(1).strip()
        m = re.match(r"^(\w+)\s*[=:]", body)
        if m and (section, m.group(1)) in values and (section, m.group(1)) not in done:
            done.add((section, m.group(1)))
            line = m.group(1) + " = " + values[(section, m.group(1))] + line[len(body):]
        out.append(line)
    missing = set(values) - done
    if missing:
        raise AssertionError("the example has no line for %s" % sorted(missing))
    return "".join(out).encode("utf-8")


def start_menu_shortcut(prefix, name):
    """The all-users Start-menu shortcut of a Wine prefix."""
    return os.path.join(prefix, "drive_c", "ProgramData", "Microsoft", "Windows", "Start Menu", "Programs",
                        name + ".lnk")


def assert_service_reporting(test, recorder, name, env, client_id, count, timeout=60):
    """The service runs and at least count health reports for client_id reached the recorder."""
    test.assertEqual(service_state(name, env), "RUNNING")
    got = recorder.wait_requests(client_id, count, timeout=timeout)
    test.assertGreaterEqual(len(got), count, "no health report for %s reached the server" % client_id)
    test.assertEqual(got[-1].request_line, "POST /api/dpnetwork?clientId=%s&healthcheck=true HTTP/1.1" % client_id)


def assert_service_registration(test, name, env, image_path):
    """The service is registered as "-service install" registers it: its program's quoted path,
    started automatically, its environment, its event-log source."""
    service = registry_values("HKLM\\SYSTEM\\CurrentControlSet\\Services\\" + name, env)
    test.assertIsNotNone(service, "the service is not registered")
    test.assertEqual(service.get("ImagePath", ("", ""))[1], image_path)
    test.assertEqual(service.get("Start"), ("REG_DWORD", "0x2"), "not started automatically")
    test.assertEqual(service.get("Environment", ("", ""))[1], "installed=true")
    source = registry_values("HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name, env)
    test.assertIsNotNone(source, "no event-log source")
