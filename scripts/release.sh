#!/usr/bin/env bash
# Builds the release archive of the shipping build,
# build/win32/release/kavri-storage-<version>-windows-i686.zip: the 32-bit
# DLL and tool stripped, with their debug symbols beside them, the import
# library and its .def, the public headers, the README for host developers,
# LICENSE, THIRD-PARTY-NOTICES and SHA256SUMS. The build is tested first (the
# tests that run 32-bit programs only where this machine runs them); then
# scripts/check-reproducible.sh builds the release twice more, and this
# archive must be the same, byte for byte, as theirs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
# One time for the archive's files here and in the rebuilds: the commit's.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

cmake --preset win32 >/dev/null
cmake --build --preset win32
scripts/ctest-windows.sh win32
cmake --build --preset win32 --target release_archive
scripts/check-reproducible.sh

archive=$(sed -n 's/^KAVRI_RELEASE_ARCHIVE:INTERNAL=//p' build/win32/CMakeCache.txt)
archive=${archive#"$root"/}
rebuilt=build/repro-a/${archive#build/win32/}
if ! cmp -s "$archive" "$rebuilt"; then
  echo "release.sh: $archive differs from $rebuilt, built from the same tree" >&2
  exit 1
fi
echo "release archive: $archive"
