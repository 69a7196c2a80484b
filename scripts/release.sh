#!/usr/bin/env bash
# Builds the release archive of the shipping build: the 32-bit Windows DLL,
# the 32-bit kavri-storage tool, the public headers and the README, in
# build/win32/release/kavri-storage-<version>-windows-i686.zip.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset win32 >/dev/null
cmake --build --preset win32
ctest --preset win32
cmake --build --preset win32 --target release_archive
