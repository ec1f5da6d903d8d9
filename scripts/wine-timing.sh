#!/usr/bin/env bash
# Times each kernel's A4 rotation by 2.5, 45 and 90 degrees through the
# 32-bit DLL under Wine and through the native shared library, on one core,
# and prints the medians with their ratio, and the cost of a call that draws
# nothing.  A report, not a test: nothing here fails on a slow result.
#   bash scripts/wine-timing.sh [rounds]
# Each round runs both programs once (15 timed calls per kernel and angle
# each); the table shows the median over the rounds (default 3).
# SKEWMEND_BENCH_CPU picks the core (default: the last one);
# SKEWMEND_PLAIN_KERNELS=1 times the plain kernels on both sides.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-3}
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -gt 6 ] && jobs=6
cpu=${SKEWMEND_BENCH_CPU:-$(( $(nproc 2>/dev/null || echo 1) - 1 ))}

bash "$root/scripts/install-deps.sh" test

scratch=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-timing.XXXXXX")
mkdir -p "$scratch/tmp" "$scratch/config" "$scratch/wine"
export TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config"
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$scratch"' EXIT

build() {  # directory, cmake arguments...
  mkdir -p "$(dirname "$1")"
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DSKEWMEND_BENCH=ON \
        -DSKEWMEND_TESTS=OFF -DSKEWMEND_TOOLS=OFF "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" --target skewmend_timing >"$dir.build.log" 2>&1 ||
    { tail -n 40 "$dir.build.log"; exit 1; }
}
build "$root/build/timing-linux"
build "$root/build/timing-linux-sse2" -DSKEWMEND_AVX2=OFF
build "$root/build/timing-windows" \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
native="$root/build/timing-linux/bench/skewmend_timing"
native_sse2="$root/build/timing-linux-sse2/bench/skewmend_timing"
dll_program=$(find "$root/build/timing-windows" -name skewmend_timing.exe | head -n 1)

wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1

for ((i = 1; i <= rounds; ++i)); do
  taskset -c "$cpu" "$native" >"$scratch/native.$i"
  taskset -c "$cpu" "$native_sse2" >"$scratch/sse2.$i"
  (cd "$(dirname "$dll_program")" &&
     taskset -c "$cpu" wine "$dll_program" </dev/null | tr -d '\r') >"$scratch/wine.$i"
done

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores; run on core $cpu"
echo "A4 at 300 dpi; medians in ms over $rounds rounds of 15 calls${SKEWMEND_PLAIN_KERNELS:+ (plain kernels: SKEWMEND_PLAIN_KERNELS=$SKEWMEND_PLAIN_KERNELS)}"
echo
echo "| kernel | angle | native 64-bit ms | same, no AVX2 ms | 32-bit DLL under Wine ms | Wine / native | Wine / no AVX2 |"
echo "|---|---:|---:|---:|---:|---:|---:|"
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
medians() {  # row name: the native, the no-AVX2 and the Wine median
  for side in native sse2 wine; do
    cat "$scratch"/$side.* | awk -v k="$1" '$1 == k { print $2 }' | median
  done
}
for row in $(cut -d' ' -f1 "$scratch/native.1" | grep -v '^empty-call$'); do
  read -r n s w < <(medians "$row" | paste -sd' ')
  awk -v k="${row%@*}" -v a="${row#*@}" -v n="$n" -v s="$s" -v w="$w" \
    'BEGIN { printf "| %s | %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", k, a, n, s, w, w / n, w / s }'
done
read -r n s w < <(medians empty-call | paste -sd' ')
echo
awk -v n="$n" -v w="$w" 'BEGIN { printf "A call that draws nothing (1 x 1 page): native %.2f us, Wine %.2f us\n", 1000 * n, 1000 * w }'
