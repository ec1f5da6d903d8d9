#!/usr/bin/env bash
# Times the skewmend tool deskewing a folder of 100 A4 pages at 300 dpi (grey
# PNG and colour JPEG, the corners given) on 1, 2, 4, 8 ... threads up to all
# cores, each command as a whole process; then the same JPEG batch split over
# as many separate processes of one thread each, and what the machine itself
# gives at those thread counts (bench/memory_bench.cpp: a block copy of
# memory and a loop that touches none).  Prints one table per format and
# keeps everything in build/batch-bench/results.txt.  About three minutes.
#   bash scripts/batch-bench.sh [RUNS]     (RUNS per command, default 5)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
cores=$(nproc 2>/dev/null || echo 1)
jobs=$cores
[ "$jobs" -gt 6 ] && jobs=6

bash "$root/scripts/install-deps.sh" bench

scratch=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-batch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp" "$scratch/config"
export TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config"

dir="$root/build/batch-bench"
mkdir -p "$root/build"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DSKEWMEND_BENCH=ON -DSKEWMEND_TESTS=OFF >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" -j "$jobs" --target skewmend_cli skewmend_memory_bench \
  >"$dir.build.log" 2>&1 || { tail -n 40 "$dir.build.log"; exit 1; }
tool="$dir/skewmend"

threads=()
for ((t = 1; t < cores; t *= 2)); do threads+=("$t"); done
threads+=("$cores")
list=$(IFS=,; echo "${threads[*]}")

cd "$scratch"
page=(--corners 332,147,148,3651,2808,277,2625,3780 --slant 9986,523)
"$tool" testpage page.png --size 2480x3508 --dpi 300 >/dev/null
"$tool" testpage page.jpg --size 2480x3508 --dpi 300 --depth 24 >/dev/null
mkdir png jpg
for i in $(seq -w 1 100); do cp page.png "png/p$i.png"; cp page.jpg "jpg/p$i.jpg"; done

{
  echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $cores cores," \
       "$(awk '/^MemTotal:/ {printf "%.0f", $2 / 1048576}' /proc/meminfo) GiB; load average $(cut -d' ' -f1-3 /proc/loadavg)"
  for format in png jpg; do
    files=$(echo "$format"/*)
    hyperfine -N -w 1 -r "$runs" -L j "$list" --export-csv "$format.csv" \
      "$tool deskew $files --output-dir out -f ${page[*]} -j {j}" >/dev/null
    echo
    echo "$format: 100 pages | -j | wall (mean of $runs) | pages/s | speed-up | one run's summary"
    # The command holds commas: the figures are counted from the line's end.
    one=$(awk -F, 'NR == 2 {print $(NF - 7)}' "$format.csv")
    for t in "${threads[@]}"; do
      wall=$(awk -F, -v t="$t" 'NR > 1 && $NF == t {print $(NF - 7)}' "$format.csv")
      summary=$("$tool" deskew $files --output-dir out -f "${page[@]}" -j "$t" 2>&1 |
                sed -n 's/.*done (100 pages) in //p')
      awk -v t="$t" -v w="$wall" -v o="$one" -v s="$summary" 'BEGIN {
        printf "  -j %-3d %6.2f s %7.1f %6.1f x  %s\n", t, w, 100 / w, o / w, s }'
    done
  done
  # The same JPEG batch over separate processes, one thread each: no heap,
  # lock or queue shared, so what slows them is the machine's.
  ls jpg/* >list
  share=$(( (100 + cores - 1) / cores ))
  hyperfine -w 1 -r "$runs" --export-csv processes.csv \
    "xargs -P $cores -n $share $tool deskew --output-dir out -f ${page[*]} -j 1 <list" >/dev/null
  awk -F, -v n="$cores" 'NR == 2 { printf "\njpg: %d processes of one thread: %.2f s, %.1f pages/s\n", n, $(NF - 6), 100 / $(NF - 6) }' processes.csv
  echo
  "$dir/bench/skewmend_memory_bench" --benchmark_counters_tabular=true 2>&1 |
    grep -E "^(Benchmark|BlockCopy|RegistersOnly)"
} | tee "$dir/results.txt"
