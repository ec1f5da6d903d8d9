#!/usr/bin/env bash
# Builds the release packages from fresh build folders and writes them into
# dist/:
#   skewmend-VERSION-linux-x86_64.tar.gz    the library for any Linux x86-64
#                                           with glibc 2.31 or later
#   libskewmend1_VERSION-1_amd64.deb        the shared library   } Debian 12
#   libskewmend-dev_VERSION-1_amd64.deb     its development files } and
#   skewmend-tools_VERSION-1_amd64.deb      the skewmend tool    } later
#   skewmend-VERSION-windows-x86.zip        the DLL, its import and static
#   skewmend-VERSION-windows-x64.zip        libraries and the tool
#   SHA256SUMS                              (for sha256sum -c)
# The archives hold the headers, the shared and static libraries, the CMake
# package and skewmend.pc, README.md, LICENSE and examples/deskew.c; the
# Windows ones also skewmend.exe, the import libraries for MinGW (.dll.a)
# and Microsoft's linker (.lib) and the module definitions.  The .debs are
# made with Debian's own tools (dpkg-gencontrol, dpkg-shlibdeps,
# dpkg-gensymbols, dpkg-deb) from packaging/debian/.  Every library and
# program is stripped; the debug information stays in the build folders.
# scripts/check-package.sh tries the packages out.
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
version=$(sed -n 's/^project(skewmend VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
dist="$root/dist"

from=()
if [ "${1:-}" = --from ]; then
  [ $# -eq 4 ] || { echo "usage: package.sh [--from LINUX WINDOWS_X86 WINDOWS_X64]" >&2; exit 2; }
  from=("$(cd "$2" && pwd)" "$(cd "$3" && pwd)" "$(cd "$4" && pwd)")
elif [ $# -ne 0 ]; then
  echo "usage: package.sh [--from LINUX WINDOWS_X86 WINDOWS_X64]" >&2; exit 2
fi

bash "$root/scripts/install-deps.sh" package
umask 022  # the packages' files readable by all, written by their owner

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
  # The components the archive is made of (cmake/SkewmendInstall.cmake):
  # never the Python module.
  (cd "$out" && cpack --config "$dir/CPackConfig.cmake" -B "$out" \
     -D "CPACK_INSTALL_CMAKE_PROJECTS=$dir;skewmend;ALL;/" >>"$log" 2>&1) ||
    { tail -n 40 "$log"; return 1; }
  local made
  made=$(find "$out" -maxdepth 1 -type f \( -name '*.tar.gz' -o -name '*.zip' \))
  [ -n "$made" ] || { echo "no package from $name"; tail -n 20 "$log"; return 1; }
  echo "$made" | xargs -I{} cp {} "$dist"/
  if [ "$name" = linux ]; then debian_packages "$dir"; fi
}

# The Debian packages, from the components deb_library, deb_development and
# deb_tool of the Linux build, laid out in debian/PACKAGE as debhelper lays
# them and finished with dpkg's own tools.
debian_packages() {  # Linux build folder
  local dir=$1 work="$build_root/debian"
  if ! grep -q '"deb_library"' "$dir/cmake_install.cmake" ||
     ! command -v dpkg-gencontrol >/dev/null; then
    echo "no Debian packages: not a Debian system with dpkg-dev"; return 0
  fi
  echo "== debian from $dir"
  rm -rf "$work" && mkdir -p "$work/debian"
  cp "$root"/packaging/debian/* "$work/debian/"
  (
    set -euo pipefail
    cd "$work"
    exec >>"$build_root/debian.log" 2>&1
    local upstream package component doc
    upstream=$(dpkg-parsechangelog -SVersion | sed 's/-[^-]*$//')
    [ "$upstream" = "$version" ] || {
      echo "packaging/debian/changelog ends at $upstream, the sources are at" \
           "$version: add an entry (dch -v $version-1)" >&2; exit 1; }
    export SOURCE_DATE_EPOCH
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -STimestamp)
    for package in libskewmend1:deb_library libskewmend-dev:deb_development \
                   skewmend-tools:deb_tool; do
      component=${package#*:} package=${package%%:*}
      DESTDIR="$work/debian/$package" \
        cmake --install "$dir" --prefix /usr --component "$component" --strip
      doc="debian/$package/usr/share/doc/$package"
      mkdir -p "$doc" "debian/$package/DEBIAN"
      cp debian/copyright "$doc/copyright"
      gzip -9nc debian/changelog >"$doc/changelog.Debian.gz"
      mkdir -p "debian/$package/usr/share/lintian/overrides"
      cp "debian/$package.lintian-overrides" \
         "debian/$package/usr/share/lintian/overrides/$package"
      echo "misc:Depends=" >"debian/$package.substvars"
    done
    # What dh_strip leaves out besides the symbols cmake --strip took.
    find debian/libskewmend1 debian/skewmend-tools -type f \( -name '*.so.*' -o -path '*/bin/*' \) \
      -exec strip --remove-section=.comment --remove-section=.note {} +
    mkdir -p debian/libskewmend-dev/usr/share/doc/libskewmend-dev/examples
    cp "$root/README.md" debian/libskewmend-dev/usr/share/doc/libskewmend-dev/
    cp "$root/examples/deskew.c" debian/libskewmend-dev/usr/share/doc/libskewmend-dev/examples/
    gzip -9n debian/skewmend-tools/usr/share/man/man1/skewmend.1

    # The library: its symbols as packaging/debian/libskewmend1.symbols
    # lists them (any difference fails: a new export needs its line there),
    # shlibs for older tools, and ldconfig run once by the trigger.
    local lib=debian/libskewmend1/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
    dpkg-gensymbols -plibskewmend1 -Pdebian/libskewmend1 -c4 \
      -e"$lib/libskewmend.so.$version"
    echo "libskewmend ${version%%.*} libskewmend1 (>= $version)" \
      >debian/libskewmend1/DEBIAN/shlibs
    cp debian/libskewmend1.triggers debian/libskewmend1/DEBIAN/triggers
    dpkg-shlibdeps -Tdebian/libskewmend1.substvars "$lib/libskewmend.so.$version"
    dpkg-shlibdeps -Tdebian/skewmend-tools.substvars -l"$lib" -Sdebian/libskewmend1 \
      debian/skewmend-tools/usr/bin/skewmend

    for package in libskewmend1 libskewmend-dev skewmend-tools; do
      dpkg-gencontrol -p"$package" -P"debian/$package" \
        -T"debian/$package.substvars" -fdebian/files
      (cd "debian/$package" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' |
         LC_ALL=C sort -z | xargs -0 md5sum) >"debian/$package/DEBIAN/md5sums"
      dpkg-deb --root-owner-group --build "debian/$package" "$dist/"
    done
  ) || { tail -n 30 "$build_root/debian.log"; return 1; }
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
shopt -s nullglob
sha256sum -- *.tar.gz *.deb *.zip >SHA256SUMS
echo "== dist/"
cat SHA256SUMS
