#!/usr/bin/env bash
# Runs every test of the project on a Debian machine, installing what it
# needs first: the format check, the Linux build (with the tool under an
# address-space limit and under valgrind's memcheck), the Linux build again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the library's suite
# under ThreadSanitizer, the 32-bit and 64-bit Windows DLLs' tests under
# Wine, the release packages (made and tried out), and a bounded fixed-seed
# run of every fuzz target.  Exits non-zero when anything fails.  The Linux
# build includes the Python module and its tests.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${SKEWMEND_JOBS:-$(nproc 2>/dev/null || echo 2)}  # SKEWMEND_JOBS on a shared machine

scratch=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-ci.XXXXXX")
mkdir -p "$scratch/tmp" "$scratch/config" "$scratch/wine"
trap 'WINEPREFIX="$scratch/wine" wineserver -k >/dev/null 2>&1; rm -rf "$scratch"' EXIT

build_root="$root/build/ci"
failures=()
# Each stage's wall time and the CPU time of the programs it waited for.
stage_names=() stage_walls=() stage_cpus=()
children_cpu() {  # user + system seconds of the finished child processes
  times >"$scratch/times"  # no subshell: its children would be its own
  tail -n 1 "$scratch/times" |
    awk '{ t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print t }'
}
stage() {  # name: ends the stage running, if any, and starts this one
  local now cpu
  now=$EPOCHREALTIME cpu=$(children_cpu)
  if [ -n "${stage_name:-}" ]; then
    stage_names+=("$stage_name")
    stage_walls+=("$(awk -v a="$stage_wall0" -v b="$now" 'BEGIN { printf "%.0f", b - a }')")
    stage_cpus+=("$(awk -v a="$stage_cpu0" -v b="$cpu" 'BEGIN { printf "%.0f", b - a }')")
  fi
  stage_name=${1:-} stage_wall0=$now stage_cpu0=$cpu
}

run_wall0=$EPOCHREALTIME
stage deps
bash "$root/scripts/install-deps.sh" test || { echo "FAILED: installing packages"; exit 1; }

# Fresh folders for everything the tests write: the user's own settings,
# temporary folder and Wine prefix are never touched.
export TMPDIR="$scratch/tmp" XDG_CONFIG_HOME="$scratch/config"
export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# A 64-bit prefix runs the 32-bit and the 64-bit test programs.
export WINEARCH=win64

skips=()         # "suite count"
skip_reasons=()  # what the skipped tests said, once each

run_suite() {  # name, cmake arguments...
  local name=$1; shift
  local dir="$build_root/$name"
  echo "== $name: configure and build"
  stage "$name build"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; failures+=("$name (configure)"); return
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    tail -n 60 "$dir.build.log"; failures+=("$name (build)"); return
  fi
  if grep -E "warning:" "$dir.build.log"; then failures+=("$name (warnings)"); fi
  echo "== $name: tests"
  stage "$name tests"
  if ! (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600) | tee "$dir.ctest.log"; then
    failures+=("$name (tests)")
  fi
  local skipped
  skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$dir.ctest.log")
  if [ "$skipped" -gt 0 ]; then
    skips+=("$name $skipped")
    # GoogleTest prints the reason on the line after "Skipped".
    while IFS= read -r reason; do
      [[ " ${skip_reasons[*]} " == *" $reason "* ]] || skip_reasons+=("$reason")
    done < <(grep -A1 ': Skipped$' "$dir/Testing/Temporary/LastTest.log" |
             grep -vE ': Skipped$|^--$' | sort -u)
  fi
}

mkdir -p "$build_root"

stage format
echo "== format: clang-format over the sources"
if command -v clang-format >/dev/null; then
  (cd "$root" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror) ||
    failures+=("format")
else
  echo "clang-format not found"; failures+=("format (no clang-format)")
fi

# The benchmarks are built, not run; the Python module is built and tested.
for program in valgrind prlimit; do
  command -v $program >/dev/null || failures+=("no $program for the linux suite")
done
run_suite linux -DSKEWMEND_BENCH=ON -DSKEWMEND_PYTHON=ON

# The batch report opened in a real browser (headless Chromium) with the
# tool just built; its screenshot stays in build/ci/report.png.
stage report
echo "== report: the batch report in a browser"
if [ -x "$build_root/linux/skewmend" ]; then
  python3 "$root/tests/report/browser_test.py" "$build_root/linux/skewmend" \
      "$build_root/report.png" || failures+=("report (browser)")
else
  echo "no tool built"; failures+=("report (no tool)")
fi

LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  run_suite linux-asan -DSKEWMEND_SANITIZE=address,undefined
# The library's own suite, its threaded tests among it; the tool is left
# out, as its threads run whole images apart.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite linux-tsan -DSKEWMEND_SANITIZE=thread -DSKEWMEND_TOOLS=OFF

# One Wine server for the whole run, or every test program pays its start.
stage "wine start"
wineserver -p </dev/null >/dev/null 2>&1
wineboot -i </dev/null >/dev/null 2>&1
run_suite windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake"
run_suite windows64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"

# The release packages from fresh build folders, then tried out as their
# users meet them: contents, checksums, the consumer and the example built
# against each unpacked package and run (the Windows ones under Wine).
stage package
echo "== package: scripts/package.sh"
if SKEWMEND_JOBS=$jobs bash "$root/scripts/package.sh" >"$build_root/package.log" 2>&1; then
  echo "== package: scripts/check-package.sh"
  bash "$root/scripts/check-package.sh" "$root/dist" || failures+=("package (check)")
else
  tail -n 60 "$build_root/package.log"; failures+=("package (build)")
fi

# Every fuzz target from its seeds with a fixed seed and a time budget
# each; a finding fails the run and leaves its input under artifacts/, to be
# kept in tests/fuzz/regressions/TARGET once fixed.
fuzz_seconds=${SKEWMEND_FUZZ_SECONDS:-20}
fuzz_targets=(fuzz_fnskewmend fuzz_fnskewmend2 fuzz_fngetpapersize
              fuzz_read_bmp fuzz_read_png fuzz_read_tiff fuzz_read_jpeg
              fuzz_trace_log)
stage "fuzz build"
echo "== fuzz: build"
fuzz="$build_root/fuzz"
if cmake -S "$root" -B "$fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSKEWMEND_FUZZ=ON -DSKEWMEND_TESTS=OFF >"$fuzz.configure.log" 2>&1 &&
   cmake --build "$fuzz" -j "$jobs" --target "${fuzz_targets[@]}" >"$fuzz.build.log" 2>&1; then
  stage "fuzz runs"
  rm -rf "$fuzz/runs" && mkdir -p "$fuzz/runs/artifacts"
  for target in "${fuzz_targets[@]}"; do
    corpus="$fuzz/runs/$target"
    mkdir -p "$corpus"
    cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
    regressions=()
    [ -d "$root/tests/fuzz/regressions/$target" ] &&
      regressions=("$root/tests/fuzz/regressions/$target")
    echo "== fuzz: $target, ${fuzz_seconds} s"
    # Standard output closed: replay prints what it reproduced.
    if ! "$fuzz/tests/fuzz/$target" -seed=1 -max_total_time="$fuzz_seconds" \
         -max_len=8192 -timeout=20 -rss_limit_mb=2560 -close_fd_mask=1 \
         -artifact_prefix="$fuzz/runs/artifacts/$target-" "$corpus" \
         "${regressions[@]}" >"$fuzz/runs/$target.log" 2>&1; then
      tail -n 40 "$fuzz/runs/$target.log"; failures+=("fuzz $target")
    else
      tail -n 1 "$fuzz/runs/$target.log"
    fi
  done
else
  cat "$fuzz.configure.log"; tail -n 40 "$fuzz.build.log"; failures+=("fuzz (build)")
fi

stage
echo "== time per stage: wall, and CPU (user + system) of its programs"
for i in "${!stage_names[@]}"; do
  printf '%-18s %6s s wall %7s s CPU\n' "${stage_names[$i]}" "${stage_walls[$i]}" "${stage_cpus[$i]}"
done
printf '%-18s %6s s wall %7s s CPU\n' total \
  "$(awk -v a="$run_wall0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }')" \
  "$(children_cpu | awk '{ printf "%.0f", $1 }')"

skipped="no test skipped"
if [ ${#skips[@]} -ne 0 ]; then
  skipped="tests skipped: $(printf '%s, ' "${skips[@]}" | sed 's/, $//')"
  skipped+=" ($(printf '%s; ' "${skip_reasons[@]}" | sed 's/; $//'))"
fi
if [ ${#failures[@]} -ne 0 ]; then
  echo "FAILED: ${failures[*]}; $skipped"
  exit 1
fi
echo "All test suites passed: format, linux, report (browser), linux-asan, linux-tsan, windows and windows64 (Wine), package, fuzz; $skipped."
