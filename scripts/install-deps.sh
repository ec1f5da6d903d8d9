#!/usr/bin/env bash
# Installs the Debian packages the project needs that are missing.
#   install-deps.sh build   the compilers and CMake for Linux and both Windows
#                           widths
#   install-deps.sh package the above and what the release packages are made
#                           with: llvm-dlltool (the .lib for Microsoft's
#                           linker) and dpkg-dev (the .debs)
#   install-deps.sh test    all of the above, GoogleTest, Wine, Pillow, clang,
#                           libFuzzer and lld (a stand-in for Microsoft's
#                           linker), and what the Python module and its
#                           tests need (pybind11, NumPy, pytest, Dask, and
#                           the venv, setuptools and wheel that pip builds
#                           the package with, mypy for its types),
#                           valgrind, prlimit and lintian (the .debs)
#   install-deps.sh bench   the build packages, Google Benchmark and the
#                           benchmark's peers, OpenCV and Leptonica (large:
#                           the test run builds the benchmark without them),
#                           hyperfine for the batch timings, and the
#                           tool's peers, ImageMagick and unpaper
set -euo pipefail

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

packages=(cmake make g++ pkg-config libpng-dev libdeflate-dev libtiff-dev libjpeg62-turbo-dev
          libturbojpeg0-dev
          g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix)
# The skewmend tool's command line and JSON, and Cairo with a font for its
# overlay pictures.
packages+=(libcli11-dev nlohmann-json3-dev libcairo2-dev fonts-dejavu-core)
if [ "${1:-build}" = package ] || [ "${1:-build}" = test ]; then
  packages+=(llvm dpkg-dev)
fi
if [ "${1:-build}" = test ] || [ "${1:-build}" = bench ]; then
  # More faces and scripts for the orientation tests and benchmark: the URW
  # base 35 (a Courier-like typewriter face among them) and Droid Sans
  # Fallback (Japanese); where they are missing, their pages are left out.
  packages+=(fonts-urw-base35 fonts-droid-fallback)
fi
if [ "${1:-build}" = test ]; then
  packages+=(googletest libgtest-dev libgmock-dev libbenchmark-dev python3 python3-pil
             wine wine32:i386 wine64
             clang-format git clang libclang-rt-14-dev lld
             python3-dev pybind11-dev python3-pybind11 python3-numpy python3-pytest
             python3-venv python3-setuptools python3-wheel python3-mypy
             python3-dask python3-distributed chromium-headless-shell
             valgrind util-linux libjpeg-turbo-progs lintian)
fi
if [ "${1:-build}" = bench ]; then
  packages+=(libbenchmark-dev libopencv-dev libleptonica-dev hyperfine
             imagemagick unpaper)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "== installing: ${missing[*]}"
if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
   ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq \
  --no-install-recommends "${missing[@]}"
