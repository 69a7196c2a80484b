#!/usr/bin/env bash
# A power cut on a real ext4 file system, right after an operation answered.
#
#   ext4_power_cut_test.sh TOOL MODULE
#
# An installation stands on a small ext4 image, mounted through a loop
# device. Each case prepares its installation, flushes the file system, runs
# one operation through the tool and, as soon as the tool has exited with 0,
# copies the image: the copy holds what the file system had handed to the
# loop device, which is what the disk would hold had the power gone at that
# moment (a disk's own write cache aside: the copy keeps every write the
# device was given, flushed or not). The copy is mounted, its journal
# replayed as after a power cut, and the installation on it must read
# exactly as the live one does.
#
# The file system is mounted with its defaults (ordered data, a commit every
# five seconds). Each case flushes it first and copies it a fraction of a
# second later, so no periodic commit stands in for a flush the module left
# out.
#
# Exit code 77 (a skip), with the reason in one line, where the machine
# cannot do it: not root, no mkfs.ext4, no loop device, no ext4 mount.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 TOOL MODULE" >&2
  exit 2
fi
tool=$1
module=$2

skip() {
  echo "power cut on ext4: skipped: $1"
  exit 77
}

# mkfs.ext4 and losetup live in the system directories, which a user's PATH
# may leave out.
PATH=$PATH:/usr/sbin:/sbin
[ "$EUID" -eq 0 ] || skip "not root"
command -v mkfs.ext4 >/dev/null || skip "no mkfs.ext4"
command -v losetup >/dev/null || skip "no losetup"

work=$(mktemp -d "${TMPDIR:-/tmp}/kavri-power-cut.XXXXXX")
image=$work/disk.img
snapshot=$work/snapshot.img
live=$work/live
cut=$work/cut
mkdir "$live" "$cut"
# The password key stays outside the image, the same for both readings.
export XDG_CONFIG_HOME=$work/xdg

# The loop devices attached and not yet detached.
devices=()

# Unmounts and detaches whatever this script attached, on every way out.
cleanup() {
  local status=$?
  set +e
  for point in "$cut" "$live"; do
    if mountpoint -q "$point"; then
      umount "$point" 2>/dev/null || umount -l "$point"
    fi
  done
  for device in "${devices[@]}"; do
    losetup -d "$device"
  done
  rm -rf --one-file-system "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Attaches the image $1 to a free loop device, named in $attached.
attach() {
  attached=$(losetup --find --show "$1") || return 1
  devices+=("$attached")
}

detach() {
  losetup -d "$1"
  local kept=()
  for device in "${devices[@]}"; do
    [ "$device" = "$1" ] || kept+=("$device")
  done
  devices=("${kept[@]}")
}

# Zeroed inode tables and journal up front: no background initialisation
# writes to the device while it is copied.
truncate -s 64M "$image"
mkfs.ext4 -q -F -E lazy_itable_init=0,lazy_journal_init=0 "$image"
attach "$image" 2>/dev/null || skip "no loop device"
mount "$attached" "$live" 2>/dev/null || skip "cannot mount ext4"

# One copy of the tool and the module; each installation has hard links to
# them (the tool works on the directory of the name it was started by).
mkdir "$live/bin"
cp "$tool" "$live/bin/kavri-storage"
cp "$module" "$live/bin/libkavri_storage.so"

# A number as the account file holds it: four bytes, little-endian.
le32() {
  local value=$1
  printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((value & 255)) $((value >> 8 & 255)) \
    $((value >> 16 & 255)) $((value >> 24 & 255)))"
}

# One account record: number, 16 bytes of data and the flag (all zero), save
# time.
record() {
  le32 "$1"
  head -c 17 /dev/zero
  le32 "$2"
}

# An installation in $1 with the accounts NUMBER:SAVETIME of $2 (separated by
# blanks) on file, each with incognito off, and $3 as the last account.
prepare() {
  local directory=$1 accounts=$2 last=$3 entry
  mkdir -p "$directory/Config/Users"
  ln "$live/bin/kavri-storage" "$live/bin/libkavri_storage.so" "$directory"
  if [ -n "$accounts" ]; then
    for entry in $accounts; do
      record "${entry%:*}" "${entry#*:}"
      mkdir "$directory/Config/Users/${entry%:*}"
      printf '[LoginSet]\r\nIfIncog=0\r\n' >"$directory/Config/Users/${entry%:*}/Config.ini"
    done >"$directory/Config/Account.cfg"
    printf '[Public]\r\nLastVexaUin=%s\r\n' "$last" >"$directory/Config/Info.ini"
  fi
}

# The installation in $1 as the tool standing in it reads it, one fact a
# line, sorted: each valid record (its data without the trailing zero
# bytes), the record counts, each account's incognito option, the last
# account, the proxy settings. A reading that fails leaves its facts out, and
# its error shows.
facts() {
  local tool="$1/kavri-storage" last
  {
    timeout 20 "$tool" inspect | awk '
      $3 == "valid" { data = $8; sub(/(00)+$/, "", data)
                      print "record", $4, "flag", $7, "data", (data == "" ? "none" : data), "saved", $5, $6 }
      /^records:/ { print "file", $0 }'
    timeout 20 "$tool" accounts | awk '$1 ~ /^[0-9]+$/ { print "incognito", $1, $4 }'
    # No last account is exit code 1 and a line on standard error.
    last=$(timeout 20 "$tool" last 2>/dev/null | awk '/^last account:/ { print $3 }')
    echo "last ${last:-none}"
    timeout 20 "$tool" proxy --show-password | sed '1d; s/^use proxy/use/; s/  */ /g; s/^/proxy /'
  } | sort
}

# Whether the facts $1 hold $2: a line that is it, or starts with it and a
# blank.
holds() {
  awk -v fact="$2" '$0 == fact || index($0, fact " ") == 1 { found = 1 } END { exit !found }' <<<"$1"
}

# The first fact of the list $2 (";" between them, "!" before one that must
# be absent) that the facts $1 do not bear out, if any.
unmet() {
  local fact
  IFS=';' read -ra list <<<"$2"
  for fact in "${list[@]}"; do
    if [[ $fact == '!'* ]]; then
      if holds "$1" "${fact#!}"; then echo "${fact#!} is still there"; return; fi
    elif ! holds "$1" "$fact"; then
      echo "no $fact"
      return
    fi
  done
}

# Name | accounts on file before (number:save time) | last account before |
# the tool's arguments | facts after, ";" between them, "!" before one that
# must be gone (as "!record N": no record of N). The save times on file are
# years old and distinct, so 20001 is the oldest and every new save the
# newest.
ten_accounts=$(for n in $(seq 1 10); do printf '%d:%d ' $((20000 + n)) $((1000000000 + n)); done)
two_accounts="20001:1000000001 20002:1000000002"
cases=(
  "save of a first account|||save 20001 --incog --flag 7 --data 0a0b|record 20001 flag 7 data 0a0b;incognito 20001 on;last 20001"
  "save of a new account|20001:1000000001|20001|save 20002 --incog --flag 5 --data 0c|record 20002 flag 5 data 0c;incognito 20002 on;last 20002;record 20001 flag 0"
  "save of a saved account|$two_accounts|20002|save 20001 --incog --flag 9 --data 0909|record 20001 flag 9 data 0909;incognito 20001 on;last 20001;record 20002"
  "save that evicts|$ten_accounts|20005|save 20011 --incog --flag 1|record 20011 flag 1;incognito 20011 on;last 20011;!record 20001;record 20002"
  "save that evicts the last account|$ten_accounts|20001|save 20011 --incog --flag 2|record 20011 flag 2;incognito 20011 on;last 20011;!record 20001;record 20010"
  "removal|$two_accounts|20002|remove 20001|!record 20001;record 20002;last 20002"
  "removal of the last account|$two_accounts|20002|remove 20002|!record 20002;record 20001;last none"
  "proxy save|20001:1000000001|20001|proxy set --use --type 2 --host proxy.example.net --port 3128 --user alice --domain CORP --password-stdin|proxy use yes;proxy type 2;proxy host proxy.example.net;proxy port 3128;proxy user alice;proxy domain CORP;proxy password s3cret;last 20001"
)

failed=0
index=0
for row in "${cases[@]}"; do
  IFS='|' read -r name accounts last arguments expected <<<"$row"
  index=$((index + 1))
  directory=$live/case$index
  prepare "$directory" "$accounts" "$last"
  # What the case starts from is on the disk; only the operation's own
  # writes are in question.
  sync -f "$live"

  read -ra words <<<"$arguments"
  # The password for --password-stdin; no other command reads its input.
  if ! output=$(cd "$directory" && echo s3cret | timeout 20 ./kavri-storage "${words[@]}" 2>&1); then
    echo "$name: kavri-storage $arguments failed:"
    echo "$output"
    failed=1
    continue
  fi
  # The power cut.
  cp --sparse=always "$image" "$snapshot"

  after=$(facts "$directory")
  problem=$(unmet "$after" "$expected")
  if [ -n "$problem" ]; then
    echo "$name: the operation left $problem; the installation reads:"
    echo "$after"
    failed=1
    continue
  fi

  attach "$snapshot"
  if ! mount "$attached" "$cut"; then
    echo "$name: the file system does not mount after the power cut"
    detach "$attached"
    failed=1
    continue
  fi
  survived=$(facts "$cut/case$index")
  umount "$cut"
  detach "$attached"
  if [ "$survived" != "$after" ]; then
    echo "$name: changed by the power cut (- as stored, + as found after it):"
    comm -23 <(echo "$after") <(echo "$survived") | sed 's/^/- /'
    comm -13 <(echo "$after") <(echo "$survived") | sed 's/^/+ /'
    failed=1
  fi
done

[ "$failed" -eq 0 ] || exit 1
echo "power cut on ext4: every operation's effect survived"
