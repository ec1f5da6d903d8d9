#!/usr/bin/env bash
# Builds the Linux shared library and the 32-bit Windows DLL, installing the
# compilers first where they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)

bash "$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build/linux" -DSKEWMEND_TESTS=OFF >/dev/null
cmake --build "$root/build/linux" -j "$jobs"
cmake -S "$root" -B "$root/build/windows" -DSKEWMEND_TESTS=OFF \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" >/dev/null
cmake --build "$root/build/windows" -j "$jobs"
echo "Built $root/build/linux/libskewmend.so and $root/build/windows/skewmend.dll"
