"""The dependency scripts' Debian source handling (scripts/deb-source.sh): a library is built
again when apt serves a newer version of its source package than the one recorded, an old
build without a record gets one from the source it was built from, and the record (version
and debian/copyright) is what the bill of materials reads.

apt-get is a stand-in on PATH that serves one version from a folder; dpkg-parsechangelog is
Debian's own."""
import os
import shutil
import subprocess
import tempfile
import textwrap
import unittest

import harness

SCRIPT = os.path.join(harness.SOURCE_DIR, "scripts", "deb-source.sh")

FAKE_APT = textwrap.dedent("""\
    #!/bin/sh
    # apt-get source [--print-uris] -qq NAME, serving $FAKE_SERVED (NAME_VERSION) from nowhere.
    for last; do :; done
    name=$last
    [ -n "$FAKE_SERVED" ] && [ "${FAKE_SERVED%%_*}" = "$name" ] || exit 100
    version=${FAKE_SERVED#*_}
    case " $* " in
      *" --print-uris "*) echo "'file:///pool/${name}_$version.dsc' ${name}_$version.dsc 1 SHA256:00"; exit 0 ;;
    esac
    upstream=${version#*:}; upstream=${upstream%-*}
    mkdir -p "$name-$upstream/debian"
    printf '%s (%s) bookworm; urgency=medium\\n\\n  * x\\n\\n -- A <a@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\\n' \\
      "$name" "$version" > "$name-$upstream/debian/changelog"
    echo "Copyright: the $name authors ($version)" > "$name-$upstream/debian/copyright"
    touch "${name}_$version.dsc"
    """)


@unittest.skipIf(harness.WINE, "the dependency scripts run on the build machine: the Linux run tests them")
class DebSource(unittest.TestCase):

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vc-deb-source-")
        self.addCleanup(shutil.rmtree, self.dir)
        self.bin = os.path.join(self.dir, "bin")
        self.src = os.path.join(self.dir, "src")
        self.prefix = os.path.join(self.dir, "prefix")
        os.makedirs(self.bin)
        os.makedirs(self.src)
        with open(os.path.join(self.bin, "apt-get"), "w") as f:
            f.write(FAKE_APT)
        os.chmod(os.path.join(self.bin, "apt-get"), 0o755)

    def sh(self, served, script):
        env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], FAKE_SERVED=served)
        p = subprocess.run(["bash", "-c", 'set -euo pipefail; src=$1; source "$2"; ' + script, "sh", self.src, SCRIPT],
                           env=env, capture_output=True, text=True, timeout=60, cwd=self.dir)
        return p.returncode, p.stdout.strip(), p.stderr

    def unpack(self, version):
        code, out, err = self.sh("curl_" + version, "deb_source_fetch curl")
        self.assertEqual(code, 0, err)
        return out

    def record(self):
        with open(os.path.join(self.prefix, "sources", "curl.version")) as f:
            version = f.read().strip()
        with open(os.path.join(self.prefix, "sources", "curl.copyright")) as f:
            return version, f.read().strip()

    def test_a_library_is_current_only_while_apt_serves_the_version_it_was_built_from(self):
        cases = [
            # (recorded, served, current)
            ("7.88.1-10+deb12u15", "7.88.1-10+deb12u15", True),
            ("7.88.1-10+deb12u15", "7.88.1-10+deb12u16", False),
            ("7.88.1-10+deb12u16", "7.88.1-10+deb12u15", False),   # Debian went back: build what it serves
            ("1:2.0-1", "2.0-1", True),                             # the .dsc name has no epoch
        ]
        for recorded, served, current in cases:
            with self.subTest(recorded=recorded, served=served):
                os.makedirs(os.path.join(self.prefix, "sources"), exist_ok=True)
                with open(os.path.join(self.prefix, "sources", "curl.version"), "w") as f:
                    f.write(recorded + "\n")
                code, _, err = self.sh("curl_" + served, 'deb_source_current curl "%s"' % self.prefix)
                self.assertEqual(code == 0, current, err)

    def test_a_newer_version_replaces_the_unpacked_source_and_is_recorded(self):
        old = self.unpack("7.88.1-10+deb12u15")
        self.assertEqual(os.path.basename(old), "curl-7.88.1")
        code, _, err = self.sh("curl_7.88.1-10+deb12u15", 'deb_source_record curl "%s" "%s"' % (old, self.prefix))
        self.assertEqual(code, 0, err)
        self.assertEqual(self.record(), ("7.88.1-10+deb12u15", "Copyright: the curl authors (7.88.1-10+deb12u15)"))

        code, out, err = self.sh("curl_7.88.1-10+deb12u16", "deb_source_fetch curl")
        self.assertEqual(code, 0, err)
        self.assertIn("Debian serves 7.88.1-10+deb12u16, replacing curl-7.88.1 (7.88.1-10+deb12u15)", err)
        self.assertEqual(sorted(os.listdir(self.src)), ["curl-7.88.1", "curl_7.88.1-10+deb12u16.dsc"])
        code, _, err = self.sh("", 'deb_source_record curl "%s" "%s"' % (out, self.prefix))
        self.assertEqual(self.record(), ("7.88.1-10+deb12u16", "Copyright: the curl authors (7.88.1-10+deb12u16)"))

    def test_a_build_from_before_the_records_gets_its_record_from_the_unpacked_source(self):
        self.unpack("7.88.1-10+deb12u15")
        code, _, err = self.sh("curl_7.88.1-10+deb12u15", 'deb_source_current curl "%s"' % self.prefix)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.record()[0], "7.88.1-10+deb12u15")

    def test_a_source_apt_does_not_know_says_what_to_do(self):
        code, _, err = self.sh("", 'deb_source_current curl "%s"' % self.prefix)
        self.assertNotEqual(code, 0)
        self.assertIn("apt knows no source package 'curl'; run scripts/setup.sh", err)


if __name__ == "__main__":
    harness.main()
