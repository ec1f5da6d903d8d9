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
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${SKEWMEND_JOBS:-$(nproc 2>/dev/null || echo 2)}
build_root="$root/build/package"
dist="$root/dist"

bash "$root/scripts/install-deps.sh" package

rm -rf "$build_root" "$dist"
mkdir -p "$build_root" "$dist"

package() {  # name, cmake arguments...
  local name=$1; shift
  local dir="$build_root/$name"
  echo "== $name"
  # The configuration the test suites run, stripped when packed.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DSKEWMEND_TESTS=OFF "$@" >"$dir.log" 2>&1 || { cat "$dir.log"; return 1; }
  cmake --build "$dir" -j "$jobs" >>"$dir.log" 2>&1 || { tail -n 40 "$dir.log"; return 1; }
  (cd "$dir" && cpack -B "$dir/packages" >>"$dir.log" 2>&1) || { tail -n 40 "$dir.log"; return 1; }
  local made
  made=$(find "$dir/packages" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.deb' -o -name '*.zip' \))
  [ -n "$made" ] || { echo "no package from $name"; tail -n 20 "$dir.log"; return 1; }
  echo "$made" | xargs -I{} cp {} "$dist"/
}

package linux
package windows-x86 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
package windows-x64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

cd "$dist"
sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS
echo "== dist/"
cat SHA256SUMS
