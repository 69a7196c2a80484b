#!/usr/bin/env bash
# Runs the tests of a Windows preset (win64, win32) under Wine. Whether this
# machine runs the preset's programs is decided once, by running the
# smallest of them. A kernel may refuse 32-bit code ("Exec format error"):
# then the win32 tests that run programs run on a whole emulated machine
# whose kernel takes it (scripts/i386-machine/), which gives the results a
# native i386 kernel gives; the checks that run nothing (the exports, the
# imports, the version resources) run here. KAVRI_WIN32_ROUTE=machine takes
# the emulated machine even where this kernel runs 32-bit code, to try the
# route itself.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift

build=build/$preset
route=${KAVRI_WIN32_ROUTE:-auto}
if [ "$preset" != win32 ] || [ "$route" != machine ]; then
  reason=$(timeout 300 "$build/wine-run.sh" "$build/bin/wine_probe.exe" 2>&1 >/dev/null) && status=0 ||
    status=$?
  if [ "$status" -eq 42 ]; then
    ctest --preset "$preset" "$@"
    exit
  fi
  reason=$(printf '%s' "$reason" | tr '\n' ' ' | sed 's/ *$//')
  if [ "$preset" != win32 ]; then
    echo "$preset: this machine cannot run the preset's programs (exit status $status${reason:+: $reason})"
    exit 1
  fi
  echo "win32: this machine's kernel refuses the 32-bit programs (exit status $status${reason:+: $reason});" \
    "they run on an emulated x86-64 machine"
else
  echo "win32: the 32-bit programs run on an emulated x86-64 machine (KAVRI_WIN32_ROUTE=machine)"
fi
ctest --preset "$preset" -LE wine "$@"
source=$(pwd)
machine=0
scripts/i386-machine/run.sh "$build/i386-machine" "$source" \
  "$source/scripts/i386-machine/win32-tests.sh" "$source" -L wine -j "$(nproc)" "$@" || machine=$?
cat "$build/i386-machine/ctest.log" 2>/dev/null || true
exit "$machine"
