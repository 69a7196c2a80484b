#!/usr/bin/env bash
# Builds the benchmarks of the native preset and runs them: the Storage
# component's operations against their floors (with their heap allocations
# per call), GetAccountList over large account files against reading the file
# once, the module's load cycle against a trivial library's, and the POSIX
# INI layer against inih and SimpleIni on the same files; then a table with
# the ratio and PASS or MISS for each target. Extra arguments go to the
# benchmark program (e.g. --benchmark_filter=storage). The raw results are
# written to build/native/bench.json.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset native -DKAVRI_BUILD_BENCHMARKS=ON >/dev/null
cmake --build --preset native --target kavri_bench

# Three repetitions of each benchmark and their median: other work on the
# machine disturbs single runs. (Benchmarks that flush to disk take half a
# second per repetition whatever the minimum time given here.)
build/native/bin/kavri_bench \
  --benchmark_min_time=0.1 \
  --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out=build/native/bench.json \
  --benchmark_out_format=json \
  "$@"

# The "disk" rows ran in the temporary directory; say what it is, since
# creating and renaming files costs what the file system makes it cost.
scratch="${TMPDIR:-/tmp}"
echo "disk rows: $scratch ($(df --output=fstype "$scratch" 2>/dev/null | tail -n 1));" \
  "memory rows: /dev/shm (tmpfs)"
