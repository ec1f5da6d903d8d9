#!/usr/bin/env bash
# The tool where the disk is full: standard input kept in a full TMPDIR, and
# an output of each format written into a full folder, each refused with
# what the system said and, for TMPDIR, where.  Runs in a mount namespace of
# its own, with small tmpfs mounts; skipped (77) where it cannot make them.
# Usage: disk_full.sh TOOL PYTHON
set -uo pipefail
tool=$1 python=$2
if [ "${SKEWMEND_DISK_FULL_NAMESPACE:-}" != 1 ]; then
  if ! unshare -m true 2>/dev/null; then
    echo "skipped: no mount namespace to be had here (unshare -m needs root)"
    exit 77
  fi
  SKEWMEND_DISK_FULL_NAMESPACE=1 exec unshare -m bash "$0" "$@"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-full.XXXXXX")
trap 'umount "$work/tmp" "$work/out" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/out"
if ! mount -t tmpfs -o size=256k tmpfs "$work/tmp" ||
   ! mount -t tmpfs -o size=256k tmpfs "$work/out"; then
  echo "skipped: cannot mount a small tmpfs"
  exit 77
fi
failures=0

# A page of 1 MiB of noise, which no format packs into 256 KiB.
"$python" - "$work/noise.bmp" <<'PY'
import random, struct, sys
w, h = 600, 600
random.seed(5)
rows = bytes(random.getrandbits(8) for _ in range(w * h * 3))
head = (b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) +
        struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(rows), 0, 0, 0, 0))
open(sys.argv[1], "wb").write(head + rows)
PY

# expect PATTERN COMMAND...: the tool fails with a message like PATTERN.
expect() {
  local pattern=$1; shift
  local out rc
  out=$(TMPDIR="$work/tmp" "$tool" "$@" 2>&1 >/dev/null <"$input")
  rc=$?
  if [ "$rc" -ne 1 ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAILED: skewmend $* exited $rc (expected 1, a message like"
    echo "        '$pattern'), said: ${out:0:300}"
    failures=$((failures + 1))
  else
    echo "ok: skewmend $* -> $rc: ${out:0:160}"
  fi
}

input=/dev/null
for ext in png tif jpg bmp; do
  expect "out\.$ext: cannot write: No space left on device" \
    rotate "$work/noise.bmp" "$work/out/out.$ext" --angle 1
done
left=$(ls -A "$work/out")
if [ -n "$left" ]; then
  echo "FAILED: the full folder holds $left"
  failures=$((failures + 1))
fi
# Through a pipe, so that it must be kept in TMPDIR.
mkfifo "$work/pipe"
cat "$work/noise.bmp" >"$work/pipe" 2>/dev/null &
input=$work/pipe
expect "standard input: cannot keep it in TMPDIR $work/tmp to read it: No space left on device" \
  rotate - "$work/page.png" --angle 1
wait $!
exit $((failures > 0))
