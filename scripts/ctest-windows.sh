#!/usr/bin/env bash
# Runs the tests of a Windows preset (win64, win32) under Wine. Whether this
# machine runs the preset's programs at all is decided once, by running the
# smallest of them: a kernel may refuse 32-bit code. Where it cannot, the
# tests that run programs are reported as skipped, with the reason, in one
# line, and the checks that run nothing (the exports, the imports, the
# version resources) still run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
shift

build=build/$preset
reason=$(timeout 300 "$build/wine-run.sh" "$build/bin/wine_probe.exe" 2>&1 >/dev/null) && status=0 ||
  status=$?
if [ "$status" -eq 42 ]; then
  ctest --preset "$preset" "$@"
  exit
fi
reason=$(printf '%s' "$reason" | tr '\n' ' ' | sed 's/ *$//')
echo "$preset: tests that run programs skipped: this machine cannot run them" \
  "(exit status $status${reason:+: $reason})"
ctest --preset "$preset" -LE wine "$@"
