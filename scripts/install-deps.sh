#!/usr/bin/env bash
# Installs the Debian packages that the builds and tests need; does nothing
# when they are all there. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(
  cmake make g++ pkg-config
  googletest libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64 g++-mingw-w64-i686 binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
  wine wine64
  libsodium-dev
  libinih-dev libsimpleini-dev  # the peers of the INI benchmark
  clang-14 libclang-rt-14-dev valgrind  # the fuzz targets; scripts/valgrind.sh
  lld-14 llvm-14  # the host built with the Microsoft ABI, and its import libraries
  clang-19 lld-19 llvm-19  # the Windows builds: CodeView and a PDB; llvm-pdbutil reads it
  wine32:i386  # the shipping 32-bit DLL's tests, under 32-bit Wine
  qemu-system-x86 busybox-static cpio xz-utils  # ... on an emulated machine where i386 is refused
  zip  # the release archive
  nlohmann-json3-dev  # JSON in the tool and its tests
  e2fsprogs mount  # mkfs.ext4 and losetup, for the power-cut test on ext4
)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# 32-bit Wine comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
