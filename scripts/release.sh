#!/usr/bin/env bash
# Builds the release archives of both Windows builds into build/release:
# kavri-storage-<version>-windows-i686.zip (the shipping 32-bit build) and
# kavri-storage-<version>-windows-x86_64.zip, each with the DLL and tool and
# their PDBs, the import library and its .def, the public headers, the README
# for host developers, LICENSE, THIRD-PARTY-NOTICES and SHA256SUMS; and beside
# them SHA256SUMS over the two archives. Each build is tested first (the
# 32-bit one on an emulated machine where this kernel refuses i386 code);
# then scripts/check-reproducible.sh builds each release twice more, and each
# archive must be the same, byte for byte, as theirs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh
# One time for the archive's files here and in the rebuilds: the commit's.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

presets=(win32 win64)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  scripts/ctest-windows.sh "$preset"
  cmake --build --preset "$preset" --target release_archive
done
scripts/check-reproducible.sh "${presets[@]}"

release=build/release
rm -rf "$release"
mkdir -p "$release"
for preset in "${presets[@]}"; do
  archive=$(sed -n 's/^KAVRI_RELEASE_ARCHIVE:INTERNAL=//p' "build/$preset/CMakeCache.txt")
  archive=${archive#"$root"/}
  rebuilt=build/repro-$preset-a/${archive#build/"$preset"/}
  if ! cmp -s "$archive" "$rebuilt"; then
    echo "release.sh: $archive differs from $rebuilt, built from the same tree" >&2
    exit 1
  fi
  cp "$archive" "$release/"
done
(cd "$release" && sha256sum -- *.zip >SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
echo "release archives, with SHA256SUMS beside them, in $release:"
ls -l "$release"
