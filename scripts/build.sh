#!/usr/bin/env bash
# The main job: builds the Linux library and the kavri-storage tool, and the
# shipping 32-bit Windows DLL (with its tool); lays out a demonstration
# installation in build/demo and runs a short session in it through the tool;
# and builds the release archive of the shipping build and names it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh

# Only what the main job needs of the native build: not the test suite.
cmake --preset native >/dev/null
cmake --build --preset native --target kavri_storage kavri-storage
cmake --preset win32 >/dev/null
cmake --build --preset win32

# --- the demonstration installation --------------------------------------------

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/Config/Users"
cp build/native/bin/kavri-storage build/native/bin/libkavri_storage.so "$demo/"
# The key that protects the proxy password goes here, not into the user's home.
export XDG_CONFIG_HOME=$demo/xdg-config

step() { printf '\n=== %s\n' "$*"; }
run() {
  printf '$ kavri-storage %s\n' "$*"
  "$demo/kavri-storage" "$@"
}
fail() {
  echo "demonstration failed: $*" >&2
  exit 1
}

step "A new installation: $demo"
run accounts

step "Ten accounts saved, the first one a second before the others"
run save 20001 --incog --flag 1 --data 00112233
sleep 1
for number in 20002 20003 20004 20005 20006 20007 20008 20009 20010; do
  run save "$number"
done
echo "(each save keeps flag and data for its own account only, and clears them for the others)"
run accounts

step "The eleventh account, a second later: the oldest account goes"
sleep 1
run save 20011 --flag 2 --data cafe
run accounts
"$demo/kavri-storage" accounts --json | grep -q '"number":20001' && fail "20001 is still listed"

step "An account removed"
run remove 20005
run accounts

step "The account used last"
run last

step "Proxy settings saved, the password read from standard input"
printf 'demo-Pa55word\n' | run proxy set --use --type 2 --host proxy.example.net --port 1080 \
  --user alice --domain CORP --password-stdin
run proxy

step "Config/Info.ini holds the password only in protected form"
grep '^ProxyUserPwd=' "$demo/Config/Info.ini"
grep -q 'demo-Pa55word' "$demo/Config/Info.ini" && fail "the password stands in clear in Info.ini"

step "The account file itself, read without the module"
run inspect

step "The module's diagnostic lines at unload, shown with --verbose"
printf '$ kavri-storage --verbose save 20012\n'
diagnostics=$("$demo/kavri-storage" --verbose save 20012 2>&1 >/dev/null)
if [ -n "$diagnostics" ]; then
  printf '%s\n' "$diagnostics"
  fail "the module reported something at unload"
fi
echo "(no diagnostic lines: no component leaked at unload)"

# The release archive of the Windows build; scripts/release.sh also tests it
# and checks that it is reproducible.
cmake --build --preset win32 --target release_archive >/dev/null
archive=$(sed -n 's/^KAVRI_RELEASE_ARCHIVE:INTERNAL=//p' build/win32/CMakeCache.txt)

echo
echo "Linux library:         $root/build/native/bin/libkavri_storage.so"
echo "Linux tool:            $root/build/native/bin/kavri-storage"
echo "Windows DLL (32-bit):  $root/build/win32/bin/kavri_storage.dll"
echo "Windows tool (32-bit): $root/build/win32/bin/kavri-storage.exe"
echo "Demonstration:         $demo"
echo "Release archive:       $archive"
