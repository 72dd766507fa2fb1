"""Signed release files: the release's packaging script run with a throwaway self-signed
PKCS#12 certificate made here (openssl), every file it ships checked with osslsigncode verify:
the signature and digest valid against that certificate, and, without it, refused for its
untrusted (self-signed) root only. The password never shows in the build's output nor stays
in a file. Without a certificate the files are unsigned and one line says so. A certificate
without a time-stamping server fails the build, unless SIGN_NO_TIMESTAMP says that is wanted
(as here: there is no time-stamping server in a test).

The NSIS uninstaller exists only once the installer has run: the signed installer is run
silently in a Wine prefix of its own and the uninstall.exe it writes is checked."""
import glob
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import harness

NAME = "valdorin-client"
VERSION = harness.VERSION
PACKAGE_SCRIPT = os.path.join(harness.SOURCE_DIR, "packaging", "windows", "package.cmake")
PACKAGE_SETTINGS = os.path.join(harness.BUILD_DIR, "packaging", "package-settings.cmake")
PREFIX = os.environ.get("VC_WINEPREFIX", "") + "-signing"
WINE_ENV = dict(os.environ, VC_WINEPREFIX=PREFIX)
INSTDIR = os.path.join(PREFIX, "drive_c", "Program Files", NAME)
PASSWORD = "pw-Vq7#d9 'x\"z"
SUBJECT = "vc-release-test-signer"


def run(*args, env=None, timeout=300):
    p = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, timeout=timeout)
    return p.returncode, p.stdout.decode("utf-8", "replace")


@unittest.skipUnless(harness.WINE, "the release files are Windows programs, installers and an MSI: "
                                   "the Windows build's tests sign them")
class Signing(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(PACKAGE_SETTINGS):
            raise AssertionError("%s is missing: configure the Windows build" % PACKAGE_SETTINGS)
        cls.tmp = tempfile.TemporaryDirectory(prefix="vc-it-signing-")
        d = cls.tmp.name
        cls.cert = os.path.join(d, "cert.pem")
        key = os.path.join(d, "key.pem")
        cls.pkcs12 = os.path.join(d, "signer.p12")
        code, out = run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cls.cert,
                        "-days", "2", "-subj", "/CN=" + SUBJECT, "-addext", "extendedKeyUsage=codeSigning")
        assert code == 0, out
        code, out = run("openssl", "pkcs12", "-export", "-inkey", key, "-in", cls.cert, "-out", cls.pkcs12,
                        "-passout", "env:VC_TEST_PASSWORD", env=dict(os.environ, VC_TEST_PASSWORD=PASSWORD))
        assert code == 0, out

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def package(self, out_dir, password=PASSWORD, pkcs12=None, parts="zip,setup,msi", no_timestamp="ON"):
        """Runs the release's packaging script; returns (exit code, output)."""
        env = {k: v for k, v in os.environ.items() if k != "VC_SIGN_PASSWORD"}
        if password is not None:
            env["VC_SIGN_PASSWORD"] = password
        return run("cmake", "-DPARTS=" + parts, "-DOUT_DIR=" + out_dir, "-DWORK_DIR=" + os.path.join(out_dir, "work"),
                   "-DSIGN_PKCS12=" + (self.pkcs12 if pkcs12 is None else pkcs12), "-DSIGN_TIMESTAMP_URL=",
                   "-DSIGN_NO_TIMESTAMP=" + no_timestamp, "-DSETTINGS=" + PACKAGE_SETTINGS, "-P", PACKAGE_SCRIPT,
                   env=env)

    def assertSigned(self, path):
        name = os.path.basename(path)
        code, out = run("osslsigncode", "verify", "-CAfile", self.cert, "-in", path)
        self.assertEqual(code, 0, "%s: %s" % (name, out))
        self.assertIn("Signature verification: ok", out, name)
        self.assertIn("CN=" + SUBJECT, out, name)
        self.assertNotIn("MISMATCH", out, name)
        # Against the system's roots only: refused for the self-signed root, nothing else.
        code, out = run("osslsigncode", "verify", "-in", path)
        self.assertNotEqual(code, 0, name)
        self.assertRegex(out, "self.signed certificate", name)
        self.assertNotIn("MISMATCH", out, name)

    def assertNoPasswordIn(self, folder, output):
        self.assertNotIn(PASSWORD, output)
        for root, _, files in os.walk(folder):
            for f in files:
                with open(os.path.join(root, f), "rb") as fh:
                    self.assertNotIn(PASSWORD.encode(), fh.read(), os.path.join(root, f))
        self.assertEqual(glob.glob(os.path.join(folder, "work", "sign-*")), [], "the password's folder stayed")

    def test_every_release_file_signed(self):
        out_dir = os.path.join(self.tmp.name, "signed")
        code, out = self.package(out_dir)
        self.assertEqual(code, 0, out)
        self.assertNotIn("not signed", out)
        self.assertNoPasswordIn(out_dir, out)
        base = os.path.join(out_dir, "%s-%s" % (NAME, VERSION))

        # The programs as the zip, the installer and the MSI ship them.
        unpacked = os.path.join(out_dir, "unpacked")
        with zipfile.ZipFile(base + "-win64.zip") as z:
            z.extractall(unpacked)
        code, out = run("msiextract", "-C", os.path.join(unpacked, "msi"), base + "-x64.msi")
        self.assertEqual(code, 0, out)
        shipped = glob.glob(os.path.join(unpacked, "*", "*.exe")) + \
            glob.glob(os.path.join(unpacked, "msi", "**", "*.exe"), recursive=True)
        self.assertEqual(sorted(os.path.basename(p) for p in shipped),
                         ["valdorin-client-check.exe", "valdorin-client-check.exe",
                          "valdorin-client-service.exe", "valdorin-client-service.exe",
                          "valdorin-client-setup-config.exe",
                          "valdorin-client-thin.exe", "valdorin-client-thin.exe"])
        for path in shipped + [os.path.join(out_dir, "work", "programs", "valdorin-client-setup-config.exe"),
                               base + "-setup.exe", base + "-x64.msi"]:
            with self.subTest(os.path.relpath(path, out_dir)):
                self.assertSigned(path)

        # The uninstaller, as the signed installer writes it.
        shutil.rmtree(PREFIX, ignore_errors=True)
        try:
            code, out, err = harness.run(base + "-setup.exe", "/S", "/SERVERURL=http://127.0.0.1:1", "/CLIENTID=signing",
                                         env=WINE_ENV, timeout=300)
            self.assertEqual(code, 0, out + err)
            self.assertSigned(os.path.join(INSTDIR, "uninstall.exe"))
        finally:
            harness.end_wineserver(PREFIX)
            shutil.rmtree(PREFIX, ignore_errors=True)

    def test_failures_and_unsigned(self):
        # A wrong password, a missing certificate file, no time-stamping server without saying
        # that this is wanted: the build fails and says what to do.
        for what, password, pkcs12, no_timestamp, message in [
                ("wrong password", "not-" + PASSWORD, None, "ON",
                 "check VC_SIGN_PKCS12, the password in VC_SIGN_PASSWORD"),
                ("no such certificate", PASSWORD, os.path.join(self.tmp.name, "missing.p12"), "ON", "does not exist"),
                ("no time stamp", PASSWORD, None, "OFF",
                 "VC_SIGN_PKCS12 is set but VC_SIGN_TIMESTAMP_URL is not: signatures without a time stamp stop "
                 "verifying when the certificate expires. Set VC_SIGN_TIMESTAMP_URL to your certificate authority's "
                 "RFC 3161 time-stamping server, or, for a test build only, -DVC_SIGN_NO_TIMESTAMP=ON")]:
            with self.subTest(what):
                out_dir = os.path.join(self.tmp.name, what.replace(" ", "-"))
                code, out = self.package(out_dir, password, pkcs12, parts="msi", no_timestamp=no_timestamp)
                self.assertNotEqual(code, 0, out)
                # CMake wraps an error's lines: compared with the blanks evened out.
                self.assertIn(" ".join(message.split()), " ".join(out.split()))
                self.assertNotIn(password, out)
                self.assertFalse(os.path.exists(os.path.join(out_dir, "%s-%s-x64.msi" % (NAME, VERSION))))

        # No certificate: unsigned files and one line that says so.
        out_dir = os.path.join(self.tmp.name, "unsigned")
        code, out = self.package(out_dir, None, "", parts="msi")
        self.assertEqual(code, 0, out)
        self.assertEqual(len([l for l in out.splitlines() if "not signed" in l]), 1, out)
        code, out = run("osslsigncode", "verify", "-in", os.path.join(out_dir, "%s-%s-x64.msi" % (NAME, VERSION)))
        self.assertNotEqual(code, 0)
        self.assertNotIn("Signature verification: ok", out)


if __name__ == "__main__":
    harness.main()
