#!/usr/bin/env bash
# The test command: builds and tests every target. Linux (plain, with
# AddressSanitizer and UndefinedBehaviorSanitizer, with ThreadSanitizer),
# 64-bit Windows under Wine, and the shipping 32-bit DLL under 32-bit Wine
# where the machine runs 32-bit programs (its checks of exports and imports
# everywhere).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

presets=(native native-asan native-tsan win64 win32)
[ $# -gt 0 ] && presets=("$@")

for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  case "$preset" in
    win64 | win32) scripts/ctest-windows.sh "$preset" ;;
    *) ctest --preset "$preset" ;;
  esac
done

# Then, when every target was asked for: the release built twice, to the
# same bytes; about a minute of fuzzing, each fuzz target for 20 seconds
# from its seed corpus (fuzz/run.sh); and valgrind.
if [ $# -eq 0 ]; then
  echo "=== reproducible release"
  scripts/check-reproducible.sh
  echo "=== fuzz"
  cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz
  ctest --preset fuzz
  # And the native test programs under valgrind, in well under a minute.
  echo "=== valgrind"
  scripts/valgrind.sh
fi
