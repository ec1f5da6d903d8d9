#!/usr/bin/env bash
# Builds the release packages from fresh build folders and writes them into
# dist/:
#   skewmend-VERSION-linux-x86_64.tar.gz   (and skewmend_VERSION_amd64.deb)
#   skewmend-VERSION-windows-x86.zip
#   skewmend-VERSION-windows-x64.zip
#   SHA256SUMS                             (for sha256sum -c)
# Each holds the libraries, the skewmend tool, the headers, the CMake
# package and skewmend.pc, README.md and LICENSE; the Windows archives also
# the import libraries for MinGW (.dll.a) and Microsoft's linker (.lib) and
# the module definitions.  scripts/check-package.sh tries them out.
#
# Usage: package.sh
#        package.sh --from LINUX WINDOWS_X86 WINDOWS_X64
# With --from it packs three build folders made already (the test suites'
# RelWithDebInfo builds, say) instead of building afresh: the same files go
# in, the library's and the tool's, and nothing of the tests, benchmarks or
# the Python module.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${SKEWMEND_JOBS:-$(nproc 2>/dev/null || echo 2)}
build_root="$root/build/package"
dist="$root/dist"

from=()
if [ "${1:-}" = --from ]; then
  [ $# -eq 4 ] || { echo "usage: package.sh [--from LINUX WINDOWS_X86 WINDOWS_X64]" >&2; exit 2; }
  from=("$(cd "$2" && pwd)" "$(cd "$3" && pwd)" "$(cd "$4" && pwd)")
elif [ $# -ne 0 ]; then
  echo "usage: package.sh [--from LINUX WINDOWS_X86 WINDOWS_X64]" >&2; exit 2
fi

bash "$root/scripts/install-deps.sh" package

rm -rf "$build_root" "$dist"
mkdir -p "$build_root" "$dist"

cached() {  # build folder, variable: its value in the folder's CMakeCache.txt
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

package() {  # name, cmake arguments...
  local name=$1; shift
  local dir="$build_root/$name"
  echo "== $name"
  # The configuration the test suites run, stripped when packed.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSKEWMEND_TESTS=OFF "$@" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { tail -n 40 "$dir.log"; return 1; }
  pack "$name" "$dir"
}

package_from() {  # name, build folder
  local name=$1 dir=$2
  echo "== $name from $dir"
  local type sanitize fuzz
  type=$(cached "$dir" CMAKE_BUILD_TYPE) sanitize=$(cached "$dir" SKEWMEND_SANITIZE)
  fuzz=$(cached "$dir" SKEWMEND_FUZZ)
  # What a fresh build packs: RelWithDebInfo, no sanitizer or fuzzer in the
  # objects.  (The packages are named after the system and width they were
  # built for.)
  [ "$type" = RelWithDebInfo ] ||
    { echo "$dir is a ${type:-default} build, not RelWithDebInfo"; return 1; }
  [ -z "$sanitize" ] || { echo "$dir is built with -fsanitize=$sanitize"; return 1; }
  case $fuzz in ""|OFF) ;; *) echo "$dir is a fuzz build"; return 1;; esac
  pack "$name" "$dir"
}

pack() {  # name, build folder (CPack builds what is not built yet)
  local name=$1 dir=$2 out="$build_root/$1/packages" log="$build_root/$1.log"
  mkdir -p "$out"
  # The default component only: a build with the Python module also
  # installs that, and no package carries it.
  (cd "$out" && cpack --config "$dir/CPackConfig.cmake" -B "$out" \
     -D "CPACK_INSTALL_CMAKE_PROJECTS=$dir;skewmend;Unspecified;/" >>"$log" 2>&1) ||
    { tail -n 40 "$log"; return 1; }
  local made
  made=$(find "$out" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \))
  [ -n "$made" ] || { echo "no package from $name"; tail -n 20 "$log"; return 1; }
  echo "$made" | xargs -I{} cp {} "$dist"/
}

if [ ${#from[@]} -eq 0 ]; then
  package linux
  package windows-x86 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
  package windows-x64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
else
  package_from linux "${from[0]}"
  package_from windows-x86 "${from[1]}"
  package_from windows-x64 "${from[2]}"
fi

cd "$dist"
sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS
echo "== dist/"
cat SHA256SUMS
