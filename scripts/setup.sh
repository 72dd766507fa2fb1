#!/usr/bin/env bash
# Installs everything the project needs on a Debian 12 machine (idempotent; run as root).
# Then builds the static libraries from Debian's source packages into build/deps: the Linux
# programs' libcurl (build/deps/linux) and the Windows programs' curl, hidapi and GoogleTest
# (build/deps/mingw). curl comes from Debian 13 through the dependency scripts' own apt
# configuration (scripts/deb-source.sh), or with VC_CURL_SOURCE=debian12 from this machine's.
# --linux-only: only what building and running the Linux programs needs (the quick start).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
linux_only=false
[ "${1:-}" = "--linux-only" ] && linux_only=true

# Every package the build and the tests use, named explicitly: apt runs with
# --no-install-recommends, so nothing arrives unless it is listed here.
linux_packages=(
  g++ cmake make pkg-config                       # the Linux build
  googletest libgtest-dev                         # unit tests
  libssl-dev libhidapi-dev                        # TLS under the project's own libcurl, and HID
  dpkg-dev                                        # apt-get source (unpacks Debian's curl source)
  python3                                         # receiver, simulator, integration tests
  python3-yaml python3-jsonschema                 # reports checked against docs/openapi.yaml (receiver, tests' recorder)
)
packages=(
  "${linux_packages[@]}"
  g++-mingw-w64-x86-64-posix                      # the Windows cross build
  wine wine64                                     # running the Windows tests
  openssl                                         # throwaway certificates for the HTTPS tests
  file                                            # the Debian package (CPack's DEB generator runs file)
  ucf lintian                                     # its test: installs it (it depends on ucf), and lintian checks it
  patch                                           # the project's patch to hidapi's Windows backend
  icoutils librsvg2-bin                           # the launcher's icon (rsvg-convert, icotool) and its test (wrestool)
  nsis                                            # the Windows installer
  wixl msitools                                   # the MSI (wixl builds it, msibuild edits it, msiinfo reads it in its test)
  osslsigncode ca-certificates                    # signing the release files; the signature test verifies against the system roots too
  clang libclang-rt-14-dev                        # fuzzing and the sanitizer builds
  libbenchmark-dev nlohmann-json3-dev             # benchmarks, the JSON fuzz target
  diffoscope                                      # scripts/reproduce.sh: what differs between two builds of one commit
)
# npm: CycloneDX's JSON schemas for the bill of materials' test (below). A machine that has npm
# from its Node.js installation keeps it.
command -v npm >/dev/null 2>&1 || packages+=(npm)
$linux_only && packages=("${linux_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Source packages: a deb-src twin of the machine's own Debian entries.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  src=/etc/apt/sources.list.d/debian.sources
  if [ -f "$src" ]; then
    sed 's/^Types: deb$/Types: deb-src/' "$src" > /etc/apt/sources.list.d/project-deb-src.sources
  elif [ -f /etc/apt/sources.list ]; then
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/project-deb-src.list
  fi
  apt-get update -qq
fi

"$here/scripts/build-deps-linux.sh"
$linux_only && exit 0
"$here/scripts/build-deps-windows.sh"

# CycloneDX's published JSON schemas, which the test of the bill of materials validates it
# against: the CycloneDX JavaScript library pinned by tools/sbom/package-lock.json, installed
# into build/deps/sbom (again when the lock changes). Its scripts do not run.
sbom=${VC_DEPS_DIR:-$here/build/deps}/sbom
if ! cmp -s "$here/tools/sbom/package-lock.json" "$sbom/package-lock.json" ||
   [ ! -d "$sbom/node_modules/@cyclonedx/cyclonedx-library/res/schema" ]; then
  echo "== installing CycloneDX's JSON schemas (tools/sbom/package-lock.json)"
  rm -rf "$sbom"
  mkdir -p "$sbom"
  cp "$here/tools/sbom/package.json" "$here/tools/sbom/package-lock.json" "$sbom/"
  (cd "$sbom" && npm ci --ignore-scripts --no-audit --no-fund --omit=peer --omit=optional >/dev/null) || {
    echo "error: npm ci in $sbom failed (see above): npm could not install CycloneDX's schemas from" >&2
    echo "the npm registry. Check that npm reaches its registry (npm config get registry); behind a" >&2
    echo "proxy that re-signs TLS, give Node its certificate (NODE_EXTRA_CA_CERTS=FILE, or npm's" >&2
    echo "cafile setting), then run scripts/setup.sh again." >&2
    exit 1
  }
fi
