#!/usr/bin/env bash
# Writes SHA256SUMS into a staged release directory and zips the directory,
# so that every build of one commit gives the same bytes: each file's time
# is the commit's (SOURCE_DATE_EPOCH when set), modes are fixed, entries
# stand in byte order of their names, and no extra fields carry the owner or
# the times of the machine that built it (zip -X).
# Usage: packaging/zip-release.sh STAGED-DIRECTORY ARCHIVE
set -euo pipefail
stage=$(realpath "$1")
archive=$(realpath -m "$2")

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$(dirname "$0")" log -1 --format=%ct) ||
    { echo "zip-release.sh: no SOURCE_DATE_EPOCH, and no commit to take the time from" >&2; exit 1; }
fi

cd "$stage"
sums=$(find . -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort | xargs -d '\n' sha256sum --)
printf '%s\n' "$sums" >SHA256SUMS
find . -type d -exec chmod 755 {} +
find . -type f -exec chmod 644 {} +
find . -type f \( -name '*.dll' -o -name '*.exe' \) -exec chmod 755 {} +
find . -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +

# zip keeps local time: UTC makes it the same wherever the release is built.
cd ..
rm -f "$archive"
find "$(basename "$stage")" -type f | LC_ALL=C sort | TZ=UTC zip -X -D -q "$archive" -@
