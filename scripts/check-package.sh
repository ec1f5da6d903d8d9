#!/usr/bin/env bash
# Tries out the release packages that scripts/package.sh wrote, as their
# users meet them:
#   - SHA256SUMS verifies with sha256sum -c;
#   - each archive (and the .deb) holds exactly the expected files;
#   - unpacked, tests/consumer builds against it through its CMake package
#     (shared and static library) and through skewmend.pc with a plain
#     compiler command, and examples/deskew.c builds; all of them run, the
#     Windows ones under Wine, against each import library, skewmend.lib
#     also linked by lld-link, Microsoft's linker's stand-in;
#   - each DLL exports its four functions and imports only system DLLs, and
#     the tool reports the version of the headers.
# Usage: check-package.sh [DIST]   (default: dist/ of the project)
set -uo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/.." && pwd)
dist=$(cd "${1:-$root/dist}" && pwd) || exit 1
version=$(sed -n 's/^project(skewmend VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

# Fresh folders for what the programs write, and a Wine prefix of our own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-package.XXXXXX")
mkdir -p "$scratch/tmp" "$scratch/config" "$scratch/wine"
export TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config"
export WINEPREFIX="$scratch/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
trap 'WINEPREFIX="$scratch/wine" wineserver -k >/dev/null 2>&1; rm -rf "$scratch"' EXIT

failures=()
log="$scratch/step.log"
step() {  # description, command...
  local what=$1; shift
  if "$@" >"$log" 2>&1; then
    echo "ok    $what"
  else
    echo "FAIL  $what"; sed 's/^/      /' "$log" | tail -n 30
    failures+=("$what")
  fi
}
same() { [ "$1" = "$2" ] || { echo "got [$1], expected [$2]"; return 1; }; }

# The files of an archive, without its top folder, against the expected
# list; further public headers (include/*.h, in the .deb usr/include/*.h)
# are welcome.
contents() {  # listing file, expected files...
  local listing=$1; shift
  local expected missing extra
  expected=$(printf '%s\n' "$@" | sort)
  missing=$(comm -13 "$listing" <(echo "$expected"))
  extra=$(comm -23 "$listing" <(echo "$expected") | grep -Ev '^(usr/)?include/[a-z0-9_]+\.h$')
  [ -z "$missing" ] || echo "missing: $missing"
  [ -z "$extra" ] || echo "unexpected: $extra"
  [ -z "$missing$extra" ]
}
list_archive() {  # archive, listing file
  cmake -E tar tf "$1" | grep -v '/$' | sed 's|^\./||; s|^[^/]*/||' | sort >"$2"
}

# The version in the header, the CMake package and skewmend.pc.
versions() {  # prefix
  local header package pc
  header=$(sed -n 's/^#define SKEWMEND_VERSION_STRING "\(.*\)"$/\1/p' "$1/include/skewmend_version.h")
  package=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$1/lib/cmake/skewmend/skewmendConfigVersion.cmake")
  pc=$(sed -n 's/^Version: //p' "$1/lib/pkgconfig/skewmend.pc")
  same "$header $package $pc" "$version $version $version"
}

consumer_cmake() {  # build folder, package folder, cmake arguments...
  local dir=$1 package=$2; shift 2
  cmake -S "$root/tests/consumer" -B "$dir" -Dskewmend_DIR="$package" "$@" &&
    cmake --build "$dir"
}

cmake_files=(lib/cmake/skewmend/skewmendConfig.cmake
             lib/cmake/skewmend/skewmendConfigVersion.cmake
             lib/cmake/skewmend/skewmendTargets.cmake
             lib/cmake/skewmend/skewmendTargets-relwithdebinfo.cmake
             lib/pkgconfig/skewmend.pc
             include/skewmend.h include/skewmend_version.h)

echo "== checksums"
step "sha256sum -c SHA256SUMS" bash -c "cd '$dist' && sha256sum -c SHA256SUMS"
step "SHA256SUMS names every package" same \
  "$(awk '{print $2}' "$dist/SHA256SUMS" | sort)" \
  "$(cd "$dist" && ls -- *.tar.gz *.deb *.zip 2>/dev/null | sort)"

echo "== Linux x86-64 (.tar.gz)"
tarball="$dist/skewmend-$version-linux-x86_64.tar.gz"
linux_files=("${cmake_files[@]}" bin/skewmend
             lib/libskewmend.so lib/libskewmend.so.1 "lib/libskewmend.so.$version"
             lib/libskewmend.a share/doc/skewmend/README.md
             share/doc/skewmend/LICENSE share/doc/skewmend/examples/deskew.c)
step "contents" bash -c "$(declare -f list_archive contents); list_archive '$tarball' '$scratch/list' && contents '$scratch/list' ${linux_files[*]}"
mkdir -p "$scratch/linux"
tar xzf "$tarball" -C "$scratch/linux"
prefix="$scratch/linux/skewmend-$version-linux-x86_64"
pc="$prefix/lib/pkgconfig"
step "skewmend --version" same "$("$prefix/bin/skewmend" --version 2>&1)" "skewmend $version"
step "version in the header, the CMake package and the .pc" versions "$prefix"
step "pkg-config --modversion" same "$(PKG_CONFIG_PATH=$pc pkg-config --modversion skewmend)" "$version"
step "consumer through the CMake package" \
  consumer_cmake "$scratch/linux-cmake" "$prefix/lib/cmake/skewmend"
step "consumer, shared library" "$scratch/linux-cmake/consumer"
step "consumer, static library" "$scratch/linux-cmake/consumer_static"
pc_flags=$(PKG_CONFIG_PATH=$pc pkg-config --cflags --libs skewmend)
step "consumer through pkg-config and cc" \
  cc -std=c99 -Wall -Wextra -Werror "$root/tests/consumer/consumer.c" $pc_flags \
     -Wl,-rpath,"$prefix/lib" -o "$scratch/linux-consumer-pc"
step "consumer (pkg-config) runs on the packaged library" bash -c \
  "'$scratch/linux-consumer-pc' && ldd '$scratch/linux-consumer-pc' | grep -q '$prefix/lib/libskewmend.so.1'"
step "example deskew.c through pkg-config" \
  cc -std=c99 -Wall -Wextra -Werror "$prefix/share/doc/skewmend/examples/deskew.c" \
     $pc_flags -lm -Wl,-rpath,"$prefix/lib" -o "$scratch/linux-deskew"
step "example deskew.c runs" "$scratch/linux-deskew" "$scratch/upright.pgm"

deb=$(ls "$dist"/skewmend_"$version"_*.deb 2>/dev/null | head -n 1)
if [ -n "$deb" ]; then
  echo "== Linux x86-64 (.deb)"
  deb_files=()
  for f in "${linux_files[@]}"; do deb_files+=("usr/$f"); done
  step "contents" bash -c "dpkg-deb -c '$deb' | awk '{print \$6}' | grep -v '/$' | sed 's|^\./||' | sort >'$scratch/deblist' && $(declare -f contents); contents '$scratch/deblist' ${deb_files[*]}"
  step "depends on libpng, libtiff and libjpeg (the tool)" bash -c \
    "dpkg-deb -f '$deb' Depends | grep -q libpng && dpkg-deb -f '$deb' Depends | grep -q libtiff && dpkg-deb -f '$deb' Depends | grep -q libjpeg"
  mkdir -p "$scratch/deb"
  dpkg-deb -x "$deb" "$scratch/deb"
  step "consumer through the CMake package" \
    consumer_cmake "$scratch/deb-cmake" "$scratch/deb/usr/lib/cmake/skewmend"
  step "consumer runs" bash -c "'$scratch/deb-cmake/consumer' && '$scratch/deb-cmake/consumer_static'"
else
  echo "== no .deb in $dist (dpkg-shlibdeps missing when packing)"
fi

wineboot -i </dev/null >/dev/null 2>&1
for arch in x86 x64; do
  echo "== Windows $arch (.zip)"
  if [ $arch = x86 ]; then
    triple=i686-w64-mingw32; toolchain="$root/cmake/mingw-w64-i686.cmake"
    extra_files=(lib/skewmend-stdcall.def)
  else
    triple=x86_64-w64-mingw32; toolchain="$root/cmake/mingw-w64-x86_64.cmake"
    extra_files=()
  fi
  zip="$dist/skewmend-$version-windows-$arch.zip"
  win_files=("${cmake_files[@]}" "${extra_files[@]}" bin/skewmend.dll
             bin/skewmend.exe lib/libskewmend.dll.a lib/skewmend.lib
             lib/libskewmend.a lib/skewmend.def README.md LICENSE
             examples/deskew.c)
  step "contents" bash -c "$(declare -f list_archive contents); list_archive '$zip' '$scratch/list' && contents '$scratch/list' ${win_files[*]}"
  out="$scratch/win-$arch"
  mkdir -p "$out"
  (cd "$out" && cmake -E tar xf "$zip")
  prefix="$out/skewmend-$version-windows-$arch"
  step "version in the header, the CMake package and the .pc" versions "$prefix"
  step "skewmend.dll exports its four functions, imports system DLLs only" \
    cmake -DLIBRARY="$prefix/bin/skewmend.dll" -DDEF_FILE="$prefix/lib/skewmend.def" \
          -DSTDCALL_DEF_FILE="$root/skewmend-stdcall.def" -DOBJDUMP=$triple-objdump \
          -P "$root/tests/host/check_exports.cmake"
  step "skewmend.exe imports system DLLs and skewmend.dll only" bash -c \
    "$triple-objdump -p '$prefix/bin/skewmend.exe' | sed -n 's/^.*DLL Name: //p' | tr A-Z a-z | grep -Ev '^(kernel32|user32|advapi32|msvcrt|skewmend)\.dll$' | { ! grep .; }"
  step "skewmend.exe --version" same \
    "$(cd "$prefix/bin" && wine ./skewmend.exe --version 2>/dev/null | tr -d '\r')" "skewmend $version"
  cp "$prefix/bin/skewmend.dll" "$out/"
  for implib in libskewmend.dll.a skewmend.lib; do
    step "example deskew.c linked by MinGW against $implib" \
      $triple-gcc -std=c99 -Wall -Wextra -Werror "$prefix/examples/deskew.c" \
        -I"$prefix/include" "$prefix/lib/$implib" -o "$out/deskew-$implib.exe"
    step "example against $implib runs" bash -c "cd '$out' && wine './deskew-$implib.exe'"
  done
  # Microsoft's toolchain: the MSVC ABI and an MSVC-compatible linker
  # (clang and lld-link), skewmend.lib and kernel32 only, no C runtime.
  if [ $arch = x86 ]; then
    msvc=(i686-pc-windows-msvc i386 -k ExitProcess@4)
  else
    msvc=(x86_64-pc-windows-msvc i386:x86-64 "" ExitProcess)
  fi
  printf 'LIBRARY kernel32.dll\nEXPORTS\n    %s\n' "${msvc[3]}" >"$out/kernel32.def"
  step "a host linked by lld-link against skewmend.lib" bash -c \
    "llvm-dlltool -m ${msvc[1]} ${msvc[2]} -d '$out/kernel32.def' -l '$out/kernel32.lib' &&
     clang --target=${msvc[0]} -std=c99 -Wall -Wextra -Werror -O2 -ffreestanding \
           -fno-stack-protector -I'$prefix/include' -c '$root/tests/host/msvc_link.c' \
           -o '$out/msvc_link.obj' &&
     lld-link /nologo /entry:Start /subsystem:console /nodefaultlib \
              /out:'$out/msvc_link.exe' '$out/msvc_link.obj' '$prefix/lib/skewmend.lib' \
              '$out/kernel32.lib'"
  step "the lld-link host runs" bash -c "cd '$out' && wine ./msvc_link.exe"
  pc_flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs skewmend)
  step "consumer through pkg-config and MinGW's gcc" \
    $triple-gcc -std=c99 -Wall -Wextra -Werror "$root/tests/consumer/consumer.c" \
      $pc_flags -o "$out/consumer-pc.exe"
  step "consumer (pkg-config) runs" bash -c "cd '$out' && wine ./consumer-pc.exe"
  step "consumer through the CMake package" \
    consumer_cmake "$out/cmake" "$prefix/lib/cmake/skewmend" \
      -DCMAKE_TOOLCHAIN_FILE="$toolchain"
  step "consumer runs, shared and static" bash -c \
    "cd '$out/cmake' && wine ./consumer.exe && wine ./consumer_static.exe"
done

if [ ${#failures[@]} -ne 0 ]; then
  echo "FAILED: ${failures[*]}"
  exit 1
fi
echo "All packages in $dist check out."
