#!/usr/bin/env bash
# Times whole commands on 100 A4 pages at 300 dpi of each kind a scanner
# writes: noisy grey PNG, colour JPEG and bilevel Group 4 TIFF, each tilted
# by 2.3 degrees.  Beside `skewmend deskew --auto` it runs the same tool
# built from a baseline commit, ImageMagick's `convert -deskew 40%` and
# unpaper (its defaults: deskew with its filters), every command on all
# cores (the peers one process a page, as many at once as there are cores,
# each on one thread), in one hyperfine run per format so that the machine's
# drift falls on all alike.  Prints wall time, pages per second, the ratio
# to this tree's tool and the outputs' total size, and keeps everything in
# build/tool-bench/results.txt.  skewmend flushes each output to disk
# before it counts it done; the peers leave theirs to the page cache, so
# where the disk is slower than the work the wall times say so and the CPU
# times say the rest.  About half an hour (unpaper takes seconds a page).
#   bash scripts/tool-bench.sh [RUNS]     (RUNS per command, default 3)
# SKEWMEND_BASELINE names the baseline commit (default HEAD~1).
# unpaper reads no JPEG of YCbCr: it gets the colour pages as PPM, made
# beforehand and not timed; it writes PNM only.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
baseline=${SKEWMEND_BASELINE:-HEAD~1}
cores=$(nproc 2>/dev/null || echo 1)
jobs=$cores
[ "$jobs" -gt 6 ] && jobs=6

bash "$root/scripts/install-deps.sh" bench

scratch=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-tool-bench.XXXXXX")
cleanup() {
  git -C "$root" worktree remove --force "$scratch/baseline-src" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch/tmp" "$scratch/config"
export TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config"

dir="$root/build/tool-bench"
mkdir -p "$dir"
build_tool() {  # SOURCE BUILD
  cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSKEWMEND_TESTS=OFF \
        >"$2.configure.log" 2>&1 || { cat "$2.configure.log"; exit 1; }
  cmake --build "$2" -j "$jobs" --target skewmend_cli >"$2.build.log" 2>&1 ||
    { tail -n 40 "$2.build.log"; exit 1; }
}
build_tool "$root" "$dir/current"
git -C "$root" worktree add --detach "$scratch/baseline-src" "$baseline" >/dev/null 2>&1 ||
  { echo "cannot check out the baseline $baseline"; exit 1; }
base_commit=$(git -C "$scratch/baseline-src" log -1 --format='%h %s' | cut -c1-72)
build_tool "$scratch/baseline-src" "$dir/baseline"
tool="$dir/current/skewmend"
base_tool="$dir/baseline/skewmend"

cd "$scratch"
# The pages: drawn by the tool, the grey one given a scanner's noise.
page=(--size 2480x3508 --dpi 300 --angle 2.3)
"$tool" testpage grey-clean.png "${page[@]}" --depth 8 >/dev/null
convert grey-clean.png -attenuate 0.25 +noise Gaussian -colorspace Gray \
        -depth 8 -density 300 -units PixelsPerInch grey.png
"$tool" testpage colour.jpg "${page[@]}" --depth 24 >/dev/null
"$tool" testpage bilevel.tif "${page[@]}" --depth 1 >/dev/null
convert colour.jpg colour.ppm
for kind in grey.png colour.jpg bilevel.tif colour.ppm; do
  mkdir -p "in-${kind##*.}"
  for i in $(seq -w 1 100); do cp "$kind" "in-${kind##*.}/p$i.${kind##*.}"; done
done

# One page for each peer, its output in the folder the first word names.
cat >magick.sh <<'EOF'
exec env MAGICK_THREAD_LIMIT=1 convert "$2" -deskew 40% "$1/${2##*/}"
EOF
cat >unpaper.sh <<'EOF'
name=${2##*/}
exec unpaper --overwrite -q "$2" "$1/${name%.*}.pnm"
EOF

{
  echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $cores cores," \
       "$(awk '/^MemTotal:/ {printf "%.0f", $2 / 1048576}' /proc/meminfo) GiB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "Baseline: $base_commit"
  echo "ImageMagick: $(convert -version | sed -n '1s/^Version: //p' | cut -d' ' -f1-2); unpaper $(unpaper --version)"
  for format in png jpg tif; do
    peer_in=in-$format
    [ "$format" = jpg ] && peer_in=in-ppm
    ls in-$format/* >list-$format
    ls $peer_in/* >peer-list-$format
    rm -rf out-*; mkdir -p out-skewmend out-baseline out-magick out-unpaper
    hyperfine -N -w 1 -r "$runs" --export-csv "$format.csv" \
      -n skewmend "$tool deskew --auto $(echo in-$format/*) --output-dir out-skewmend -f" \
      -n baseline "$base_tool deskew --auto $(echo in-$format/*) --output-dir out-baseline -f" \
      -n magick "xargs -a list-$format -P $cores -n 1 bash magick.sh out-magick" \
      -n unpaper "xargs -a peer-list-$format -P $cores -n 1 bash unpaper.sh out-unpaper" \
      >/dev/null
    input=$(du -sb in-$format | cut -f1)
    echo
    echo "$format: 100 pages, $((input / 100 / 1024)) KiB each | wall (median of $runs) | pages/s | time / skewmend's | CPU (user + system, mean) | output"
    skewmend_wall=$(awk -F, '$1 == "skewmend" {print $4}' "$format.csv")
    for name in skewmend baseline magick unpaper; do
      read -r wall cpu < <(awk -F, -v n="$name" '$1 == n {print $4, $5 + $6}' "$format.csv")
      size=$(du -sb "out-$name" | cut -f1)
      awk -v n="$name" -v w="$wall" -v c="$cpu" -v s="$skewmend_wall" -v b="$size" -v i="$input" 'BEGIN {
        printf "  %-9s %7.2f s %7.1f %7.1f x %8.1f s   %6.1f MiB (%.2f x the input)\n",
               n, w, 100 / w, w / s, c, b / 1048576, b / i }'
    done
  done
} | tee "$dir/results.txt"
