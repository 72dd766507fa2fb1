"""The dependency scripts' Debian source handling (scripts/deb-source.sh): a library is built
again when apt serves a newer version of its source package than the one recorded, an old
build without a record gets one from the source it was built from, and the record (version
and debian/copyright) is what the bill of materials reads. curl comes from Debian 13 through a
private apt configuration (the newest version that downloads, a warning naming a newer one
that does not), or with VC_CURL_SOURCE=debian12 from the machine's own entry.

apt-get (and apt-cache, apt-helper for Debian 13) are stand-ins on PATH that serve versions
from nowhere; dpkg-parsechangelog and dpkg --compare-versions are Debian's own."""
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


# The private configuration's tools: apt-get update|source [--print-uris] -qq NAME=VERSION and
# apt-cache showsrc NAME list $FAKE_LISTED (blank-separated versions); apt-helper download-file
# fails for the versions in $FAKE_MISSING. Each call is logged to $FAKE_LOG with its -o options.
FAKE_RELEASE_APT = textwrap.dedent("""\
    #!/bin/sh
    tool=$(basename "$0")
    lists=
    while [ "$1" = -o ]; do
      case $2 in Dir::State::Lists=*) lists=${2#Dir::State::Lists=} ;; esac
      shift 2
    done
    echo "$tool $* lists=$lists" >> "$FAKE_LOG"
    [ -n "$lists" ] || exit 100
    case "$tool $1" in
      "apt-get update") [ -z "$FAKE_OFFLINE" ] || { echo "E: offline"; exit 100; }
                        touch "$lists/x_trixie_main_source_Sources"; exit 0 ;;
      "apt-cache showsrc") for v in $FAKE_LISTED; do printf 'Package: %s\\nVersion: %s\\n\\n' "$2" "$v"; done; exit 0 ;;
    esac
    for last; do :; done
    name=${last%%=*}; version=${last#*=}
    case " $* " in
      *" --print-uris "*) echo "'file:///pool/${name}_$version.dsc' ${name}_$version.dsc 1 SHA256:00"; exit 0 ;;
    esac
    upstream=${version#*:}; upstream=${upstream%-*}
    mkdir -p "$name-$upstream/debian"
    printf '%s (%s) trixie; urgency=medium\\n\\n  * x\\n\\n -- A <a@example.org>  Thu, 01 Jan 2026 00:00:00 +0000\\n' \\
      "$name" "$version" > "$name-$upstream/debian/changelog"
    echo "Copyright: the $name authors ($version)" > "$name-$upstream/debian/copyright"
    touch "${name}_$version.dsc"
    """)

FAKE_HELPER = textwrap.dedent("""\
    #!/bin/sh
    echo "apt-helper $*" >> "$FAKE_LOG"
    for v in $FAKE_MISSING; do
      case "$2" in *_$v.dsc) echo "E: 404  Not Found" >&2; exit 100 ;; esac
    done
    touch "$3"
    """)

DEBIAN_SOURCES = textwrap.dedent("""\
    Types: deb
    URIs: http://mirror.example/debian
    Suites: bookworm bookworm-updates
    Components: main
    Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

    Types: deb
    URIs: http://mirror.example/debian-security
    Suites: bookworm-security
    Components: main
    Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
    """)


def scratch(test, tools):
    """Gives TEST a scratch folder (dir, with bin/, src/ and the prefix path) removed after it,
    with the fake commands TOOLS ({name: script}) in bin/."""
    test.dir = tempfile.mkdtemp(prefix="vc-deb-source-")
    test.addCleanup(shutil.rmtree, test.dir)
    test.bin = os.path.join(test.dir, "bin")
    test.src = os.path.join(test.dir, "src")
    test.prefix = os.path.join(test.dir, "prefix")
    os.makedirs(test.bin)
    os.makedirs(test.src)
    for tool, text in tools.items():
        with open(os.path.join(test.bin, tool), "w") as f:
            f.write(text)
        os.chmod(os.path.join(test.bin, tool), 0o755)


@unittest.skipIf(harness.WINE, "the dependency scripts run on the build machine: the Linux run tests them")
class DebSource(unittest.TestCase):

    def setUp(self):
        scratch(self, {"apt-get": FAKE_APT})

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


@unittest.skipIf(harness.WINE, "the dependency scripts run on the build machine: the Linux run tests them")
class CurlFromDebian13(unittest.TestCase):

    def setUp(self):
        scratch(self, {"apt-get": FAKE_RELEASE_APT, "apt-cache": FAKE_RELEASE_APT, "apt-helper": FAKE_HELPER})
        self.etc = os.path.join(self.dir, "etc")
        self.log = os.path.join(self.dir, "log")
        os.makedirs(os.path.join(self.etc, "sources.list.d"))
        with open(os.path.join(self.etc, "sources.list.d", "debian.sources"), "w") as f:
            f.write(DEBIAN_SOURCES)
        with open(os.path.join(self.etc, "sources.list.d", "other.list"), "w") as f:
            f.write("deb [signed-by=/k.gpg] https://vendor.example/apt cloud-sdk-bookworm main\n")
        self.listed = "8.14.1-2+deb13u5 8.14.1-2+deb13u7 8.14.1-2"
        self.missing = ""
        self.offline = ""

    def sh(self, script, choice="debian13"):
        env = dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], FAKE_LISTED=self.listed,
                   FAKE_MISSING=self.missing, FAKE_OFFLINE=self.offline, FAKE_LOG=self.log,
                   VC_CURL_SOURCE=choice)
        p = subprocess.run(["bash", "-c", 'set -euo pipefail; src=$1; source "$2"; deb_apt_etc=$3; '
                            'deb_apt_helper=apt-helper; deb_source_choose_curl; ' + script,
                            "sh", self.src, SCRIPT, self.etc],
                           env=env, capture_output=True, text=True, timeout=60, cwd=self.dir)
        return p.returncode, p.stdout.strip(), p.stderr

    def calls(self, tool):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [line.strip() for line in f if line.startswith(tool + " ")]

    def test_the_private_entries_are_the_machines_debian_ones_for_debian_13_only(self):
        code, _, err = self.sh("deb_source_served curl >/dev/null")
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.src, "apt-trixie", "sources", "debian.list")) as f:
            self.assertEqual(f.read().splitlines(), [
                "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian trixie main",
                "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://mirror.example/debian-security trixie-security main",
            ])
        # Every apt call ran on the private lists, none on the machine's.
        for call in self.calls("apt-get") + self.calls("apt-cache"):
            self.assertIn("lists=%s" % os.path.join(self.src, "apt-trixie", "lists"), call)

    def test_the_newest_version_that_downloads_is_built_and_a_newer_one_is_named(self):
        self.missing = "8.14.1-2+deb13u7"
        code, out, err = self.sh('deb_source_resolve curl; deb_source_served curl; d=$(deb_source_fetch curl); '
                                 'deb_source_record curl "$d" "%s"' % self.prefix)
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "8.14.1-2+deb13u5")
        self.assertEqual(err.count("warning: Debian trixie lists curl 8.14.1-2+deb13u7, which cannot be downloaded yet; "
                                   "building from 8.14.1-2+deb13u5 (a security update is pending"), 1, err)
        self.assertIn("apt-get source -qq curl=8.14.1-2+deb13u5", "\n".join(self.calls("apt-get")))
        self.assertEqual(sorted(os.listdir(self.src)), ["apt-trixie", "curl-8.14.1", "curl_8.14.1-2+deb13u5.dsc"])

        # The next run: current, from the record, nothing downloaded or updated again, still named.
        probes, updates = len(self.calls("apt-helper")), len([c for c in self.calls("apt-get") if " update " in c])
        code, _, err = self.sh('deb_source_resolve curl; deb_source_current curl "%s"' % self.prefix)
        self.assertEqual(code, 0, err)
        self.assertIn("8.14.1-2+deb13u7, which cannot be downloaded yet", err)
        self.assertEqual(len(self.calls("apt-helper")), probes)
        self.assertEqual(len([c for c in self.calls("apt-get") if " update " in c]), updates)

        # The lists are refreshed (a day later) and the mirror has the update now: built again.
        os.utime(os.path.join(self.src, "apt-trixie", "updated"), (0, 0))
        self.missing = ""
        code, _, err = self.sh('deb_source_resolve curl; deb_source_current curl "%s"' % self.prefix)
        self.assertNotEqual(code, 0, err)
        self.assertNotIn("warning", err)
        code, out, err = self.sh("deb_source_fetch curl")
        self.assertEqual(code, 0, err)
        self.assertIn("Debian serves 8.14.1-2+deb13u7, replacing curl-8.14.1 (8.14.1-2+deb13u5)", err)

    def test_debian12_takes_the_machines_own_entry_and_replaces_the_debian_13_source(self):
        self.missing = ""
        code, dir13, err = self.sh("deb_source_fetch curl")
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.bin, "apt-get"), "w") as f:
            f.write(FAKE_APT)
        env_served = "curl_7.88.1-10+deb12u15"
        p = subprocess.run(["bash", "-c", 'set -euo pipefail; src=$1; source "$2"; deb_source_choose_curl; '
                            'deb_source_resolve curl; deb_source_fetch curl', "sh", self.src, SCRIPT],
                           env=dict(os.environ, PATH=self.bin + ":" + os.environ["PATH"], FAKE_SERVED=env_served,
                                    VC_CURL_SOURCE="debian12"),
                           capture_output=True, text=True, timeout=60, cwd=self.dir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(os.path.basename(p.stdout.strip()), "curl-7.88.1")
        self.assertFalse(os.path.exists(dir13))

    def test_failures_say_what_to_do(self):
        cases = [
            # (listed, missing, offline, choice, message)
            ("8.14.1-2+deb13u7", "8.14.1-2+deb13u7", "", "debian13",
             "none of the versions of 'curl' that Debian trixie lists (8.14.1-2+deb13u7) can be downloaded; "
             "check the network, or build from the machine's own Debian release (for curl: VC_CURL_SOURCE=debian12)"),
            ("8.14.1-2+deb13u7", "", "1", "debian13",
             "could not fetch the package lists of Debian trixie (above); check the network and apt's entries, "
             "or build from the machine's own Debian release (for curl: VC_CURL_SOURCE=debian12)"),
            ("8.14.1-2+deb13u7", "", "", "debian11",
             "VC_CURL_SOURCE=debian11 is neither debian13 (the default) nor debian12"),
        ]
        for listed, missing, offline, choice, message in cases:
            with self.subTest(choice=choice, missing=missing, offline=offline):
                shutil.rmtree(self.src)
                os.makedirs(self.src)
                self.listed, self.missing, self.offline = listed, missing, offline
                code, _, err = self.sh("deb_source_resolve curl", choice=choice)
                self.assertNotEqual(code, 0)
                self.assertIn(message, err)

    def test_lists_that_cannot_be_refreshed_serve_on_with_a_warning(self):
        code, _, err = self.sh("deb_source_served curl")
        self.assertEqual(code, 0, err)
        os.utime(os.path.join(self.src, "apt-trixie", "updated"), (0, 0))
        self.offline = "1"
        code, out, err = self.sh("deb_source_served curl")
        self.assertEqual(code, 0, err)
        self.assertEqual(out, "8.14.1-2+deb13u7")
        self.assertIn("warning: could not refresh the package lists of Debian trixie", err)


if __name__ == "__main__":
    harness.main()
