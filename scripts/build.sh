#!/usr/bin/env bash
# Builds the Linux shared library and the 32-bit and 64-bit Windows DLLs,
# installing the compilers first where they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build/linux" -DSKEWMEND_TESTS=OFF >/dev/null
cmake --build "$root/build/linux" -j "$jobs"
cmake -S "$root" -B "$root/build/windows" -DSKEWMEND_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" >/dev/null
cmake --build "$root/build/windows" -j "$jobs"
cmake -S "$root" -B "$root/build/windows64" -DSKEWMEND_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$root/build/windows64" -j "$jobs"
echo "Built $root/build/linux/libskewmend.so, $root/build/windows/skewmend.dll (32-bit)"
echo "and $root/build/windows64/skewmend.dll (64-bit)"
