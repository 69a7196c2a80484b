#!/usr/bin/env bash
# The main job: builds the Linux library and the shipping 32-bit Windows DLL
# and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

for preset in native win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done

echo
echo "Linux library:         $(pwd)/build/native/bin/libkavri_storage.so"
echo "Windows DLL (32-bit):  $(pwd)/build/win32/bin/kavri_storage.dll"
