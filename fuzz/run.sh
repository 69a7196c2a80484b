#!/usr/bin/env bash
# Runs one fuzz target for a while: run.sh TARGET SECONDS [BUILD_DIR]
# (TARGET is account_file, ini_text or checked_format; BUILD_DIR defaults to
# build/fuzz, made by `cmake --preset fuzz && cmake --build --preset fuzz`).
# The target starts from its seed corpus in fuzz/corpus/TARGET, which it only
# reads, and from what earlier runs kept in BUILD_DIR/corpus/TARGET, where it
# adds the inputs that reach new code. An input that breaks an invariant or
# crashes is saved as BUILD_DIR/artifacts/TARGET-crash-<hash>; the run then
# fails. Extra arguments after BUILD_DIR go to libFuzzer (e.g. -fork=2).
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
target="${1:?target}"
seconds="${2:?seconds}"
build_dir="$(cd "${3:-$source_dir/build/fuzz}" && pwd)"
shift $(($# < 3 ? $# : 3))

program="$build_dir/bin/fuzz_$target"
seeds="$source_dir/fuzz/corpus/$target"
corpus="$build_dir/corpus/$target"
mkdir -p "$corpus" "$build_dir/artifacts"

# The targets' host directories: in memory when possible, where files cost
# least; removed whatever way the run ends.
scratch="$(mktemp -d /dev/shm/kavri-fuzz.XXXXXX 2>/dev/null || mktemp -d)"
trap 'rm -rf "$scratch"' EXIT

TMPDIR="$scratch" "$program" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$build_dir/artifacts/$target-" "$@" "$corpus" "$seeds"
