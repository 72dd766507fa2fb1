"""The Linux install: `cmake --install` into a staging folder, and the Debian package built
with CPack, installed into this machine with dpkg, its service program run with the installed
configuration as the service's user, then removed and purged.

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


def example_config():
    with open(os.path.join(harness.SOURCE_DIR, "config.example.ini"), "rb") as f:
        return f.read()


def run(*cmd, **kw):
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, **kw)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def dpkg(*args):
    """Runs dpkg, waiting while another package tool holds dpkg's lock."""
    deadline = time.monotonic() + 300
    while True:
        code, out, err = run("dpkg", *args)
        if code == 0 or "lock" not in err or time.monotonic() > deadline:
            return code, out, err
        time.sleep(1)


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
        code, out, err = run("dpkg-deb", "-I", deb, "conffiles")
        self.assertEqual(code, 0, err)
        self.assertEqual(out.split(), [CONFIG])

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
        if package_status():
            print("\nnote: %s was installed (%s); purging it first" % (NAME, package_status()))
            code, out, err = dpkg("--purge", NAME)
            self.assertEqual(code, 0, out + err)
        self.assertFalse(os.path.exists(os.path.dirname(CONFIG)),
                         "%s exists outside the package; remove it first" % os.path.dirname(CONFIG))

        deb = self.build_package()
        self.check_control(deb)

        code, out, err = dpkg("-i", deb)
        self.assertEqual(code, 0, out + err)
        self.assertEqual(package_status(), "install ok installed")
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


if __name__ == "__main__":
    harness.main()
