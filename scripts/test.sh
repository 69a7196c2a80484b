#!/usr/bin/env bash
# The test command: builds and tests every target. Linux (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, with ThreadSanitizer),
# 64-bit Windows under Wine, and the shipping 32-bit DLL under 32-bit Wine
# (on an emulated machine where this one's kernel refuses 32-bit code). Ends
# with a table of each stage's time, so that the cost is seen.
set -euo pipefail
cd "$(dirname "$0")/.."

stages=()
# Runs one stage, and notes its time and outcome for the table.
stage() {
  local name=$1
  shift
  echo "=== $name"
  local start=$SECONDS outcome=passed
  "$@" || outcome=failed
  stages+=("$(printf '%-22s %6d s  %s' "$name" $((SECONDS - start)) "$outcome")")
  [ "$outcome" = passed ]
}

table() {
  echo
  echo "stage                    time  outcome"
  printf '%s\n' "${stages[@]}"
  printf '%-22s %6d s\n' "all" "$SECONDS"
}
trap table EXIT

# The Linux presets are CMake workflows (configure, build, test); the
# Windows tests go through ctest-windows.sh, which decides how Wine runs
# them. (Called where set -e does not reach into functions: each step is
# chained.)
test_preset() {
  local preset=$1
  case "$preset" in
    win64 | win32)
      cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" &&
        scripts/ctest-windows.sh "$preset"
      ;;
    *) cmake --workflow --preset "$preset" ;;
  esac
}

stage "dependencies" scripts/install-deps.sh

presets=(native native-asan native-tsan win64 win32)
[ $# -gt 0 ] && presets=("$@")
for preset in "${presets[@]}"; do
  stage "$preset" test_preset "$preset"
done

# Then, when every target was asked for: the release built twice, to the
# same bytes; about a minute of fuzzing, each fuzz target for 20 seconds
# from its seed corpus (fuzz/run.sh); and the native test programs under
# valgrind.
if [ $# -eq 0 ]; then
  stage "reproducible release" scripts/check-reproducible.sh
  stage "fuzz" cmake --workflow --preset fuzz
  stage "valgrind" scripts/valgrind.sh
fi
