#!/usr/bin/env bash
# Runs every benchmark and prints the figures (they never gate the tests):
#   - micro-benchmarks of the parsers and handlers (bench/, Google Benchmark)
#   - the end-to-end figures of the service program (tools/bench/e2e.py) side by side with the
#     C floor (tools/bench/floor.c: the same work done by a small static C program), runs of
#     both alternating, medians and their ratios and goals in one table; twice: with normal
#     scheduling and, where allowed, with real-time scheduling that shuts out other load. The
#     floor is built twice: without any TLS library, and with OpenSSL linked statically (the
#     memory limit of a program that must speak https, and the https floor). The https rows
#     need root (the test CA reaches the system's CA bundle through a bind mount in a mount
#     namespace of the service's own); without root they are printed as skipped, with why
#   - the sizes of the Windows programs, when that build exists
#   scripts/bench.sh [idle seconds, default 60] [runs of each program, default 5]
# Results are also written to build/bench-results/.
set -euo pipefail
cd "$(dirname "$0")/.."
idle=${1:-60}
runs=${2:-5}
out=build/bench-results
mkdir -p "$out"

cmake --preset linux >/dev/null
cmake --build build/linux --target vc_bench valdorin-client-service >/dev/null
cc -O2 -Wall -Wextra -static -o "$out/floor" tools/bench/floor.c
# libcrypto.a refers to dlopen and getaddrinfo, which the floor never calls: the linker's
# warnings about them in a static program are left out.
cc -O2 -Wall -Wextra -static -DFLOOR_TLS -o "$out/floor-tls" tools/bench/floor.c -lssl -lcrypto -lpthread \
  2>&1 | { grep -v -e 'statically linked applications requires at runtime' -e 'in function' || true; } >&2

echo "== micro-benchmarks"
./build/linux/bench/vc_bench --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_out="$out/micro.json" \
  --benchmark_out_format=json | grep -E '^(Benchmark|-|.*_median)'

echo "== end to end, beside the C floor (normal scheduling)"
uptime
python3 tools/bench/e2e.py --floor "$out/floor" --repeat "$runs" --idle "$idle" --json "$out/e2e.json"
echo "== end to end, beside the C floor (real-time scheduling)"
uptime
python3 tools/bench/e2e.py --floor "$out/floor" --repeat "$runs" --realtime --idle 1 \
  --json "$out/e2e-realtime.json" || true

uptime

echo "== program sizes"
for f in build/windows/bin/*.exe build/linux/bin/valdorin-client-*; do
  [ -f "$f" ] && printf '%10d bytes  %s\n' "$(stat -c %s "$f")" "$f"
done
exit 0
