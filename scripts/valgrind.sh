#!/usr/bin/env bash
# Runs the test programs of the native build under valgrind's memcheck: an
# invalid read or write, a use of uninitialised memory or a leak fails the
# run. Which programs and cases run, which are left out and why, and the
# suppressions are said in tests/CMakeLists.txt, as the CTest entries
# labelled memcheck (memcheck.<program>), which CTest adds when
# KAVRI_MEMCHECK is set. scripts/valgrind.sh [PROGRAM...] runs only those
# programs (e.g. storage_test); each name is taken as a regular expression,
# and together they become ctest's -R '^memcheck\.(NAME|...)$'.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native

only=()
if [ $# -gt 0 ]; then
  only=(-R "^memcheck\.($(IFS='|'; echo "$*"))\$")
fi
KAVRI_MEMCHECK=1 ctest --test-dir build/native -L memcheck --no-tests=error --output-on-failure \
  "${only[@]}"
echo "valgrind: clean"
