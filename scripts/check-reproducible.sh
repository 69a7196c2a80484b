#!/usr/bin/env bash
# Checks that the release is reproducible: builds the release archive of the
# win32 preset twice from this tree, in build/repro-a and build/repro-b (each
# new, with another umask and time zone for the second), and compares the
# linked DLL and tool, everything staged for the archive (the stripped DLL
# and tool, their debug files, the import library, ...) and the archive
# itself byte for byte. It also fails when the path of this tree stands in
# a shipped binary or debug file. Only what the archive needs is built.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

fail() {
  echo "check-reproducible.sh: $*" >&2
  exit 1
}

build_release() {
  local build=$1
  rm -rf "$build"
  cmake --preset win32 -B "$build" -DKAVRI_BUILD_TESTS=OFF -DKAVRI_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$build" -j2 --target release_archive >/dev/null
}

# The archive's times are the commit's: taken once, so that a commit made in
# this tree between the two builds does not tell them apart.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH

a=build/repro-a
b=build/repro-b
echo "building the release in $a"
(umask 022 && TZ=UTC build_release "$a")
echo "building the release in $b"
(umask 077 && TZ=JST-9 build_release "$b")

# The archive's path, as the build names it, below this tree.
archive_of() {
  local archive
  archive=$(sed -n 's/^KAVRI_RELEASE_ARCHIVE:INTERNAL=//p' "$1/CMakeCache.txt")
  echo "${archive#"$root"/}"
}
archive_a=$(archive_of "$a")
stage_a=${archive_a%.zip}
stage_b=$(archive_of "$b")
stage_b=${stage_b%.zip}

compared=("bin/kavri_storage.dll" "bin/kavri-storage.exe")
while IFS= read -r file; do
  compared+=("${file#"$a"/}")
done < <(find "$stage_a" -type f | LC_ALL=C sort)
compared+=("${archive_a#"$a"/}")
[ "$(find "$stage_b" -type f | wc -l)" -eq "$(find "$stage_a" -type f | wc -l)" ] ||
  fail "the two releases stage different files: diff -r $stage_a $stage_b"

differing=0
for file in "${compared[@]}"; do
  if ! cmp -s "$a/$file" "$b/$file"; then
    echo "DIFFERS: $file ($(cmp "$a/$file" "$b/$file" 2>&1 | head -1))" >&2
    differing=$((differing + 1))
  fi
done
[ "$differing" -eq 0 ] ||
  fail "$differing of ${#compared[@]} files differ between $a and $b: the release is not reproducible"

# The two trees lie below the same root, so a path of the root would not show
# as a difference.
for file in "$stage_a"/*.dll "$stage_a"/*.exe "$stage_a"/*.debug; do
  if strings -a "$file" | grep -qF "$root"; then
    fail "${file#"$root"/} holds the build path $root (strings -a ${file#"$root"/} | grep $root)"
  fi
done

echo "reproducible: ${#compared[@]} files the same in $a and $b, no build path in the binaries:"
for file in "${compared[@]}"; do
  echo "  $(sha256sum "$a/$file" | cut -c1-16)  $file"
done
