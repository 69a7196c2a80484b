#!/usr/bin/env bash
# Writes THIRD-PARTY-NOTICES: the notices of the runtime libraries that the
# compiler links statically into the DLL and the tool, and of the JSON
# library compiled into the tool. Each is the copyright
# file of the Debian package that ships the library to this build, found
# through the compiler's own search path, so the file always speaks of the
# toolchain that made the binaries.
# Usage: packaging/third-party-notices.sh OUTPUT COMPILER [ARGUMENT...], the
# compiler with the arguments that point it at the runtime it links.
set -euo pipefail
output=$1
shift
compiler=("$@")

# Name | what it is | where it goes | its files that the build takes: as the
# compiler finds them for what is linked (the start-up objects, the libraries
# its -static link names), by their path for a header-only library.
linked="Linked statically into kavri_storage.dll and kavri-storage.exe"
components=(
  "MinGW-w64 runtime|the start-up code and C runtime support of MinGW-w64, through which the DLL and the tool call the system's C library (msvcrt.dll)|$linked|dllcrt2.o crt2.o libmingw32.a libmingwex.a libmoldname.a libmsvcrt.a"
  "winpthreads|the POSIX threads library of MinGW-w64, on which the C++ library's threads, mutexes and once-flags rest|$linked|libpthread.a libwinpthread.a"
  "libgcc|GCC's low-level runtime: arithmetic helpers, stack unwinding and the start and end of static construction|$linked|crtbegin.o crtend.o libgcc.a libgcc_eh.a"
  "libstdc++|GCC's C++ standard library|$linked|libstdc++.a"
  "JSON for Modern C++ (nlohmann-json)|a header-only C++ library that reads and writes JSON, with which the tool reads the documents that import takes|Compiled into kavri-storage.exe only; kavri_storage.dll does not contain it|/usr/include/nlohmann/json.hpp"
)
gcc_exception_note="Its licence: the GNU General Public License, version 3 or later, with the
GCC Runtime Library Exception, version 3.1, which lets a program compiled
with GCC, or with a compiler not based on GCC (clang), carry these
libraries under terms of its own. The exception is in
the copyright file; the licence is in the appendix."

fail() {
  echo "third-party-notices.sh: $*" >&2
  exit 1
}

# The Debian package that ships the file $1: a path, or a name that the
# compiler finds for its link.
package_of() {
  local found=$1
  if [[ "$found" != /* ]]; then
    found=$("${compiler[@]}" -print-file-name="$1")
    # The compiler answers with the bare name when it finds no such file.
    [ "$found" != "$1" ] || fail "${compiler[*]} finds no $1"
  fi
  found=$(readlink -f "$found")
  local owner
  owner=$(dpkg -S "$found") || fail "no Debian package ships $found"
  owner=${owner%%: *}
  owner=${owner%%, *}
  echo "${owner%%:*}"
}

rule() { printf '%80s\n' '' | tr ' ' '='; }

declare -A shown_in  # a copyright file's checksum -> the component it stands under
{
  cat <<'HEADER'
THIRD-PARTY NOTICES

kavri_storage.dll and kavri-storage.exe are compiled by clang for the
MinGW-w64 target and linked by lld against the MinGW-w64 runtime and GCC's
runtime libraries, which are linked into both of them statically: they
carry their C and C++ runtime inside and need no runtime DLL beside them.
The tool also contains a JSON library, the last below.
The notice of each is the copyright file of the Debian package that
provided it to the build, as that package ships it.

HEADER
  number=0
  for component in "${components[@]}"; do
    IFS='|' read -r name description where files <<<"$component"
    number=$((number + 1))
    packages=()
    for file in $files; do
      package=$(package_of "$file")
      [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
    done
    [ ${#packages[@]} -eq 1 ] || fail "$name comes from several packages: ${packages[*]}"
    package=${packages[0]}
    version=$(dpkg-query -W -f='${Version}' "$package")
    copyright=/usr/share/doc/$package/copyright
    [ -f "$copyright" ] || fail "$package has no $copyright"

    rule
    echo "$number. $name"
    rule
    fold -s -w 76 <<TEXT | sed "s/ *$//"
What it is: $description.
$where.
Its files that the build takes: ${files// /, }.
From the Debian package $package, version $version.
TEXT
    if [ "$name" = libgcc ] || [ "$name" = libstdc++ ]; then
      grep -q '^GCC RUNTIME LIBRARY EXCEPTION$' "$copyright" ||
        fail "$copyright does not hold the GCC Runtime Library Exception"
      echo "$gcc_exception_note"
    fi
    sum=$(sha256sum <"$copyright")
    if [ -n "${shown_in[$sum]:-}" ]; then
      echo "Its notice is the copyright file given under ${shown_in[$sum]} above."
      echo
    else
      shown_in[$sum]="$number. $name"
      echo "Its notice, the package's copyright file, follows."
      echo
      cat "$copyright"
      echo
    fi
  done

  rule
  echo "Appendix: the GNU General Public License, version 3"
  rule
  echo "The licence to which the notices of libgcc and libstdc++ refer, as"
  echo "Debian ships it in /usr/share/common-licenses/GPL-3."
  echo
  cat /usr/share/common-licenses/GPL-3
} >"$output"
