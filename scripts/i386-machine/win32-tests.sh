#!/bin/sh
# The guest's job: the win32 preset's tests, run by CTest as on a machine
# whose kernel takes i386 code. The Wine prefix lives in the guest's memory
# (its files are many and small, and 9p is slow for them): taken from the
# cache below the build tree when one is there, and put there after the
# first run.
#
#   win32-tests.sh SOURCE CTEST-ARGUMENTS...
source=$1
shift
build=$source/build/win32
cache=$build/i386-machine
log=$cache/ctest.log
mkdir -p "$cache"
export HOME=/root
# As on the host: Wine maps a Windows name to a Unix one in the locale's
# character set.
export LANG=C.UTF-8
export KAVRI_WINEPREFIX=/tmp/wineprefix
started=$(date +%s)
if [ -f "$cache/wineprefix.tar" ]; then
  tar -xf "$cache/wineprefix.tar" -C /tmp
fi
cd "$source" || exit 1
ctest --test-dir "$build" --output-on-failure "$@" >"$log" 2>&1
status=$?
if [ ! -f "$cache/wineprefix.tar" ] && [ -d /tmp/wineprefix ]; then
  # The prefix, once made, for the next run.
  tar -cf "$cache/wineprefix.tar.new" -C /tmp wineprefix && mv "$cache/wineprefix.tar.new" "$cache/wineprefix.tar"
fi
echo "guest: ctest ran $(($(date +%s) - started)) s" >>"$log"
exit $status
