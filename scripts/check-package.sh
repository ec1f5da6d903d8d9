#!/usr/bin/env bash
# Tries out the release packages that scripts/package.sh wrote, as their
# users meet them:
#   - SHA256SUMS verifies with sha256sum -c;
#   - each archive and .deb holds exactly the expected files, its static
#     library no debug information and no file the path of the folder it
#     was built in;
#   - unpacked, tests/consumer builds against it through its CMake package
#     (shared and static library) and through skewmend.pc with a plain
#     compiler command (shared, and static with pkg-config --static), and
#     examples/deskew.c builds; all of them run, the Windows ones under
#     Wine, against each import library, skewmend.lib also linked by
#     lld-link, Microsoft's linker's stand-in;
#   - the Linux libraries ask for no glibc or libstdc++ symbol version above
#     the floor of cmake/SkewmendGlibcFloor.cmake (objdump -T); with
#     SKEWMEND_FLOOR_ROOT naming the root of a system at the floor (say
#     `debootstrap --variant=minbase --include=gcc,libc6-dev bullseye DIR`,
#     about a minute) the consumer and the example are built and run there
#     against the tarball;
#   - lintian finds no error and no warning in the .debs, whose
#     dependencies are split as Debian's are (no image library or Cairo for
#     the library); as root on a CI machine (CI=true) or with
#     SKEWMEND_INSTALL_DEBS=1 they are installed with apt into this system,
#     used there by the consumer, the example and the tool, and purged;
#   - each DLL exports its four functions and imports only system DLLs, and
#     the tools report the version of the headers.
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
debian_packages=(libskewmend1 libskewmend-dev skewmend-tools)
installed_debs=""  # set once apt installed the .debs here, for the purge
purge_debs() {
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=120 \
    "${debian_packages[@]}"
}
cleanup() {
  [ -z "$installed_debs" ] || purge_debs >/dev/null 2>&1
  WINEPREFIX="$scratch/wine" wineserver -k >/dev/null 2>&1
  rm -rf "$scratch"
}
trap cleanup EXIT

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
shown() {  # description, command...: a step whose output goes to the log when it passes too
  step "$@"
  [ ${#failures[@]} -gt 0 ] && [ "${failures[${#failures[@]}-1]}" = "$1" ] ||
    sed 's/^/      /' "$log"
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

# No debug information in a static library, and no file in a package
# naming the folder the package was built from (debug information, a
# source file's name, a build-tree run path).
stripped() {  # static library
  local sections
  sections=$(objdump -h "$1" | awk '$2 ~ /^\.debug/ {print $2}' | sort -u)
  [ -z "$sections" ] || { echo "debug sections in $1: $sections"; return 1; }
}
no_build_paths() {  # folder
  local named
  named=$(grep -rlaF "$root" "$1")
  [ -z "$named" ] || { echo "naming $root:"; echo "$named"; return 1; }
}
glibc_floor() {  # ELF files...
  local IFS=,
  cmake -DFILES="$*" -DOBJDUMP=objdump -P "$root/tests/host/check_glibc_floor.cmake"
}
sizes() {  # files...: their sizes, for the log
  local f
  for f in "$@"; do printf '%s %s\n' "$(stat -c %s "$f")" "${f##*/}"; done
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
linux_files=("${cmake_files[@]}" lib/libskewmend.so lib/libskewmend.so.1
             "lib/libskewmend.so.$version" lib/libskewmend.a
             share/doc/skewmend/README.md share/doc/skewmend/LICENSE
             share/doc/skewmend/examples/deskew.c)
step "contents" bash -c "$(declare -f list_archive contents); list_archive '$tarball' '$scratch/list' && contents '$scratch/list' ${linux_files[*]}"
mkdir -p "$scratch/linux"
tar xzf "$tarball" -C "$scratch/linux"
prefix="$scratch/linux/skewmend-$version-linux-x86_64"
pc="$prefix/lib/pkgconfig"
shown "the library on glibc $(sed -n 's/^set(SKEWMEND_GLIBC_FLOOR \(.*\))$/\1/p' "$root/cmake/SkewmendGlibcFloor.cmake") and later (objdump -T)" \
  glibc_floor "$prefix/lib/libskewmend.so.$version"
step "static library without debug information" stripped "$prefix/lib/libskewmend.a"
step "no file names the build folder" no_build_paths "$prefix"
sizes "$prefix/lib/libskewmend.so.$version" "$prefix/lib/libskewmend.a" "$tarball"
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
pc_static=$(PKG_CONFIG_PATH=$pc pkg-config --static --cflags --libs skewmend)
step "consumer through pkg-config --static and cc -static" \
  cc -std=c99 -Wall -Wextra -Werror "$root/tests/consumer/consumer.c" $pc_static \
     -static -o "$scratch/linux-consumer-static-pc"
step "consumer (pkg-config --static) runs without the shared library" bash -c \
  "'$scratch/linux-consumer-static-pc' && ! readelf -d '$scratch/linux-consumer-static-pc' | grep -q NEEDED"
step "example deskew.c through pkg-config" \
  cc -std=c99 -Wall -Wextra -Werror "$prefix/share/doc/skewmend/examples/deskew.c" \
     $pc_flags -lm -Wl,-rpath,"$prefix/lib" -o "$scratch/linux-deskew"
step "example deskew.c runs" "$scratch/linux-deskew" "$scratch/upright.pgm"
if [ -n "${SKEWMEND_FLOOR_ROOT:-}" ]; then
  # Built by the old system's own compiler, run by its own loader.
  floor_check=$(mktemp -d "$SKEWMEND_FLOOR_ROOT/tmp/skewmend.XXXXXX")
  tar xzf "$tarball" -C "$floor_check"
  cp "$root/tests/consumer/consumer.c" "$floor_check/"
  inside=${floor_check#"$SKEWMEND_FLOOR_ROOT"} floor_prefix=${floor_check#"$SKEWMEND_FLOOR_ROOT"}/skewmend-$version-linux-x86_64
  shown "the tarball on $(chroot "$SKEWMEND_FLOOR_ROOT" ldd --version | head -n 1)" \
    chroot "$SKEWMEND_FLOOR_ROOT" /bin/sh -c "cd $inside &&
      cc -std=c99 -Wall -Wextra -Werror consumer.c -I$floor_prefix/include \
         -L$floor_prefix/lib -lskewmend -Wl,-rpath,$floor_prefix/lib -o consumer && ./consumer &&
      cc -std=c99 -Wall -Wextra -Werror $floor_prefix/share/doc/skewmend/examples/deskew.c \
         -I$floor_prefix/include -L$floor_prefix/lib -lskewmend -lm -Wl,-rpath,$floor_prefix/lib \
         -o deskew && ./deskew"
  rm -rf "$floor_check"
fi

echo "== Debian packages (.deb)"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
declare -A deb_files=(
  [libskewmend1]="usr/lib/$multiarch/libskewmend.so.1 usr/lib/$multiarch/libskewmend.so.$version"
  [libskewmend-dev]="usr/include/skewmend.h usr/include/skewmend_version.h
    usr/lib/$multiarch/libskewmend.so usr/lib/$multiarch/libskewmend.a
    usr/lib/$multiarch/pkgconfig/skewmend.pc
    usr/lib/$multiarch/cmake/skewmend/skewmendConfig.cmake
    usr/lib/$multiarch/cmake/skewmend/skewmendConfigVersion.cmake
    usr/lib/$multiarch/cmake/skewmend/skewmendTargets.cmake
    usr/lib/$multiarch/cmake/skewmend/skewmendTargets-relwithdebinfo.cmake
    usr/share/doc/libskewmend-dev/README.md
    usr/share/doc/libskewmend-dev/examples/deskew.c"
  [skewmend-tools]="usr/bin/skewmend usr/share/man/man1/skewmend.1.gz")
debs=()
for package in "${debian_packages[@]}"; do
  deb=$(ls "$dist/${package}_${version}"-*_*.deb 2>/dev/null | head -n 1)
  if [ -z "$deb" ]; then
    step "$package .deb in $dist" false
    continue
  fi
  debs+=("$deb")
  step "$package: contents" bash -c "dpkg-deb -c '$deb' | awk '{print \$6}' | grep -v '/$' | sed 's|^\./||' | sort >'$scratch/deblist' && $(declare -f contents); contents '$scratch/deblist' $(echo ${deb_files[$package]}) usr/share/doc/$package/copyright usr/share/doc/$package/changelog.Debian.gz usr/share/lintian/overrides/$package"
  mkdir -p "$scratch/deb/$package"
  dpkg-deb -x "$deb" "$scratch/deb/$package"
  echo "$package: $(dpkg-deb -f "$deb" Version) $(stat -c %s "$deb") bytes, Depends: $(dpkg-deb -f "$deb" Depends)"
done
if [ ${#debs[@]} -eq ${#debian_packages[@]} ]; then
  deb_lib="$scratch/deb/libskewmend1/usr/lib/$multiarch/libskewmend.so.$version"
  depends() { dpkg-deb -f "$dist/$1_${version}"-*_*.deb Depends; }
  if command -v lintian >/dev/null; then
    # (As root lintian says it should not be: not a finding.)
    shown "lintian: no error, no warning" bash -c \
      "lintian --fail-on error,warning ${debs[*]} 2>&1 | grep -v 'running with root privileges'; exit \${PIPESTATUS[0]}"
  else
    step "lintian (install-deps.sh test installs it)" false
  fi
  step "the library depends on no image library or Cairo, the tool on all" bash -c \
    "$(declare -f depends); version=$version dist='$dist'
     ! depends libskewmend1 | grep -E 'cairo|fontconfig|png|tiff|jpeg' &&
     depends skewmend-tools | grep -q libskewmend1 &&
     for lib in libcairo2 libfontconfig1 libpng16 libtiff libjpeg; do
       depends skewmend-tools | grep -q \$lib || { echo \"no \$lib\"; exit 1; }
     done"
  shown "the packaged library on the glibc floor (objdump -T)" glibc_floor "$deb_lib"
  step "static library without debug information" \
    stripped "$scratch/deb/libskewmend-dev/usr/lib/$multiarch/libskewmend.a"
  step "no file names the build folder" no_build_paths "$scratch/deb"
fi

# Installed into this system as a user installs them: apt resolves the
# dependencies, the trigger runs ldconfig, and programs find the library,
# its headers, skewmend.pc and the CMake package in the system's own places.
# On a throwaway CI machine only (or when asked): it changes /usr.
if [ ${#debs[@]} -eq ${#debian_packages[@]} ] &&
   { [ "${CI:-}" = true ] || [ "${SKEWMEND_INSTALL_DEBS:-}" = 1 ]; }; then
  echo "== Debian packages installed with apt"
  if [ "$(id -u)" -ne 0 ]; then
    step "apt install ./*.deb (needs root)" false
  elif dpkg-query -W "${debian_packages[@]}" 2>/dev/null | awk '$2 != ""' | grep -q .; then
    step "apt install ./*.deb: none of ${debian_packages[*]} installed before" false
  else
    installed_debs=yes
    step "apt install ./*.deb" env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=120 "${debs[@]}"
    # (/lib is /usr/lib on a merged-/usr system.)
    step "ldconfig knows libskewmend.so.1 (the trigger ran)" bash -c \
      "ldconfig -p | grep -Eq 'libskewmend.so.1 .*=> (/usr)?/lib/$multiarch/libskewmend.so.1\$'"
    step "consumer through the system's pkg-config" bash -c \
      "cc -std=c99 -Wall -Wextra -Werror '$root/tests/consumer/consumer.c' \$(pkg-config --cflags --libs skewmend) -o '$scratch/sys-consumer' &&
       '$scratch/sys-consumer' && ldd '$scratch/sys-consumer' | grep -Eq '=> (/usr)?/lib/$multiarch/libskewmend.so.1 '"
    step "consumer through find_package, shared and static" bash -c \
      "cmake -S '$root/tests/consumer' -B '$scratch/sys-cmake' && cmake --build '$scratch/sys-cmake' &&
       '$scratch/sys-cmake/consumer' && '$scratch/sys-cmake/consumer_static'"
    step "example deskew.c from /usr/share/doc" bash -c \
      "cc -std=c99 -Wall -Wextra -Werror /usr/share/doc/libskewmend-dev/examples/deskew.c \$(pkg-config --cflags --libs skewmend) -lm -o '$scratch/sys-deskew' &&
       '$scratch/sys-deskew'"
    step "skewmend --version" same "$(/usr/bin/skewmend --version 2>&1)" "skewmend $version"
    step "the tool deskews its own test page (PNG)" bash -c \
      "options=\$(/usr/bin/skewmend testpage '$scratch/sys-page.png') &&
       /usr/bin/skewmend deskew '$scratch/sys-page.png' '$scratch/sys-upright.png' \$options &&
       [ \"\$(head -c 4 '$scratch/sys-upright.png' | tail -c 3)\" = PNG ]"
    step "man skewmend" bash -c "man -w skewmend | grep -q /usr/share/man/man1/skewmend.1.gz"
    step "apt purge leaves nothing behind" bash -c \
      "$(declare -f purge_debs); debian_packages=(${debian_packages[*]}); purge_debs &&
       ! dpkg-query -W -f='\${Status}\n' \${debian_packages[*]} 2>/dev/null | grep -q 'ok installed' &&
       ! ls /usr/lib/$multiarch/libskewmend* /usr/include/skewmend*.h /usr/bin/skewmend 2>/dev/null"
    installed_debs=""
  fi
else
  echo "== Debian packages not installed into this system (CI=true or SKEWMEND_INSTALL_DEBS=1 does, as root)"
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
  step "static library without debug information" stripped "$prefix/lib/libskewmend.a"
  step "no file names the build folder" no_build_paths "$prefix"
  sizes "$prefix/bin/skewmend.dll" "$prefix/lib/libskewmend.a" "$zip"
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
  pc_static=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --static --cflags --libs skewmend)
  step "consumer through pkg-config --static and MinGW's gcc -static" \
    $triple-gcc -std=c99 -Wall -Wextra -Werror "$root/tests/consumer/consumer.c" \
      $pc_static -static -o "$out/consumer-static-pc.exe"
  step "consumer (pkg-config --static) runs without skewmend.dll" bash -c \
    "! $triple-objdump -p '$out/consumer-static-pc.exe' | grep -qi 'DLL Name: skewmend' &&
     mkdir -p '$out/alone' && cp '$out/consumer-static-pc.exe' '$out/alone/' &&
     cd '$out/alone' && wine ./consumer-static-pc.exe"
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
