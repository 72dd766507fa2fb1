"""The Linux install: `cmake --install` into a staging folder, and the Debian package built
with CPack, installed into this machine with dpkg, its service program run with the installed
configuration as the service's user, then removed and purged; its debconf settings preseeded
(debconf-set-selections) and written into config.ini, kept against later answers once edited by
hand, and the unit held back while config.ini holds the example's settings.

The package test changes the machine (a package, a system user and group) and needs root;
CI runs it as root. A machine-wide lock keeps two runs of it (other build trees) apart."""
import fcntl
import glob
import grp
import json
import os
import pwd
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

NAME = "valdorin-client"
VERSION = harness.VERSION
CONFIG = "/etc/valdorin-client/config.ini"
SERVICE = "/usr/bin/valdorin-client-service"
THIN = "/usr/bin/valdorin-client-thin"
CHECK = "/usr/bin/valdorin-client-check"
UNIT = "/usr/lib/systemd/system/valdorin-client.service"
RULES = "/usr/lib/udev/rules.d/70-valdorin-client.rules"
DOC_EXAMPLE = "/usr/share/doc/valdorin-client/config.example.ini"
DOC_COPYRIGHT = "/usr/share/doc/valdorin-client/copyright"
DOC_BOM = "/usr/share/doc/valdorin-client/bom.cdx.json"
PACKAGE_FILES = (SERVICE, THIN, CHECK, UNIT, RULES, DOC_EXAMPLE, DOC_COPYRIGHT, DOC_BOM)
LOCK = "/run/lock/valdorin-client-deb-test.lock"
SYSTEMD_RUNNING = os.path.isdir("/run/systemd/system")
SETTINGS = ("serverURL", "clientID", "clientCertificate", "clientKey")
EXAMPLE_GLOBAL = ("serverURL = http://127.0.0.1:8080", "clientID = workstation-1")

# systemctl for the debconf tests: each call is logged; is-enabled answers what enable and
# disable did.
FAKE_SYSTEMCTL = """#!/bin/sh
echo "$*" >> "$VC_SYSTEMCTL_LOG"
case $1 in
enable) touch "$VC_SYSTEMCTL_LOG.enabled" ;;
disable) rm -f "$VC_SYSTEMCTL_LOG.enabled" ;;
is-enabled) [ -e "$VC_SYSTEMCTL_LOG.enabled" ] ;;
esac
"""


def example_config():
    with open(os.path.join(harness.SOURCE_DIR, "config.example.ini"), "rb") as f:
        return f.read()


def run(*cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kw)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def dpkg(*args, tool="dpkg", wrap=(), env=None):
    """Runs dpkg (or dpkg-reconfigure) as a fleet's unattended installation does, debconf
    asking nothing and nothing read from standard input, waiting while another package tool
    holds dpkg's lock."""
    env = dict(env or os.environ, DEBIAN_FRONTEND="noninteractive")
    deadline = time.monotonic() + 300
    while True:
        code, out, err = run(*wrap, tool, *args, env=env, stdin=subprocess.DEVNULL)
        if code == 0 or "lock" not in err or time.monotonic() > deadline:
            return code, out, err
        time.sleep(1)


def preseed(**answers):
    """Sets the package's debconf answers, as an administrator preseeds a fleet."""
    lines = "".join("%s %s/%s string %s\n" % (NAME, NAME, key, value) for key, value in answers.items())
    p = subprocess.run(["debconf-set-selections"], input=lines.encode(), stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
    if p.returncode != 0:
        raise AssertionError("debconf-set-selections: " + p.stderr.decode("utf-8", "replace"))


def global_lines(text):
    """The [global] section's key lines of a config.ini text."""
    lines, section = [], None
    for line in text.splitlines():
        stripped = line.strip()
        if stripped.startswith("["):
            section = stripped[1:].split("]", 1)[0]
        elif section == "global" and stripped and not stripped.startswith(("#", ";")):
            lines.append(stripped)
    return lines


def without_settings(text):
    """The text without the lines of the settings the package writes."""
    return [l for l in text.splitlines() if l.split("=", 1)[0].strip() not in SETTINGS]


def package_status():
    """dpkg's status of the package; empty when dpkg does not know it (or only by name)."""
    code, out, _ = run("dpkg-query", "-W", "-f=${Status}", NAME)
    status = out.strip()
    return status if code == 0 and not status.endswith("not-installed") else ""


def unit_settings(text):
    """The unit file's settings: name -> list of values, in order."""
    settings = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith(("#", ";", "[")):
            continue
        key, _, value = line.partition("=")
        settings.setdefault(key.strip(), []).append(value.strip())
    return settings


@unittest.skipIf(harness.WINE, "the Linux install and the Debian package belong to the Linux build; "
                               "the Windows build is tested by the installer test")
class CmakeInstall(unittest.TestCase):
    def test_staged_install_places_everything_and_keeps_an_edited_config(self):
        with tempfile.TemporaryDirectory(prefix="vc-destdir-") as dest:
            env = dict(os.environ, DESTDIR=dest)
            code, out, err = run("cmake", "--install", harness.BUILD_DIR, "--prefix", "/opt/vc", env=env)
            self.assertEqual(code, 0, out + err)
            for path in ("/opt/vc/bin/valdorin-client-service", "/opt/vc/bin/valdorin-client-thin",
                         "/opt/vc/bin/valdorin-client-check",
                         "/opt/vc/lib/systemd/system/valdorin-client.service",
                         "/opt/vc/lib/udev/rules.d/70-valdorin-client.rules",
                         "/opt/vc/share/doc/valdorin-client/config.example.ini", CONFIG):
                self.assertTrue(os.path.isfile(dest + path), path)
            with open(dest + "/opt/vc/lib/systemd/system/valdorin-client.service") as f:
                settings = unit_settings(f.read())
            # The unit names the program where this install put it.
            self.assertEqual(settings["ExecStart"], ["/opt/vc/bin/valdorin-client-service -config " + CONFIG])
            with open(dest + CONFIG, "rb") as f:
                self.assertEqual(f.read(), example_config())

            edited = example_config() + b"# edited by the administrator\n"
            with open(dest + CONFIG, "wb") as f:
                f.write(edited)
            code, out, err = run("cmake", "--install", harness.BUILD_DIR, "--prefix", "/opt/vc", env=env)
            self.assertEqual(code, 0, out + err)
            with open(dest + CONFIG, "rb") as f:
                self.assertEqual(f.read(), edited, "a second install overwrote the edited config.ini")


@unittest.skipIf(harness.WINE, "the Linux install and the Debian package belong to the Linux build; "
                               "the Windows build is tested by the installer test")
@unittest.skipUnless(os.geteuid() == 0, "installing a package with dpkg needs root (CI runs as root)")
class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.lock = open(LOCK, "w")
        fcntl.flock(cls.lock, fcntl.LOCK_EX)
        cls.tmp = tempfile.mkdtemp(prefix="vc-deb-")

    @classmethod
    def tearDownClass(cls):
        if package_status():
            dpkg("--purge", NAME)
        shutil.rmtree(cls.tmp, ignore_errors=True)
        cls.lock.close()

    def package(self):
        """The package, built once for the class."""
        if not getattr(type(self), "deb", None):
            type(self).deb = self.build_package()
        return type(self).deb

    def purge_first(self):
        if package_status():
            print("\nnote: %s was installed (%s); purging it first" % (NAME, package_status()))
            code, out, err = dpkg("--purge", NAME)
            self.assertEqual(code, 0, out + err)
        self.assertFalse(os.path.exists(os.path.dirname(CONFIG)),
                         "%s exists outside the package; remove it first" % os.path.dirname(CONFIG))
        # Answers left by an earlier run would be taken as an administrator's.
        preseed(**{key: "" for key in SETTINGS})

    def build_package(self):
        code, out, err = run("cpack", "-G", "DEB", "--config",
                             os.path.join(harness.BUILD_DIR, "CPackConfig.cmake"), "-B", self.tmp)
        self.assertEqual(code, 0, out + err)
        debs = glob.glob(os.path.join(self.tmp, "*.deb"))
        self.assertEqual(len(debs), 1, debs)
        deb = debs[0]
        _, arch, _ = run("dpkg", "--print-architecture")
        self.assertEqual(os.path.basename(deb), "%s_%s_%s.deb" % (NAME, VERSION, arch.strip()))
        return deb

    def check_control(self, deb):
        fields = {}
        for field in ("Package", "Version", "Depends", "Maintainer", "Description"):
            code, out, err = run("dpkg-deb", "-f", deb, field)
            self.assertEqual(code, 0, err)
            fields[field] = out.strip()
        self.assertEqual(fields["Package"], NAME)
        self.assertEqual(fields["Version"], VERSION)
        depends = [d.strip() for d in fields["Depends"].split(",")]
        self.assertIn("adduser | passwd", depends)
        self.assertIn("ca-certificates", depends)
        self.assertTrue(any(d.startswith("libhidapi-hidraw0") for d in depends), fields["Depends"])
        # The build's own static libcurl (and, by default, OpenSSL and the C++ run-time) is
        # inside the programs: the package must not pull in what they no longer load.
        cache = harness.cmake_cache()
        system_curl = cache.get("VC_SYSTEM_CURL", "OFF").upper() in ("ON", "1", "TRUE", "YES")
        static_ssl = cache.get("VC_STATIC_OPENSSL", "OFF").upper() in ("ON", "1", "TRUE", "YES")
        plain = harness.plain_build()
        unwanted = ["libstdc++6", "libgcc-s1"] if plain else []
        if not system_curl:
            unwanted += ["libcurl4", "libcurl3-gnutls"] + (["libssl3"] if static_ssl else [])
        for lib in unwanted:
            self.assertFalse(any(d.startswith(lib) for d in depends), fields["Depends"])
        if system_curl:
            self.assertTrue(any(d.startswith("libcurl4") for d in depends), fields["Depends"])
        self.assertIn("debconf (>= 0.5) | debconf-2.0", depends)
        self.assertIn("ucf", depends)
        # config.ini is made by the postinst and registered with ucf: neither a conffile nor
        # a file of the package, so dpkg never asks about it.
        code, out, err = run("dpkg-deb", "-I", deb, "conffiles")
        self.assertNotEqual(code, 0, "the package has conffiles: " + out)
        code, out, err = run("dpkg-deb", "-c", deb)
        self.assertEqual(code, 0, err)
        self.assertNotIn("." + os.path.dirname(CONFIG), out)
        for member in ("config", "templates"):
            code, out, err = run("dpkg-deb", "-I", deb, member)
            self.assertEqual(code, 0, member + ": " + err)

    def check_installed_files(self):
        for path in (SERVICE, THIN):
            self.assertTrue(os.access(path, os.X_OK), path)
        # The third-party notices are the package's copyright file; the bill of materials is
        # the build's (tests/integration/test_sbom.py checks both).
        for installed, built in ((DOC_COPYRIGHT, "copyright"), (DOC_BOM, "bom.cdx.json")):
            with self.subTest(installed):
                if not harness.plain_build():
                    self.skipTest("a sanitizer or fuzzing build makes no bill of materials or notices; "
                                  "the plain build's run checks them")
                with open(installed, "rb") as f, open(os.path.join(harness.BUILD_DIR, "packaging", "sbom", built), "rb") as g:
                    self.assertEqual(f.read(), g.read(), installed)
        with open(CONFIG, "rb") as f:
            self.assertEqual(f.read(), example_config())
        with open(UNIT) as f:
            settings = unit_settings(f.read())
        expected = {
            "ExecStart": ["%s -config %s" % (SERVICE, CONFIG)],
            "User": [NAME], "Group": [NAME], "SupplementaryGroups": ["dialout"],
            "Restart": ["on-failure"],
            # The log reaches the journal; standard output (a document number per document read)
            # does not.
            "StandardOutput": ["null"], "StandardError": ["journal"],
            "After": ["network-online.target"], "Wants": ["network-online.target"],
            "WantedBy": ["multi-user.target"],
        }
        for key, value in expected.items():
            self.assertEqual(settings.get(key), value, key)
        with open(RULES) as f:
            rules = [l for l in f.read().splitlines() if l.strip() and not l.startswith("#")]
        self.assertIn('SUBSYSTEM=="hidraw", ATTRS{idVendor}=="0744", ATTRS{idProduct}=="001d", '
                      'GROUP="valdorin-client", MODE="0660"', rules)
        self.assertIn('SUBSYSTEM=="tty", KERNEL=="ttyUSB[0-9]*|ttyACM[0-9]*", GROUP="dialout", MODE="0660"', rules)

    def check_account(self):
        user = pwd.getpwnam(NAME)
        group = grp.getgrnam(NAME)
        self.assertEqual(user.pw_gid, group.gr_gid)
        self.assertLess(user.pw_uid, 1000, "not a system user")
        self.assertEqual(user.pw_shell, "/usr/sbin/nologin")
        self.assertIn(NAME, grp.getgrnam("dialout").gr_mem)

    def check_program_runs_as_the_service_user(self):
        # The unit's user, group and supplementary group, without systemd.
        setpriv = shutil.which("setpriv")
        self.assertIsNotNone(setpriv, "setpriv (util-linux) is missing")
        with harness.Running(setpriv, "--reuid=" + NAME, "--regid=" + NAME, "--groups=dialout", "--",
                             SERVICE, "-config", CONFIG) as svc:
            svc.wait_line("Starting valdorin-client %s." % VERSION)
            self.assertIsNone(svc.proc.poll(), "\n".join(svc.err))
            svc.interrupt()
            self.assertEqual(svc.wait(), 0, "\n".join(svc.err))
            self.assertFalse([l for l in svc.err if "Can not read config file" in l], svc.err)

    def check_reads_the_installed_configuration(self):
        # Without -config the installed check reads what the unit's service reads, and says why.
        p = subprocess.run([CHECK, "-json"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                           cwd=self.tmp)
        doc = json.loads(p.stdout.decode("ascii"))
        self.assertIn(p.returncode, (0, 1, 2), p.stderr)
        rows = {r["id"]: r for r in doc["rows"]}
        found = rows["config.file"]["found"]
        self.assertEqual(rows["config.file"]["status"], "ok", found)
        self.assertTrue(found.startswith("read %s (" % CONFIG), found)
        self.assertIn("the systemd unit %s names with -config" % UNIT, found)
        self.assertIn("Restart=on-failure", rows["service.recovery"]["found"])
        self.assertEqual(rows["service.recovery"]["status"], "ok")

    def test_package_installs_runs_and_removes_cleanly(self):
        self.purge_first()
        deb = self.package()
        self.check_control(deb)

        code, out, err = dpkg("-i", deb)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(package_status(), "install ok installed")
        self.assertIn("%s still holds serverURL = http://127.0.0.1:8080 (the example's) and clientID = "
                      "workstation-1 (the example's), so the service " % CONFIG, err)
        if SYSTEMD_RUNNING:
            self.assertEqual(run("systemctl", "is-enabled", NAME)[1].strip(), "enabled")
        else:
            self.assertIn("systemd is not running, so the service was neither enabled nor started", err)
            self.assertFalse(os.path.exists("/etc/systemd/system/multi-user.target.wants/%s.service" % NAME))

        with self.subTest("installed files"):
            self.check_installed_files()
        with self.subTest("service account"):
            self.check_account()
        with self.subTest("unit file passes systemd's check"):
            if not shutil.which("systemd-analyze"):
                self.skipTest("systemd-analyze is not installed here")
            code, out, err = run("systemd-analyze", "verify", UNIT)
            self.assertEqual(code, 0, out + err)
        with self.subTest("installed program with the installed config"):
            self.check_program_runs_as_the_service_user()
        with self.subTest("the check finds the installed configuration"):
            self.check_reads_the_installed_configuration()

        with self.subTest("reinstall keeps an edited config.ini"):
            edited = example_config() + b"# edited by the administrator\n"
            with open(CONFIG, "wb") as f:
                f.write(edited)
            code, out, err = dpkg("-i", deb)
            self.assertEqual(code, 0, out + err)
            with open(CONFIG, "rb") as f:
                self.assertEqual(f.read(), edited)

        code, out, err = dpkg("-r", NAME)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(package_status(), "deinstall ok config-files")
        for path in PACKAGE_FILES:
            self.assertFalse(os.path.exists(path), path)
        self.assertTrue(os.path.isfile(CONFIG), "removal (not purge) keeps the configuration")

        code, out, err = dpkg("--purge", NAME)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(package_status(), "")
        self.assertFalse(os.path.exists(os.path.dirname(CONFIG)))
        # The system account stays after a purge (Debian practice); see the postrm script.
        pwd.getpwnam(NAME)

    def test_lintian_finds_no_error(self):
        if not shutil.which("lintian"):
            self.skipTest("lintian is not installed (scripts/setup.sh installs it)")
        if not harness.plain_build():
            self.skipTest("lintian checks the release build's package; a sanitizer or fuzzing build's "
                          "programs carry their run-times; the plain build's run checks it")
        deb = self.package()
        code, out, err = run("lintian", "--no-tag-display-limit", deb)
        errors = [l for l in out.splitlines() if l.startswith("E: ")]
        self.assertEqual(errors, [], out + err)
        self.assertEqual(code, 0, out + err)

    def systemd_stand_in(self):
        """What dpkg is run under so that the maintainer scripts find systemd running and their
        systemctl calls are logged, not made: a mount namespace with its own /run, holding
        /run/systemd/system, and a systemctl on PATH that logs. Returns (wrap, env, log)."""
        probe = subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if probe.returncode != 0:
            self.skipTest("a mount namespace cannot be made here (unshare --mount: %s); the unit's "
                          "start decision needs one" % probe.stderr.decode("utf-8", "replace").strip())
        bindir = os.path.join(self.tmp, "fakebin")
        os.makedirs(bindir, exist_ok=True)
        with open(os.path.join(bindir, "systemctl"), "w") as f:
            f.write(FAKE_SYSTEMCTL)
        os.chmod(os.path.join(bindir, "systemctl"), 0o755)
        log = os.path.join(self.tmp, "systemctl.log")
        open(log, "w").close()
        if os.path.exists(log + ".enabled"):
            os.remove(log + ".enabled")
        wrap = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs -o mode=755 vc-run /run && mkdir -p /run/systemd/system && exec "$@"', "sh")
        env = dict(os.environ, PATH=bindir + os.pathsep + os.environ["PATH"], VC_SYSTEMCTL_LOG=log)
        return wrap, env, log

    def systemctl_calls(self, log):
        with open(log) as f:
            calls = [l.strip() for l in f if l.strip()]
        open(log, "w").close()
        return calls

    def read_config(self):
        with open(CONFIG, encoding="utf-8") as f:
            return f.read()

    def test_debconf_settings_are_written_kept_and_purged(self):
        self.purge_first()
        deb = self.package()
        wrap, env, log = self.systemd_stand_in()
        unit = NAME + ".service"
        example = example_config().decode("utf-8")

        # A fleet's installation: the answers preseeded, nothing asked.
        preseed(serverURL="https://valdorin.example.org:8443", clientID="desk;7",
                clientCertificate="/etc/valdorin-client/desk.pem", clientKey="/etc/valdorin-client/desk.key")
        code, out, err = dpkg("-i", deb, wrap=wrap, env=env)
        self.assertEqual(code, 0, out + err)
        text = self.read_config()
        self.assertEqual(sorted(l for l in global_lines(text) if l.split("=", 1)[0].strip() in SETTINGS),
                         sorted(["serverURL = https://valdorin.example.org:8443",
                                 # A value with ; is back-quoted, or it would be read as "desk".
                                 "clientID = `desk;7`",
                                 "clientCertificate = /etc/valdorin-client/desk.pem",
                                 "clientKey = /etc/valdorin-client/desk.key"]))
        self.assertEqual(without_settings(text), without_settings(example), "other lines changed")
        self.assertNotIn("still holds", err)
        self.assertEqual(self.systemctl_calls(log), ["daemon-reload", "enable " + unit, "start " + unit])
        code, out, err2 = run("ucfq", "-w", NAME)
        self.assertIn(CONFIG + ":" + NAME + ":", out, "config.ini is not registered with ucf: " + out + err2)

        # The administrator edits by hand (the client certificate removed too); a reinstallation
        # with other answers, unattended, keeps every edit (config.ini is the truth), asks
        # nothing and prompts for nothing.
        edited = text.replace("clientID = `desk;7`", "clientID = desk-hand")
        edited = "".join(l for l in edited.splitlines(True) if not l.startswith(("clientCertificate", "clientKey")))
        edited = edited.replace("port = COM3", "port = ttyUSB0") + "; edited by the administrator\n"
        with open(CONFIG, "w", encoding="utf-8") as f:
            f.write(edited)
        preseed(serverURL="https://other.example.org", clientID="desk-9")
        code, out, err = dpkg("-i", deb, wrap=wrap, env=env)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.read_config(), edited)
        self.assertEqual(self.systemctl_calls(log), ["daemon-reload", "try-restart " + unit])
        self.assertEqual(sorted(f for f in os.listdir(os.path.dirname(CONFIG))), ["config.ini"])

        # Purge: the file, ucf's record of it and the answers go.
        code, out, err = dpkg("--purge", NAME, wrap=wrap, env=env)
        self.assertEqual(code, 0, out + err)
        self.assertFalse(os.path.exists(os.path.dirname(CONFIG)))
        code, out, _ = run("ucfq", "-w", NAME)
        self.assertNotIn(CONFIG, out)
        code, out, _ = run("debconf-show", NAME)
        self.assertEqual(out.strip(), "")
        self.systemctl_calls(log)

        # No answers (one that cannot be used is none): the example's settings stay, the unit is
        # enabled and not started, and the postinst says why.
        preseed(**{key: "" for key in SETTINGS})
        preseed(serverURL="ftp://valdorin.example.org")
        code, out, err = dpkg("-i", deb, wrap=wrap, env=env)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(self.read_config(), example)
        self.assertEqual(self.systemctl_calls(log), ["daemon-reload", "enable " + unit])
        self.assertIn('the answer for serverURL ("ftp://valdorin.example.org") was not written: it must begin '
                      "with http:// or https://", err)
        self.assertIn("%s still holds serverURL = http://127.0.0.1:8080 (the example's) and clientID = "
                      "workstation-1 (the example's), so the service is enabled but not started" % CONFIG, err)
        self.assertIn("give this workstation's settings with: dpkg-reconfigure %s" % NAME, err)

        # The answers given later, then dpkg-reconfigure: written, and the held-back unit starts.
        # A client certificate without its key is not written, and said so.
        preseed(serverURL="http://valdorin.example.org", clientID="reception-2",
                clientCertificate="/etc/valdorin-client/desk.pem")
        code, out, err = dpkg(NAME, tool="dpkg-reconfigure", wrap=wrap, env=env)
        self.assertEqual(code, 0, out + err)
        text = self.read_config()
        self.assertEqual(global_lines(text)[:2], ["serverURL = http://valdorin.example.org", "clientID = reception-2"])
        # Not written: the certificate's line stays as the example has it (empty, or absent).
        written = {k.strip(): v.strip() for k, v in (l.split("=", 1) for l in global_lines(text) if "=" in l)}
        self.assertEqual(written.get("clientCertificate", ""), "")
        self.assertIn("the client certificate settings were not written: a client certificate needs its key "
                      "file (clientKey)", err)
        self.assertEqual(self.systemctl_calls(log), ["daemon-reload", "is-enabled --quiet " + unit,
                                                     "restart " + unit])

        # dpkg-reconfigure where debconf asks (its plain-text front-end, answers on standard
        # input): an answer that cannot be used is asked again with the reason.
        answers = ["ftp://valdorin.example.org", "https://valdorin.example.org", "", "desk;1",
                   "desk.pem", "/etc/valdorin-client/desk.pem", "",
                   "/etc/valdorin-client/desk.pem", "/etc/valdorin-client/desk.key"]
        asked_env = {k: v for k, v in env.items() if k != "DEBIAN_FRONTEND"}
        p = subprocess.run([*wrap, "dpkg-reconfigure", "--frontend=teletype", NAME], env=asked_env,
                           input=("\n".join(answers) + "\n").encode(), stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, timeout=300)
        shown = " ".join(p.stdout.decode("utf-8", "replace").split())
        self.assertEqual(p.returncode, 0, shown)
        for reason in ('The answer for serverURL, "ftp://valdorin.example.org", cannot be used: it must '
                       "begin with http:// or https://",
                       'The answer for clientID, "", cannot be used: it is empty',
                       'The answer for clientCertificate, "desk.pem", cannot be used: it must be the full '
                       "path of a file",
                       'The answer for clientCertificate, "/etc/valdorin-client/desk.pem", cannot be used: '
                       "a client certificate needs its key file (clientKey)"):
            self.assertIn(reason, shown)
        text = self.read_config()
        self.assertEqual([l for l in global_lines(text) if l.split("=", 1)[0].strip() in SETTINGS],
                         ["serverURL = https://valdorin.example.org", "clientID = `desk;1`",
                          "clientCertificate = /etc/valdorin-client/desk.pem",
                          "clientKey = /etc/valdorin-client/desk.key"])
        self.assertEqual(without_settings(text), without_settings(example), "other lines changed")
        self.assertEqual(self.systemctl_calls(log), ["daemon-reload", "try-restart " + unit])

        code, out, err = dpkg("--purge", NAME, wrap=wrap, env=env)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(package_status(), "")


if __name__ == "__main__":
    harness.main()
