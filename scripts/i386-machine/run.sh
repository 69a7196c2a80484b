#!/usr/bin/env bash
# Runs a job on a whole emulated x86-64 machine, for a machine whose kernel
# refuses i386 code ("Exec format error"; a virtual machine without KVM):
# Debian's own amd64 kernel runs i386 code, so the 32-bit Wine and the
# shipping DLL run there as on a kernel that takes them. User-mode emulation
# is not used: it runs 32-bit Wine, but not faithfully (faults and breakpoint
# exceptions that no i386 kernel shows).
#
#   scripts/i386-machine/run.sh CACHE WORK COMMAND [ARGUMENT...]
#
# CACHE: a directory for what is made once (Debian's kernel, an initramfs);
# WORK: a host directory shared read-write with the guest at the same path
# (the rest of the host's root is shared read-only; the guest's /tmp is its
# own, the host's at /mnt); COMMAND: what the guest runs, as root. The exit
# code is the command's. Everything comes from Debian's packages (installed by
# scripts/install-deps.sh): qemu-system-x86, busybox-static, cpio, and the
# kernel package that linux-image-amd64 names, downloaded here.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
work=$(cd "$2" && pwd)
shift 2

# The modules that the guest needs to mount 9p over virtio.
modules=(virtio virtio_ring virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci fscache netfs
  9pnet 9pnet_virtio 9p)

prepare() {
  mkdir -p "$cache"
  [ -f "$cache/vmlinuz" ] && [ -f "$cache/initrd.gz" ] &&
    cmp -s "$here/init" "$cache/init" && return
  local package
  package=$(apt-cache depends linux-image-amd64 | sed -n 's/.*Depends: \(linux-image-[^ ]*\).*/\1/p' |
    head -n 1)
  rm -rf "$cache/kernel" "$cache/initrd" "$cache"/*.deb
  (cd "$cache" && apt-get download -qq "$package" 2>/dev/null)
  dpkg-deb -x "$cache"/"$package"_*.deb "$cache/kernel"
  cp "$cache"/kernel/boot/vmlinuz-* "$cache/vmlinuz"
  mkdir -p "$cache"/initrd/{bin,dev,proc,sys,newroot,lib/modules}
  cp /bin/busybox "$cache/initrd/bin/busybox"
  cp "$here/init" "$cache/initrd/init"
  for module in "${modules[@]}"; do
    # Packed or not, depending on the kernel's version.
    local found
    found=$(find "$cache/kernel/lib/modules" \( -name "$module.ko" -o -name "$module.ko.xz" \) |
      head -n 1)
    [ -n "$found" ] || { echo "i386 machine: no module $module in $package" >&2; exit 1; }
    case "$found" in
      *.xz) xz -dc "$found" >"$cache/initrd/lib/modules/$module.ko" ;;
      *) cp "$found" "$cache/initrd/lib/modules/$module.ko" ;;
    esac
  done
  (cd "$cache/initrd" && find . | cpio -o -H newc --quiet | gzip -1) >"$cache/initrd.gz"
  cp "$here/init" "$cache/init"
  rm -rf "$cache/kernel" "$cache/initrd" "$cache"/*.deb
}

prepare
# The command as a script of its own: the kernel's command line takes words
# without blanks.
job=$work/.machine-job
printf '%q ' "$@" >"$job"
rm -f "$work/.machine-exit"
# TCG on every core; the guest's memory holds its /tmp. Without SMAP:
# TCG's SMAP faults the 32-bit iret with which Wine returns to its code.
qemu-system-x86_64 -accel tcg,thread=multi -cpu max,smap=off -smp "$(nproc)" -m 6G -nographic -no-reboot \
  -kernel "$cache/vmlinuz" -initrd "$cache/initrd.gz" \
  -append "console=ttyS0 quiet panic=-1 job=$job work=$work" \
  -fsdev local,id=root,path=/,security_model=none,readonly=on,multidevs=remap \
  -device virtio-9p-pci,fsdev=root,mount_tag=hostroot \
  -fsdev local,id=work,path="$work",security_model=none \
  -device virtio-9p-pci,fsdev=work,mount_tag=work \
  -nic none </dev/null
rm -f "$job"
[ -f "$work/.machine-exit" ] || { echo "i386 machine: the command did not finish" >&2; exit 1; }
status=$(cat "$work/.machine-exit")
rm -f "$work/.machine-exit"
exit "$status"
