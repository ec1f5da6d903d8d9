#!/usr/bin/env bash
# Runs every test of the project on a Debian machine, installing what it
# needs first: the format check, the Linux build (with the tool under an
# address-space limit and under valgrind's memcheck), the Linux build again
# under AddressSanitizer and UndefinedBehaviorSanitizer, the library's suite
# and the tool's threaded batches under ThreadSanitizer, the 32-bit and
# 64-bit Windows DLLs' tests under Wine, the release packages (packed from
# the Linux and Windows builds and tried out), and a bounded fixed-seed run
# of every fuzz target.  Exits non-zero when anything fails.  The Linux
# build includes the Python module and its tests.  Ends with each stage's
# wall and CPU time.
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
children_cpu() {  # sets cpu: user + system seconds of the finished child processes
  # In this shell, not a subshell: a subshell's children are its own.
  local file="$scratch/times.$BASHPID"
  times >"$file"
  cpu=$(awk 'END { t = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print t }' "$file")
}
stage() {  # name: ends the stage running, if any, and starts this one
  local now=$EPOCHREALTIME cpu
  children_cpu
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

built=()         # the suites that built
skips=()         # "suite count"
skip_reasons=()  # what the skipped tests said, once each

build_suite() {  # name, cmake arguments...: fails when it does not build
  local name=$1; shift
  local dir="$build_root/$name"
  echo "== $name: configure and build"
  stage "$name build"
  if ! cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1; then
    cat "$dir.configure.log"; failures+=("$name (configure)"); return 1
  fi
  if ! cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1; then
    tail -n 60 "$dir.build.log"; failures+=("$name (build)"); return 1
  fi
  if grep -E "warning:" "$dir.build.log"; then failures+=("$name (warnings)"); fi
  built+=("$name")
}

test_suite() {  # name [quiet]: ctest, its output in NAME.ctest.log, its status in NAME.ctest.status
  # $ctest_exclude: a regular expression of tests the suite leaves out.
  local dir="$build_root/$1" status exclude=()
  [ -n "${ctest_exclude:-}" ] && exclude=(-E "$ctest_exclude")
  if [ "${2:-}" = quiet ]; then
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "${exclude[@]}") >"$dir.ctest.log" 2>&1
  else
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 600 "${exclude[@]}") | tee "$dir.ctest.log"
  fi
  status=$?
  echo "$status" >"$dir.ctest.status"
  return "$status"
}

tests_done() {  # name: the failures and skips of its finished tests
  local name=$1 dir="$build_root/$1" skipped
  [ "$(cat "$dir.ctest.status" 2>/dev/null)" = 0 ] || failures+=("$name (tests)")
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

run_suite() {  # name, cmake arguments...
  build_suite "$@" || return
  echo "== $1: tests"
  stage "$1 tests"
  test_suite "$1"
  tests_done "$1"
}

# A suite whose tests keep one core busy for minutes (one Wine process at a
# time) runs them behind the next build, so the other cores stay at work.
behind=""  # name of the suite whose tests run behind
tests_behind() {  # name: starts its tests in the background
  behind=$1
  echo "== $1: tests, behind what follows (their output once done)"
  (
    start=$EPOCHREALTIME
    test_suite "$1" quiet
    children_cpu
    echo "$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.0f", b - a }') $cpu" \
      >"$build_root/$1.ctest.time"
  ) &
  behind_pid=$!
}
tests_behind_done() {  # waits for the tests behind, prints and counts them
  [ -n "$behind" ] || return 0
  wait "$behind_pid"
  local wall cpu_behind
  read -r wall cpu_behind <"$build_root/$behind.ctest.time" || wall=? cpu_behind=0
  echo "== $behind: tests (ran behind)"
  cat "$build_root/$behind.ctest.log"
  tests_done "$behind"
  # Their time as a stage of its own, not the running stage's.
  stage_names+=("$behind tests (behind)") stage_walls+=("$wall")
  stage_cpus+=("$(printf '%.0f' "$cpu_behind")")
  stage_cpu0=$(awk -v a="$stage_cpu0" -v b="$cpu_behind" 'BEGIN { print a + b }')
  behind=""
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

# The sanitizer builds keep only line tables for their reports (-g1): the
# same objects and checks, a fifth less compiling than full debug
# information.
sanitizer_flags=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
                 -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  run_suite linux-asan -DSKEWMEND_SANITIZE=address,undefined "${sanitizer_flags[@]}"
# The library's own suite, its threaded tests among it; the tool's suite is
# left out, as its threads run whole images apart.
# The orientation's seeded sets (a few hundred pages rendered and judged on
# one thread) hold nothing for ThreadSanitizer and took most of its time.
tsan_options="halt_on_error=1 second_deadlock_stack=1"
ctest_exclude="SeededSet" TSAN_OPTIONS=$tsan_options \
  run_suite linux-tsan -DSKEWMEND_SANITIZE=thread -DSKEWMEND_TOOLS=OFF "${sanitizer_flags[@]}"
# The tool's batches on four threads with their reports, whose pictures
# each thread draws with Cairo: the tool is added to the same build folder
# once its suite has run, so only the tool's own objects are compiled.
# tests/tsan.supp says what ThreadSanitizer cannot see inside Cairo.
if [[ " ${built[*]} " == *" linux-tsan "* ]]; then
  stage "linux-tsan tool"
  echo "== linux-tsan: the tool's threaded batches with reports"
  tsan_dir="$build_root/linux-tsan"
  if cmake -S "$root" -B "$tsan_dir" -DSKEWMEND_TOOLS=ON -DSKEWMEND_TESTS=OFF \
       >"$tsan_dir.tool.log" 2>&1 &&
     cmake --build "$tsan_dir" -j "$jobs" --target skewmend_cli >>"$tsan_dir.tool.log" 2>&1; then
    if grep -E "warning:" "$tsan_dir.tool.log"; then failures+=("linux-tsan tool (warnings)"); fi
    TSAN_OPTIONS="$tsan_options suppressions=$root/tests/tsan.supp" \
      bash "$root/tests/tsan/threaded_report.sh" "$tsan_dir/skewmend" ||
      failures+=("linux-tsan tool")
  else
    tail -n 60 "$tsan_dir.tool.log"; failures+=("linux-tsan tool (build)")
  fi
fi

# One Wine server for the whole run, or every test program pays its start.
# The new prefix is made first and its server left to end: the making
# leaves two service managers running, between which the RPC service never
# starts, and the first window of each test program (the library's message
# box) then waits ten seconds for it.  The session is then started once,
# before the tests: test programs starting it side by side can hang.
stage "wine start"
wineboot -i </dev/null >/dev/null 2>&1
timeout 60 wineserver -w || wineserver -k
wineserver -p </dev/null >/dev/null 2>&1
wineboot </dev/null >/dev/null 2>&1
# The two Windows suites share the prefix's settings key: the 32-bit tests
# run behind the 64-bit build, the 64-bit ones behind the packages and the
# fuzz build.
build_suite windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-i686.cmake" &&
  tests_behind windows
build_suite windows64 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake"
tests_behind_done
[[ " ${built[*]} " == *" windows64 "* ]] && tests_behind windows64

# The release packages, packed from the suites' own builds (the same
# RelWithDebInfo configuration a fresh scripts/package.sh builds), then tried
# out as their users meet them: contents, checksums, the consumer and the
# example built against each unpacked package and run (the Windows ones
# under Wine).
stage package
echo "== package: scripts/package.sh from the linux, windows and windows64 builds"
unbuilt=()
for name in linux windows windows64; do
  [[ " ${built[*]} " == *" $name "* ]] || unbuilt+=("$name")
done
if [ ${#unbuilt[@]} -ne 0 ]; then
  echo "not built: ${unbuilt[*]}"; failures+=("package (not built: ${unbuilt[*]})")
elif SKEWMEND_JOBS=$jobs bash "$root/scripts/package.sh" --from "$build_root/linux" \
       "$build_root/windows" "$build_root/windows64" >"$build_root/package.log" 2>&1; then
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
              fuzz_find_page fuzz_find_orientation
              fuzz_read_bmp fuzz_read_png fuzz_read_tiff fuzz_read_jpeg
              fuzz_trace_log)
fuzz_target() {  # target: writes runs/TARGET.log and runs/TARGET.status
  local target=$1 corpus="$fuzz/runs/$1" regressions=()
  mkdir -p "$corpus"
  cp "$root/tests/fuzz/corpus/$target/"* "$corpus/"
  [ -d "$root/tests/fuzz/regressions/$target" ] &&
    regressions=("$root/tests/fuzz/regressions/$target")
  # Standard output closed: replay prints what it reproduced.
  "$fuzz/tests/fuzz/$target" -seed=1 -max_total_time="$fuzz_seconds" \
    -max_len=8192 -timeout=20 -rss_limit_mb=2560 -close_fd_mask=1 \
    -artifact_prefix="$fuzz/runs/artifacts/$target-" "$corpus" \
    "${regressions[@]}" >"$fuzz/runs/$target.log" 2>&1
  echo $? >"$fuzz/runs/$target.status"
}
stage "fuzz build"
echo "== fuzz: build"
fuzz="$build_root/fuzz"
if cmake -S "$root" -B "$fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
      -DSKEWMEND_FUZZ=ON -DSKEWMEND_TESTS=OFF "${sanitizer_flags[@]}" >"$fuzz.configure.log" 2>&1 &&
   cmake --build "$fuzz" -j "$jobs" --target "${fuzz_targets[@]}" >"$fuzz.build.log" 2>&1; then
  tests_behind_done
  stage "fuzz runs"
  rm -rf "$fuzz/runs" && mkdir -p "$fuzz/runs/artifacts"
  # The targets side by side, as many at a time as there are jobs: each
  # keeps its own budget, corpus and log.
  echo "== fuzz: ${#fuzz_targets[@]} targets, ${fuzz_seconds} s each, $jobs at a time"
  running=0
  for target in "${fuzz_targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
    fuzz_target "$target" &
    running=$((running + 1))
  done
  wait
  for target in "${fuzz_targets[@]}"; do
    if [ "$(cat "$fuzz/runs/$target.status" 2>/dev/null)" != 0 ]; then
      echo "== fuzz: $target failed"
      tail -n 40 "$fuzz/runs/$target.log"; failures+=("fuzz $target")
    else
      echo "== fuzz: $target: $(tail -n 1 "$fuzz/runs/$target.log")"
    fi
  done
else
  cat "$fuzz.configure.log"; tail -n 40 "$fuzz.build.log"; failures+=("fuzz (build)")
fi
tests_behind_done

stage
echo "== time per stage: wall, and CPU (user + system) of its programs"
for i in "${!stage_names[@]}"; do
  printf '%-26s %6s s wall %7s s CPU\n' "${stage_names[$i]}" "${stage_walls[$i]}" "${stage_cpus[$i]}"
done
children_cpu
printf '%-26s %6.0f s wall %7.0f s CPU\n' total \
  "$(awk -v a="$run_wall0" -v b="$EPOCHREALTIME" 'BEGIN { print b - a }')" "$cpu"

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
