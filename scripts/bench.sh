#!/usr/bin/env bash
# Builds the benchmark and runs it on one core: every kernel through the
# exports beside OpenCV, Leptonica and the memcpy floor, five repetitions of
# each row interleaved at random with the others' (so a burst of load on a
# shared machine does not fall on one row alone), then a summary of the
# medians with their ratios and the kernels' targets.  The output is kept in
# build/bench/results.txt.  A run at 300 dpi takes about four minutes;
# --dpi=300,600 adds the 600 dpi pages: 1.4 GB, and tens of minutes more at
# five repetitions (--benchmark_repetitions=3 --benchmark_min_time=0.05 for
# a quick look, about four).
#   bash scripts/bench.sh [--dpi=300,600] [Google Benchmark flags]
# SKEWMEND_BENCH_CPU picks the core (default: the last one).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
cpu=${SKEWMEND_BENCH_CPU:-$(( $(nproc 2>/dev/null || echo 1) - 1 ))}

bash "$root/scripts/install-deps.sh" bench

# The library reads its settings: a fresh, empty key and temporary folder.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/tmp" "$scratch/config"
export TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config"

dir="$root/build/bench"
mkdir -p "$root/build"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSKEWMEND_BENCH=ON \
      -DSKEWMEND_TESTS=OFF -DSKEWMEND_TOOLS=OFF >"$dir.configure.log" 2>&1 ||
  { cat "$dir.configure.log"; exit 1; }
grep -E "Benchmark peer" "$dir.configure.log" || true
cmake --build "$dir" -j "$jobs" --target skewmend_bench >"$dir.build.log" 2>&1 ||
  { tail -n 40 "$dir.build.log"; exit 1; }

{
  echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; run on core $cpu"
  taskset -c "$cpu" "$dir/bench/skewmend_bench" --benchmark_repetitions=5 \
    --benchmark_min_time=0.2 --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true "$@"
} 2>&1 | tee "$dir/results.txt"
