#!/usr/bin/env python3
"""Writes the bill of materials (CycloneDX 1.5 JSON) and the third-party notices of a release.

What goes in is read from the build itself, never from a list kept by hand:
- the link line of each program (CMake's link.txt) names the libraries it links; the compiler
  adds its run-time libraries (libstdc++, libgcc, and on Windows the MinGW-w64 run-time);
- a library below the dependency prefix (build/deps/<platform>) is one the dependency scripts
  built from a Debian source package: they recorded its version and debian/copyright in
  <prefix>/sources/;
- any other library file belongs to an installed Debian package: dpkg-query names it, its
  source package and version, and /usr/share/doc/<package>/copyright is its notice.

  sbom.py --platform windows|linux --name N --version V --publisher P --epoch SECONDS --cxx COMPILER
          --deps-prefix DIR --build-dir DIR --program NAME=LINK_TXT... --bom OUT.json --notices OUT.txt
          [--artefact FILE-NAME]
"""
import argparse
import datetime
import json
import os
import re
import shlex
import subprocess
import sys
import uuid

# SPDX licence expressions of the source packages, by Debian source package name. A source
# package that is linked and missing here fails the build: its licence has to be looked at
# before it ships.
LICENSES = {
    "curl": "curl",
    "openssl": "Apache-2.0",
    "hidapi": "GPL-3.0-only OR BSD-3-Clause OR LicenseRef-HIDAPI",
    "mingw-w64": "ZPL-2.1 AND MIT AND BSD-3-Clause AND ISC AND LicenseRef-MinGW-w64-public-domain",
    "gcc-mingw-w64": "GPL-3.0-or-later WITH GCC-exception-3.1",
    "glibc": "LGPL-2.1-or-later",
}
GCC_SOURCE = re.compile(r"^gcc(-\d+|-mingw-w64)?$")
GCC_LICENSE = "GPL-3.0-or-later WITH GCC-exception-3.1"

# The run-time libraries the compiler links without naming them on the link line.
IMPLICIT = {
    "windows": ["libstdc++.a", "libgcc.a", "libgcc_eh.a", "libwinpthread.a", "libmingw32.a",
                "libmingwex.a", "libmsvcrt.a"],
    "linux-static-cxx": ["libstdc++.a", "libgcc.a", "libgcc_eh.a", "libc.so"],
    "linux": ["libstdc++.so", "libgcc_s.so", "libc.so"],
}


def fail(message):
    sys.stderr.write("sbom.py: " + message + "\n")
    sys.exit(1)


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return result.stdout.strip()


def link_tokens(link_txt):
    """The words of a link line (the last command of link.txt; those before it pack the
    objects), with those of its response files (@file, relative to the folder the link runs
    in: the one that holds CMakeFiles/)."""
    workdir = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(link_txt))))
    with open(link_txt, encoding="utf-8") as f:
        words = shlex.split([line for line in f.read().splitlines() if line.strip()][-1])
    tokens = []
    for word in words:
        if word.startswith("@"):
            with open(os.path.join(workdir, word[1:]), encoding="utf-8") as f:
                tokens.extend(shlex.split(f.read()))
        else:
            tokens.append(word)
    return tokens


def library_files(link_txt, platform, cxx, build_dir):
    """The library files one link line names, with the compiler's own run-time libraries."""
    tokens = link_tokens(link_txt)
    own_dir = os.path.realpath(build_dir)
    names, files = [], []
    for token in tokens:
        if token.startswith("-l"):
            names.append(token[2:])
        elif re.search(r"\.(a|so)(\.\d+)*$", token) or token.endswith(".dll.a"):
            # A relative path is one of the project's own libraries, built beside the program.
            if os.path.isabs(token) and not os.path.realpath(token).startswith(own_dir + os.sep):
                files.append(os.path.normpath(token))
    if platform == "windows":
        implicit = IMPLICIT["windows"]
    elif "-static-libstdc++" in tokens:
        implicit = IMPLICIT["linux-static-cxx"]
    else:
        implicit = IMPLICIT["linux"]
    for name in names:
        # -lfoo: the static library with -static (Windows), else the shared one if there is one.
        candidates = [f"lib{name}.a"] if platform == "windows" else [f"lib{name}.so", f"lib{name}.a"]
        found = None
        for candidate in candidates:
            path = run([cxx, f"-print-file-name={candidate}"])
            if path and os.path.isabs(path):
                found = path
                break
        if not found:
            fail(f"{link_txt}: the compiler does not find the library -l{name}")
        files.append(os.path.normpath(found))
    for candidate in implicit:
        path = run([cxx, f"-print-file-name={candidate}"])
        if not path or not os.path.isabs(path):
            fail(f"the compiler {cxx} does not find its run-time library {candidate}")
        files.append(os.path.normpath(path))
    return files


class Resolver:
    """Maps a library file to the Debian source package it was built from."""

    def __init__(self, deps_prefix):
        self.deps_prefix = os.path.realpath(deps_prefix) if deps_prefix else None
        self.cache = {}

    def resolve(self, path):
        real = os.path.realpath(path)
        if real in self.cache:
            return self.cache[real]
        if self.deps_prefix and real.startswith(self.deps_prefix + os.sep):
            found = self.from_deps(real)
        else:
            found = self.from_dpkg(path, real)
        self.cache[real] = found
        return found

    def from_deps(self, real):
        base = os.path.basename(real)
        match = re.match(r"^lib([A-Za-z0-9_+-]+?)(-[a-z]+)?\.(a|dll\.a|so)$", base)
        if not match:
            fail(f"{real}: not a library name")
        name = match.group(1)
        record = os.path.join(self.deps_prefix, "sources", name + ".version")
        if not os.path.isfile(record):
            fail(f"{real} has no record of the Debian source it was built from ({record}); "
                 "run scripts/setup.sh, whose dependency scripts write it")
        with open(record, encoding="utf-8") as f:
            version = f.read().strip()
        return {"source": name, "version": version, "package": None,
                "copyright": os.path.join(self.deps_prefix, "sources", name + ".copyright"),
                "built": "project"}

    def from_dpkg(self, path, real):
        owner = None
        for candidate in (path, real, re.sub(r"^/usr/lib/", "/lib/", real)):
            out = run(["dpkg-query", "-S", candidate])
            if out:
                owner = out.split(":", 1)[0].split(",")[0].strip()
                break
        if not owner:
            fail(f"{path}: no installed Debian package holds this library")
        out = run(["dpkg-query", "-W", "-f=${source:Package}\t${source:Version}\t${Version}", owner])
        if not out:
            fail(f"dpkg-query knows no package {owner}")
        source, version, binary_version = out.split("\t")
        return {"source": source, "version": version, "package": f"{owner} {binary_version}",
                "copyright": f"/usr/share/doc/{owner.split(':')[0]}/copyright", "built": "debian"}


def license_of(source):
    if source in LICENSES:
        return LICENSES[source]
    if GCC_SOURCE.match(source):
        return GCC_LICENSE
    fail(f"no licence is known for the Debian source package {source}: add it to LICENSES in "
         "packaging/sbom.py after reading its debian/copyright")


def purl_version(version):
    return version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")


def build(args):
    resolver = Resolver(args.deps_prefix)
    components = {}   # source package -> component record
    programs = []
    for spec in args.program:
        name, _, link_txt = spec.partition("=")
        if not link_txt:
            fail(f"--program {spec}: expected NAME=LINK_TXT")
        programs.append(name)
        for path in library_files(link_txt, args.platform, args.cxx, args.build_dir):
            found = resolver.resolve(path)
            linkage = "shared" if re.search(r"\.so(\.\d+)*$", path) else "static"
            entry = components.setdefault(found["source"], dict(found, files=set(), programs=set(),
                                                                linkage=set()))
            if entry["version"] != found["version"]:
                fail(f"{found['source']} is linked in two versions: {entry['version']} and {found['version']}")
            entry["files"].add(os.path.basename(path))
            entry["programs"].add(name)
            entry["linkage"].add(linkage)
            if found["package"] and found["package"] not in entry.get("packages", set()):
                entry.setdefault("packages", set()).add(found["package"])

    timestamp = datetime.datetime.fromtimestamp(args.epoch, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    project_ref = f"{args.name}@{args.version}"
    # The serial number is a function of what the document describes, so that two builds of
    # one commit write the same bytes.
    serial = uuid.uuid5(uuid.NAMESPACE_URL, f"{args.name}/{args.version}/{args.platform}/{args.artefact or ''}/{args.epoch}")
    bom = {
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": f"urn:uuid:{serial}",
        "version": 1,
        "metadata": {
            "timestamp": timestamp,
            "tools": {"components": [{"type": "application", "name": "packaging/sbom.py", "group": args.name,
                                      "version": args.version}]},
            "component": {"type": "application", "bom-ref": project_ref, "name": args.name,
                          "publisher": args.publisher,
                          "version": args.version,
                          "description": f"{args.name} {args.version} for {args.platform}"
                                         + (f": {args.artefact}" if args.artefact else "")},
        },
        "components": [],
        "dependencies": [],
    }
    for program in programs:
        bom["components"].append({"type": "application", "bom-ref": f"program:{program}", "name": program,
                                  "version": args.version})
    for source in sorted(components):
        entry = components[source]
        ref = f"pkg:deb/debian/{source}@{purl_version(entry['version'])}?arch=source"
        properties = [
            {"name": "valdorin:programs", "value": " ".join(sorted(entry["programs"]))},
            {"name": "valdorin:libraries", "value": " ".join(sorted(entry["files"]))},
            {"name": "valdorin:linkage", "value": " ".join(sorted(entry["linkage"]))},
            {"name": "valdorin:built-by", "value": "scripts/build-deps-*.sh from the Debian source"
             if entry["built"] == "project" else "Debian (installed package)"},
        ]
        for package in sorted(entry.get("packages", ())):
            properties.append({"name": "valdorin:debian-package", "value": package})
        bom["components"].append({
            "type": "library", "bom-ref": ref, "name": source, "version": entry["version"], "purl": ref,
            "licenses": [{"expression": license_of(source)}],
            "properties": properties,
        })
    bom["dependencies"].append({"ref": project_ref, "dependsOn": [f"program:{p}" for p in programs]})
    for program in programs:
        refs = [c["bom-ref"] for c in bom["components"]
                if c["type"] == "library" and program in components[c["name"]]["programs"]]
        bom["dependencies"].append({"ref": f"program:{program}", "dependsOn": refs})
    for c in bom["components"]:
        if c["type"] == "library":
            bom["dependencies"].append({"ref": c["bom-ref"], "dependsOn": []})
    return bom, components


NOTICE_HEAD = "=" * 78


def notices(args, components):
    parts = [f"Third-party notices of {args.name} {args.version} ({args.platform})\n\n"
             f"{args.name} itself: Copyright {args.publisher}.\n\n"
             f"The programs of {args.name} contain or link the components below. For each: its Debian\n"
             "source package and version, the programs that contain it, and its copyright and licence\n"
             "terms as its Debian package states them (debian/copyright).\n"]
    for source in sorted(components):
        entry = components[source]
        path = entry["copyright"]
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except OSError as e:
            fail(f"the notice of {source} cannot be read: {e}")
        if not text.strip():
            fail(f"the notice of {source} ({path}) is empty")
        parts.append(f"\n{NOTICE_HEAD}\n{source} {entry['version']}\n"
                     f"in: {', '.join(sorted(entry['programs']))}\n"
                     f"licence: {license_of(source)}\n{NOTICE_HEAD}\n\n{text.rstrip()}\n")
    return "".join(parts)


def write(path, text, crlf=False):
    if crlf:
        text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8", newline="") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--platform", choices=["windows", "linux"], required=True)
    parser.add_argument("--name", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--publisher", required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--deps-prefix", default="")
    parser.add_argument("--build-dir", required=True, help="the build tree: its libraries are the project's own")
    parser.add_argument("--program", action="append", required=True)
    parser.add_argument("--artefact", default="")
    parser.add_argument("--bom")
    parser.add_argument("--notices")
    parser.add_argument("--crlf", action="store_true", help="notices with CRLF line ends")
    args = parser.parse_args()
    bom, components = build(args)
    if args.bom:
        write(args.bom, json.dumps(bom, indent=2, ensure_ascii=False) + "\n")
    if args.notices:
        write(args.notices, notices(args, components), crlf=args.crlf)


if __name__ == "__main__":
    main()
