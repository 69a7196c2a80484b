#!/usr/bin/env bash
# Checks that the releases are reproducible: builds the release archive of
# each Windows preset (win32 and win64, or those named) twice from this
# tree, in build/repro-<preset>-a and build/repro-<preset>-b (each new, with
# another umask and time zone for the second), and compares the linked DLL
# and tool and their PDBs, everything staged for the archive and the archive
# itself byte for byte. It also fails when the path of this tree stands in a
# shipped binary or PDB. Only what the archive needs is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
presets=(win32 win64)
[ $# -gt 0 ] && presets=("$@")

fail() {
  echo "check-reproducible.sh: $*" >&2
  exit 1
}

build_release() {
  local preset=$1 build=$2
  rm -rf "$build"
  cmake --preset "$preset" -B "$build" -DKAVRI_BUILD_TESTS=OFF -DKAVRI_BUILD_BENCHMARKS=OFF \
    >/dev/null
  cmake --build "$build" -j2 --target release_archive >/dev/null
}

# The archive's path, as the build names it, below this tree.
archive_of() {
  local archive
  archive=$(sed -n 's/^KAVRI_RELEASE_ARCHIVE:INTERNAL=//p' "$1/CMakeCache.txt")
  echo "${archive#"$root"/}"
}

check_preset() {
  local preset=$1
  local a=build/repro-$preset-a b=build/repro-$preset-b
  echo "building the $preset release in $a"
  (umask 022 && TZ=UTC build_release "$preset" "$a")
  echo "building the $preset release in $b"
  (umask 077 && TZ=JST-9 build_release "$preset" "$b")

  local archive_a stage_a stage_b
  archive_a=$(archive_of "$a")
  stage_a=${archive_a%.zip}
  stage_b=$(archive_of "$b")
  stage_b=${stage_b%.zip}

  local compared=(bin/kavri_storage.dll bin/kavri-storage.exe bin/kavri_storage.pdb
    bin/kavri-storage.pdb) file
  while IFS= read -r file; do
    compared+=("${file#"$a"/}")
  done < <(find "$stage_a" -type f | LC_ALL=C sort)
  compared+=("${archive_a#"$a"/}")
  [ "$(find "$stage_b" -type f | wc -l)" -eq "$(find "$stage_a" -type f | wc -l)" ] ||
    fail "the two $preset releases stage different files: diff -r $stage_a $stage_b"

  local differing=0
  for file in "${compared[@]}"; do
    if ! cmp -s "$a/$file" "$b/$file"; then
      echo "DIFFERS: $file ($(cmp "$a/$file" "$b/$file" 2>&1 | head -1))" >&2
      differing=$((differing + 1))
    fi
  done
  [ "$differing" -eq 0 ] ||
    fail "$differing of ${#compared[@]} files differ between $a and $b: the release is not reproducible"

  # The two trees lie below the same root, so a path of the root would not
  # show as a difference.
  for file in "$stage_a"/*.dll "$stage_a"/*.exe "$stage_a"/*.pdb; do
    if strings -a "$file" | grep -qF "$root"; then
      fail "${file#"$root"/} holds the build path $root (strings -a ${file#"$root"/} | grep $root)"
    fi
  done

  echo "$preset reproducible: ${#compared[@]} files the same in $a and $b," \
    "no build path in the binaries or PDBs:"
  for file in "${compared[@]}"; do
    echo "  $(sha256sum "$a/$file" | cut -c1-16)  $file"
  done
}

# The archive's times are the commit's: taken once, so that a commit made in
# this tree between the two builds does not tell them apart.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

for preset in "${presets[@]}"; do
  check_preset "$preset"
done
