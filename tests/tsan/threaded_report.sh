#!/usr/bin/env bash
# The tool's batches on four threads with their reports, for a build under
# ThreadSanitizer: each thread finds, deskews, rotates and draws its pages'
# overlay pictures (Cairo) while the others do.  A race ends the tool with
# ThreadSanitizer's status; every command must succeed and leave its outputs
# and its report.  Usage: threaded_report.sh TOOL (TSAN_OPTIONS as the caller
# sets them, with tests/tsan.supp).
set -uo pipefail
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-tsan.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/config"
export TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
failures=0

# Small pages at each depth, tilted both ways: more files than threads.
pages=()
for spec in "1 3" "8 -2" "24 4" "8 1.5" "24 -3" "1 -1"; do
  read -r depth angle <<<"$spec"
  page="$work/page$depth${angle}.png"
  if ! "$tool" testpage "$page" --depth "$depth" --size 300x380 --angle "$angle" \
      >/dev/null 2>"$work/testpage.txt"; then
    echo "FAILED: testpage at $depth bits:"; cat "$work/testpage.txt"; exit 1
  fi
  pages+=("$page")
done

# run NAME OUTPUTS COMMAND...: the command must exit 0, leave OUTPUTS files in
# $work/NAME and a report in $work/NAME-report.
run() {
  local name=$1 outputs=$2; shift 2
  local rc written
  "$tool" "$@" -j 4 --report "$work/$name-report" >"$work/$name.txt" 2>&1
  rc=$?
  written=$(find "$work/$name" -type f 2>/dev/null | wc -l)
  if [ "$rc" -ne 0 ] || [ ! -s "$work/$name-report/index.html" ] ||
     [ "$written" -ne "$outputs" ]; then
    echo "FAILED: skewmend $name -j 4 --report exited $rc with $written of" \
         "$outputs outputs:"
    tail -n 60 "$work/$name.txt"
    failures=$((failures + 1))
  else
    echo "ok: skewmend $name -j 4 --report, $written outputs"
  fi
}
run deskew ${#pages[@]} deskew "${pages[@]}" --auto --output-dir "$work/deskew"
run rotate ${#pages[@]} rotate "${pages[@]}" --angle 2 --output-dir "$work/rotate"
mkdir -p "$work/find"
run find 0 find "${pages[@]}"
exit $((failures > 0))
