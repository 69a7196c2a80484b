#!/usr/bin/env bash
# Runs the test programs of the native build under valgrind's memcheck: an
# invalid read or write, a use of uninitialised memory or a leak fails the
# run. scripts/valgrind.sh [PROGRAM...] runs only those (e.g. storage_test).
#
# Left out: the tests that start their own program again as a child (the
# child is started as /proc/self/exe, which under valgrind names valgrind's
# own tool, so it cannot start), and the allocation counter, whose own
# operator new valgrind replaces. They run under the sanitizer presets, as
# does the fault-injection test, which valgrind would take minutes over,
# and the system call count, which traces a child (ptrace) and would count
# valgrind's own calls.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset native >/dev/null
cmake --build --preset native

declare -A left_out=(
  [services_test]="FileIniTest.DataFileIsCreatedEmptyAndOpenedByOneHandleAtATime"
  [storage_test]="StorageComponentTest.TwoProcessesKeepTheFileWhole"
  [hostile_files_test]="HostileFilesTest.AHostWithStandardErrorClosedGetsNoLineInItsFiles"
  [profile_processes_test]="*"
  [stress_test]="StressTest.*:KilledWriterTest.*:CrashPointTest.*"
  [storage_allocation_test]="*"
  [fault_injection_test]="*"
  [system_call_count_test]="*"
)

# The components that the unload tests leave unreleased on purpose, to see
# them in the leak report.
suppressions="$(mktemp)"
trap 'rm -f "$suppressions"' EXIT
cat >"$suppressions" <<'END'
{
   components never released, reported at unload
   Memcheck:Leak
   match-leak-kinds: definite
   ...
   fun:*NeverReleasedAreReportedAtUnload*
}
{
   a storage component never released, reported at unload
   Memcheck:Leak
   match-leak-kinds: definite
   ...
   fun:*LeakedStorageComponentIsReportedWithItsIdentifiers*
}
END

programs=("$@")
if [ ${#programs[@]} -eq 0 ]; then
  for program in build/native/bin/*_test; do programs+=("$(basename "$program")"); done
fi

failed=()
for program in "${programs[@]}"; do
  filter="-${left_out[$program]:-}"
  if [ "$filter" = "-*" ]; then
    echo "=== $program: left out"
    continue
  fi
  echo "=== $program"
  # Only this process is checked: the programs that the tool's tests start
  # run as usual.
  if ! valgrind --quiet --error-exitcode=1 --leak-check=full --trace-children=no \
      --suppressions="$suppressions" "build/native/bin/$program" --gtest_brief=1 \
      --gtest_filter="$filter"; then
    failed+=("$program")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "valgrind: failed: ${failed[*]}"
  exit 1
fi
echo "valgrind: clean"
