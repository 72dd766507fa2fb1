#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each for a bounded time.
#   scripts/fuzz.sh [seconds per target, default 30] [target ...]
# Targets run two at a time (FUZZ_JOBS overrides). Each starts from its seed corpus in
# fuzz/corpus/<target> plus what earlier runs kept in build/fuzz/corpus/<target>; a crash
# leaves its input in build/fuzz/artifacts/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
jobs=${FUZZ_JOBS:-$(nproc)}
[ "$jobs" -gt 2 ] && jobs=2

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

out=build/fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

run_one() {
  local t=$1 name=${1#fuzz_}
  local corpus=$out/corpus/$name artifacts=$out/artifacts/$name log=$out/logs/$name.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  if "$out/fuzz/$t" "$corpus" "fuzz/corpus/$name" -max_total_time="$seconds" -timeout=10 \
       -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts/" \
       >"$log" 2>&1; then
    local execs cov
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[^ ]*' "$log" | tail -1)
    printf '%-16s ok   %12s runs  %s\n' "$name" "$execs" "$cov"
  else
    printf '%-16s FAILED (see %s; input in %s)\n' "$name" "$log" "$artifacts"
    grep -E 'ERROR|PROPERTY BROKEN|SUMMARY|runtime error|Test unit written' "$log" | head -8 | sed 's/^/    /'
    return 1
  fi
}

echo "== fuzzing ${#targets[@]} targets for ${seconds}s each, $jobs at a time"
status=0
pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
