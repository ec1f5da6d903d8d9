#!/usr/bin/env bash
# Deskews a sample scan from a fresh checkout: installs what the build needs
# (Debian packages, with apt-get), builds the skewmend tool, makes a tilted
# sample page with it, finds the page in it and puts it upright.  Prints the
# upright page's path last.
#
#   tools/demo.sh                         # writes build-demo/demo/*.png
#   SKEWMEND_DEMO_DIR=/tmp/out tools/demo.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${SKEWMEND_DEMO_BUILD:-$root/build-demo}"
out="${SKEWMEND_DEMO_DIR:-$build/demo}"

# What the build needs, installed only when missing.
packages=(build-essential cmake libpng-dev libtiff-dev libjpeg62-turbo-dev libcli11-dev)
if command -v dpkg-query >/dev/null; then
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null |
      grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing ${missing[*]} ..." >&2
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
      --no-install-recommends "${missing[@]}" >&2
  fi
fi

echo "Building the skewmend tool in $build ..." >&2
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
         -DSKEWMEND_TESTS=OFF &&
       cmake --build "$build" --target skewmend_cli -j "$(nproc)"; } \
     >"$log" 2>&1; then
  cat "$log" >&2
  echo "The build failed." >&2
  exit 1
fi
tool="$build/skewmend"

mkdir -p "$out"
tilted="$out/sample-tilted.png"
upright="$out/sample-upright.png"
# A second run of the demo replaces its own files (--overwrite).
"$tool" testpage "$tilted" --depth 24 --angle -3 --dpi 100 --overwrite >/dev/null
# The page finder measures the page's corners and slant in the scan, as it
# would on any scan, and deskew --auto puts the page upright with them.
found="$("$tool" find "$tilted" --json)"
"$tool" deskew "$tilted" "$upright" --auto --overwrite
echo "Sample scan, tilted: $tilted" >&2
echo "Page found: $found" >&2
echo "Deskewed with: $tool deskew $tilted $upright --auto" >&2
echo "$upright"
