#!/usr/bin/env bash
# Builds the release of one commit twice, in two folders of different names and at two
# different times, and compares what comes out: the unsigned programs, the Windows zip,
# installer and MSI with their bills of materials and notices, and the Debian package.
# Each file that differs is handed to diffoscope; its report goes beside the builds.
#
#   scripts/reproduce.sh [COMMIT] [--windows-only|--linux-only]
#
# Both builds use this checkout's build/deps (the libraries built from Debian's sources), as
# every build of this machine does. Exit code: 0 when every file is the same, 1 when one differs
# (each listed with its report), 2 on a failed build. Run at release; the result is recorded
# in packaging/README.md ("Reproducible builds").
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
commit=HEAD
targets=(windows linux)
for arg in "$@"; do
  case $arg in
    --windows-only) targets=(windows) ;;
    --linux-only) targets=(linux) ;;
    -*) echo "usage: $0 [COMMIT] [--windows-only|--linux-only]" >&2; exit 2 ;;
    *) commit=$arg ;;
  esac
done
deps=${VC_DEPS_DIR:-$here/build/deps}
rev=$(git -C "$here" rev-parse --verify "$commit^{commit}")
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git -C "$here" log -1 --format=%ct "$rev")
out=$here/build/reproduce
rm -rf "$out"
mkdir -p "$out"
jobs=$(nproc)

build() { # build FOLDER: the commit's release, unsigned, in FOLDER/src
  local dir=$1 log=$1.log
  mkdir -p "$dir/src"
  git -C "$here" archive "$rev" | tar -x -C "$dir/src"
  {
    for target in "${targets[@]}"; do
      if [ "$target" = windows ]; then
        cmake -S "$dir/src" -B "$dir/src/build/windows" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=MinSizeRel \
          -DCMAKE_TOOLCHAIN_FILE="$dir/src/cmake/mingw-w64-x86_64.cmake" -DVC_DEPS_PREFIX="$deps/mingw" \
          -DBUILD_TESTING=OFF
        cmake --build "$dir/src/build/windows" -j"$jobs" --target release
      else
        cmake -S "$dir/src" -B "$dir/src/build/linux" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
          -DVC_DEPS_DIR="$deps" -DBUILD_TESTING=OFF -DVC_BENCH=OFF
        cmake --build "$dir/src/build/linux" -j"$jobs" --target valdorin-client-service valdorin-client-thin \
          valdorin-client-check vc_sbom
        (cd "$dir/src/build/linux" && cpack -G DEB -B "$dir/src/build/linux/package")
      fi
    done
  } >"$log" 2>&1 || { tail -n 40 "$log"; echo "error: the build in $dir failed (log: $log)" >&2; exit 2; }
}

echo "== $rev (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH): first build"
build "$out/first"
echo "== second build, in a folder of another name"
build "$out/second-build-elsewhere"

differ=0
compare() { # compare RELATIVE-PATH
  local a=$out/first/src/$1 b=$out/second-build-elsewhere/src/$1
  if cmp -s "$a" "$b"; then
    echo "same     $1"
  else
    differ=1
    local report
    report=$out/$(echo "$1" | tr / _).diffoscope.txt
    diffoscope --text "$report" --no-progress "$a" "$b" >/dev/null 2>&1 || true
    echo "DIFFERS  $1 (diffoscope: $report)"
  fi
}
for target in "${targets[@]}"; do
  if [ "$target" = windows ]; then
    for f in "$out/first/src/build/windows/bin/"valdorin-client-*.exe "$out/first/src/build/windows/release/"*; do
      compare "${f#"$out/first/src/"}"
    done
  else
    for f in "$out/first/src/build/linux/bin/"valdorin-client-{service,thin,check} \
             "$out/first/src/build/linux/package/"*.deb "$out/first/src/build/linux/packaging/sbom/"*; do
      compare "${f#"$out/first/src/"}"
    done
  fi
done
if [ $differ = 0 ]; then
  echo "Every file is the same in both builds."
else
  echo "Some files differ: see the diffoscope reports in $out."
fi
exit $differ
