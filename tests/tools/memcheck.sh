#!/usr/bin/env bash
# One deskew per depth through the tool under valgrind's memcheck, with the
# log and the dump on: no invalid access, no use of an undefined value, no
# leak.  Usage: memcheck.sh TOOL
set -uo pipefail
tool=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-memcheck.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/config/Tarnwick/Skewmend"
printf 'dword:00000001\n' >"$work/config/Tarnwick/Skewmend/WriteLog"
printf 'dword:00000001\n' >"$work/config/Tarnwick/Skewmend/image"
export TMPDIR="$work/tmp" XDG_CONFIG_HOME="$work/config"
failures=0
for depth in 1 8 24; do
  scan="$work/scan$depth.png"
  options=$("$tool" testpage "$scan" --depth "$depth" --size 240x200 --angle 4 | tail -n 1)
  # shellcheck disable=SC2086  # the printed options are separate words
  if ! valgrind --quiet --error-exitcode=99 --leak-check=full \
      --errors-for-leak-kinds=definite,indirect --show-leak-kinds=definite,indirect \
      "$tool" deskew "$scan" "$work/upright$depth.png" $options --fill auto \
      >"$work/out$depth.txt" 2>&1; then
    echo "FAILED: deskew at $depth bits under memcheck:"; cat "$work/out$depth.txt"
    failures=$((failures + 1))
  else
    echo "ok: deskew at $depth bits, memcheck clean"
  fi
done
dumps=$(ls "$work/tmp" | grep -c '^skewmend.*\.bmp$')
[ "$dumps" -eq 3 ] || { echo "FAILED: $dumps dumps, expected 3"; failures=$((failures + 1)); }
exit $((failures > 0))
