"""The release's bill of materials and third-party notices, and the programs' freedom from
build paths.

- Every bill of materials (Linux: the Debian package's; Windows: the zip's and the one beside
  each artefact) is valid CycloneDX 1.5 by CycloneDX's published JSON schema (installed by
  scripts/setup.sh from the project's JavaScript library into build/deps/sbom).
- Each library a program's link line names (and the run-time the compiler adds) is in the
  bill of materials for that program; the libraries the dependency scripts built carry the
  Debian source version those scripts recorded.
- Every component in the bill of materials has its notice.
- The check program names the same curl, TLS and hidapi versions (-version and -json).
- No program holds the source or build folder's path."""
import glob
import json
import os
import re
import shlex
import unittest
import warnings
import zipfile

import harness

NAME = "valdorin-client"
VERSION = harness.VERSION
WINDOWS = harness.WINE
SCHEMA_DIR = os.path.join(harness.SOURCE_DIR, "build", "deps", "sbom", "node_modules", "@cyclonedx",
                          "cyclonedx-library", "res", "schema")
RELEASE = os.path.join(harness.BUILD_DIR, "release")
BASE = "%s-%s" % (NAME, VERSION)
LINUX_SBOM = os.path.join(harness.BUILD_DIR, "packaging", "sbom")
PROGRAMS = ["valdorin-client-service", "valdorin-client-thin", "valdorin-client-check"] + (
    ["valdorin-client-setup-config"] if WINDOWS else [])

# What a library named on a link line is, as a Debian source package (a pattern for the gcc
# ones, whose source package name carries the compiler's version). A library on a link line
# that no row names fails the test: a new library needs its row, its licence and its notice.
LINKED = [
    # (pattern on the library's file name or -l name, source package)
    (r"^libcurl\.a$", "curl"),
    (r"^lib(ssl|crypto)\.a$", "openssl"),
    (r"^libhidapi(-hidraw)?\.(a|so)$", "hidapi"),
    (r"^-l(dl|pthread|m|rt)$", "glibc"),
    # Windows' own DLLs, linked through the MinGW-w64 import libraries.
    (r"^-l(ws2_32|crypt32|bcrypt|advapi32|setupapi|shell32|ole32|oleaut32|user32|kernel32|secur32|"
     r"winmm|ntdll|winspool|comdlg32|iphlpapi|wldap32|normaliz|hid|cfgmgr32|uuid|shlwapi|version|"
     r"comctl32|gdi32|userenv|wtsapi32)$",
     "mingw-w64"),
]
# What the compiler links without naming it: its C++ run-time (and on Windows the MinGW-w64
# run-time) into every program.
RUNTIME = ["gcc", "mingw-w64"] if WINDOWS else ["gcc", "glibc"]
# The libraries the dependency scripts build, and where they record their source versions.
DEPS_PREFIX = os.path.join(harness.SOURCE_DIR, "build", "deps", "mingw" if WINDOWS else "linux")
RECORDED = ["curl", "hidapi"] if WINDOWS else ["curl"]


PLAIN = harness.plain_build()
NOT_PLAIN = "a sanitizer or fuzzing build makes no bill of materials; the plain build's run checks it"


def source_of(library):
    for pattern, source in LINKED:
        if re.search(pattern, library):
            return source
    return None


def link_libraries(program):
    """The libraries a program's link line names: file names of absolute paths, -l names."""
    path = os.path.join(harness.BUILD_DIR, {"valdorin-client-service": "service",
                                            "valdorin-client-thin": "thin",
                                            "valdorin-client-check": "check",
                                            "valdorin-client-setup-config": "setup"}[program],
                        "CMakeFiles", program + ".dir", "link.txt")
    with open(path) as f:  # the link is the last command (those before it pack the objects)
        words = shlex.split([line for line in f.read().splitlines() if line.strip()][-1])
    tokens = []
    for word in words:  # a response file's words, relative to the folder of CMakeFiles/
        if word.startswith("@"):
            with open(os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(path))), word[1:])) as f:
                tokens.extend(shlex.split(f.read()))
        else:
            tokens.append(word)
    out = []
    for token in tokens:
        if token.startswith("-l"):
            out.append(token)
        elif os.path.isabs(token) and re.search(r"\.(a|so)$", token) and \
                not os.path.realpath(token).startswith(os.path.realpath(harness.BUILD_DIR) + os.sep):
            out.append(os.path.basename(token))
    return out


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def boms():
    """(label, document) of every bill of materials of this target's artefacts."""
    if not WINDOWS:
        return [("deb", load(os.path.join(LINUX_SBOM, "bom.cdx.json")))]
    out = [(name, load(os.path.join(RELEASE, name))) for name in
           (BASE + "-win64.zip.cdx.json", BASE + "-setup.exe.cdx.json", BASE + "-x64.msi.cdx.json")]
    with zipfile.ZipFile(os.path.join(RELEASE, BASE + "-win64.zip")) as z:
        out.append(("zip", json.loads(z.read(BASE + "-win64/bom.cdx.json"))))
    return out


def libraries(bom):
    """source package -> (version, set of programs) of a bill of materials' libraries."""
    out = {}
    for component in bom["components"]:
        if component["type"] != "library":
            continue
        props = {p["name"]: p["value"] for p in component.get("properties", [])}
        out[component["name"]] = (component["version"], set(props["valdorin:programs"].split()))
    return out


def find(libs, source):
    """The entry of a source package; "gcc" stands for gcc-12, gcc-mingw-w64 and so on."""
    if source == "gcc":
        names = [n for n in libs if re.match(r"^gcc(-\d+|-mingw-w64)?$", n)]
        return libs[names[0]] if len(names) == 1 else None
    return libs.get(source)


def program_name(program):
    return program + (".exe" if WINDOWS else "")


@unittest.skipUnless(PLAIN, NOT_PLAIN)
class BillOfMaterials(unittest.TestCase):

    def test_every_bill_of_materials_is_valid_cyclonedx(self):
        try:
            import jsonschema
        except ImportError:
            self.fail("python3-jsonschema is missing: run scripts/setup.sh")
        schema_file = os.path.join(SCHEMA_DIR, "bom-1.5.SNAPSHOT.schema.json")
        self.assertTrue(os.path.isfile(schema_file),
                        "%s is missing: run scripts/setup.sh (it installs CycloneDX's schemas from "
                        "tools/sbom/package-lock.json)" % schema_file)
        schema = load(schema_file)
        # The schema names its parts by the address it is published under.
        store = {}
        for name in os.listdir(SCHEMA_DIR):
            if name.endswith(".schema.json"):
                store["http://cyclonedx.org/schema/" + name] = load(os.path.join(SCHEMA_DIR, name))
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            resolver = jsonschema.RefResolver.from_schema(schema, store=store)
            validator = jsonschema.Draft7Validator(schema, resolver=resolver,
                                                   format_checker=jsonschema.FormatChecker())
            for label, bom in boms():
                with self.subTest(bom=label):
                    errors = sorted(validator.iter_errors(bom), key=lambda e: list(e.path))
                    self.assertEqual([], ["%s: %s" % ("/".join(map(str, e.path)), e.message) for e in errors])
                    self.assertEqual(bom["specVersion"], "1.5")
                    self.assertEqual(bom["metadata"]["component"]["version"], VERSION)
            # The validator itself refuses what CycloneDX does not allow.
            broken = dict(boms()[0][1], components=[{"type": "library", "name": "x", "licenses": [{"id": "not-spdx"}]}])
            self.assertTrue(list(validator.iter_errors(broken)))

    def test_each_linked_library_is_listed_for_its_program_with_the_recorded_version(self):
        recorded = {}
        for source in RECORDED:
            with open(os.path.join(DEPS_PREFIX, "sources", source + ".version")) as f:
                recorded[source] = f.read().strip()
        for label, bom in boms():
            libs = libraries(bom)
            listed = {c["name"] for c in bom["components"] if c["type"] == "application"}
            for program in PROGRAMS:
                if program_name(program) not in listed:
                    continue  # not in this artefact
                expected = set(RUNTIME)
                for library in link_libraries(program):
                    source = source_of(library)
                    self.assertIsNotNone(source, "%s links %s, which the test's table does not know" % (program, library))
                    expected.add(source)
                for source in sorted(expected):
                    with self.subTest(bom=label, program=program, library=source):
                        entry = find(libs, source)
                        self.assertIsNotNone(entry, "%s is not in the bill of materials" % source)
                        self.assertIn(program_name(program), entry[1])
                        if source in recorded:
                            self.assertEqual(entry[0], recorded[source])
            # Every program of the artefact is in it: the zip has no installer helper.
            expect = set(map(program_name, PROGRAMS))
            if label in ("zip", BASE + "-win64.zip.cdx.json"):
                expect.discard("valdorin-client-setup-config.exe")
            self.assertEqual(listed, expect, label)

    def test_every_component_has_its_notice(self):
        if WINDOWS:
            notices = {"beside the installers": open(os.path.join(RELEASE, "THIRD-PARTY-NOTICES.txt"), encoding="utf-8").read()}
            with zipfile.ZipFile(os.path.join(RELEASE, BASE + "-win64.zip")) as z:
                notices["zip"] = z.read(BASE + "-win64/THIRD-PARTY-NOTICES.txt").decode("utf-8")
        else:
            notices = {"deb copyright": open(os.path.join(LINUX_SBOM, "copyright"), encoding="utf-8").read()}
        for where, text in notices.items():
            text = text.replace("\r\n", "\n")
            # "name version" headed sections, each up to the next header.
            sections = dict(re.findall(r"^={78}\n(\S+ \S+)\n(.*?)(?=^={78}\n\S+ \S+\n|\Z)", text, re.S | re.M))
            for label, bom in boms():
                for name, (version, _) in libraries(bom).items():
                    with self.subTest(notices=where, bom=label, component=name):
                        body = sections.get("%s %s" % (name, version), "")
                        self.assertRegex(body, r"(?i)copyright", "no notice for %s %s" % (name, version))
                        if re.match(r"^gcc", name):
                            self.assertIn("GCC RUNTIME LIBRARY EXCEPTION", body.upper())

    def test_the_check_names_the_versions_it_was_built_with(self):
        libs = libraries(boms()[0][1])
        code, out, err = harness.run(harness.program("valdorin-client-check"), "-version")
        self.assertEqual(code, 0, err)
        lines = out.replace("\r\n", "\n").splitlines()
        self.assertEqual(lines[0], "valdorin-client-check " + VERSION)
        tls = ("Schannel", "Windows") if WINDOWS else ("openssl", libs["openssl"][0])
        expected = [("curl", libs["curl"][0]), tls, ("hidapi", libs["hidapi"][0])]
        self.assertEqual(lines[1], "built with " + ", ".join("%s %s" % e for e in expected))
        code, out, err = harness.run(harness.program("valdorin-client-check"), "-json", "-config",
                                     harness.native_path(os.path.join(harness.BUILD_DIR, "no-such-config.ini")))
        self.assertEqual([(c["name"], c["version"]) for c in json.loads(out)["builtWith"]], expected)


class NoBuildPaths(unittest.TestCase):

    def test_no_program_holds_the_source_or_build_folder(self):
        if not PLAIN:
            self.skipTest("a sanitizer or fuzzing build is never shipped, and its instrumentation names "
                          "its source files; the plain build's run checks the programs")
        folders = {os.path.realpath(harness.SOURCE_DIR), os.path.realpath(harness.BUILD_DIR),
                   os.path.abspath(harness.SOURCE_DIR)}
        for program in PROGRAMS:
            path = harness.program(program)
            if not os.path.exists(path):
                continue  # the setup helper on Linux
            with open(path, "rb") as f:
                data = f.read()
            for folder in folders:
                for form in (folder, folder.replace("/", "\\")):
                    with self.subTest(program=program, folder=form):
                        self.assertNotIn(form.encode(), data)
                        self.assertNotIn(form.encode("utf-16-le"), data)


if __name__ == "__main__":
    harness.main()
