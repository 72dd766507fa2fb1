#!/usr/bin/env bash
# Builds both targets and runs every test: Linux natively, Windows under Wine; then the fuzz
# targets for a bounded time each, the Linux tests under AddressSanitizer + UndefinedBehavior-
# Sanitizer, and the tests of the concurrent parts under ThreadSanitizer. The short soak and
# fault run is one of the Linux tests (soak.short).
#   FUZZ_SECONDS   seconds per fuzz target (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
status=0
# The Windows tests' Wine server ends with their last test (the CTest fixture vc_wine); this ends
# it too when the run is cut short, so no server of the prefix outlives the command.
trap './tests/wine-prefix.sh stop' EXIT
for preset in linux windows; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  # Under Wine a program's process is now and then ended by wineserver with SIGKILL after the
  # program itself has ended (seen after Ctrl+C; the integration harness reports that case);
  # a test hit by it anywhere else is run again, up to three times in all.
  repeat=()
  [ "$preset" = windows ] && repeat=(--repeat until-pass:3)
  ctest --preset "$preset" "${repeat[@]}" || status=1
  if [ "$preset" = windows ]; then ./tests/wine-prefix.sh stop; fi
done

echo "== fuzz"
./scripts/fuzz.sh "${FUZZ_SECONDS:-30}" || status=1

for preset in linux-asan linux-tsan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== $preset: tests"
  ctest --preset "$preset" || status=1
done
exit $status
