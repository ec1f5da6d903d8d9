#!/usr/bin/env bash
# The tool under an address-space limit of 64 MiB (its fixed amount; every
# case here needs no raster): endless streams (a device as a file, and as
# standard input), a large log and tiny files
# claiming huge images must each end in a clean failure with a message, or,
# for the log, in success, never in a crash or a refused allocation.
# Usage: memory_limits.sh TOOL PYTHON
set -uo pipefail
tool=$1 python=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/skewmend-limits.XXXXXX")
trap 'rm -rf "$work"' EXIT
limit=$((64 * 1024 * 1024))
failures=0

# expect STATUS MESSAGE-PATTERN COMMAND...: runs the tool under the limit,
# its standard input from $input.
input=/dev/null
expect() {
  local status=$1 pattern=$2; shift 2
  local out rc
  out=$(prlimit --as=$limit -- "$tool" "$@" 2>&1 >/dev/null <"$input")
  rc=$?
  if [ "$rc" -ne "$status" ] || ! grep -qE -- "$pattern" <<<"$out"; then
    echo "FAILED: skewmend $* exited $rc (expected $status, a message like"
    echo "        '$pattern'), said: ${out:0:300}"
    failures=$((failures + 1))
  else
    echo "ok: skewmend $* -> $rc: ${out:0:120}"
  fi
}

ln -s /dev/zero "$work/zero.bmp"
ln -s /dev/zero "$work/zero.log"

"$python" - "$work" <<'PY'
import struct, sys, zlib
work = sys.argv[1]
side = 16000  # 768 MB at 24 bits: under the tool's 1 GiB, far over 64 MiB

def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

# A BMP whose headers claim the image and which holds no rows.
bmp = (b"BM" + struct.pack("<IHHI", 0, 0, 0, 54) +
       struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, 0, 0, 0, 0, 0))
open(work + "/claims.bmp", "wb").write(bmp)

# A PNG of valid chunks and one small compressed row.
png = (b"\x89PNG\r\n\x1a\n" +
       chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(b"\0" * 16)) + chunk(b"IEND", b""))
open(work + "/claims.png", "wb").write(png)

# A TIFF: one uncompressed strip of a few bytes for the whole image.
entries = [(256, 4, 1, side), (257, 4, 1, side), (258, 3, 1, 8),
           (259, 3, 1, 1), (262, 3, 1, 1), (273, 4, 1, 8),
           (277, 3, 1, 1), (278, 4, 1, side), (279, 4, 1, 16)]
ifd_offset = 24
tif = b"II*\0" + struct.pack("<I", ifd_offset) + b"\0" * 16
tif += struct.pack("<H", len(entries))
for tag, kind, count, value in entries:
    packed = struct.pack("<H", value) + b"\0\0" if kind == 3 else struct.pack("<I", value)
    tif += struct.pack("<HHI", tag, kind, count) + packed
tif += struct.pack("<I", 0)
open(work + "/claims.tif", "wb").write(tif)

# A JPEG of a few bytes whose frame header claims the image.
jpg = bytes.fromhex(
    "ffd8ffdb004300" + "01" * 64 +
    "ffc0000b08" + struct.pack(">HH", side, side).hex() + "01011100" +
    "ffc4001f0000010501010101010100000000000000000102030405060708090a0b" +
    "ffda0008010100003f00" + "00" * 16 + "ffd9")
open(work + "/claims.jpg", "wb").write(jpg)

# A large log of whole trace lines (and one cut short), and one long line.
line = "\r\n2026/ 1/ 2  3:04:05.006   Thread ID(     ABC) : orgSkewmend2.bpp = 8"
with open(work + "/large.log", "w", newline="") as f:
    block = line * 10000
    for _ in range(150):  # about 110 MB
        f.write(block)
with open(work + "/longline.log", "w") as f:
    f.write("x" * (1 << 20))
PY

for f in claims.bmp claims.png claims.tif claims.jpg; do
  echo "   $f: $(stat -c %s "$work/$f") bytes"
done
out="$work/out.bmp"
expect 1 "is not an image file" rotate "$work/zero.bmp" "$out" --angle 1
input=/dev/zero
expect 1 "is not an image file" rotate - "$out" --angle 1
input=/dev/null
expect 1 "not a regular file" replay --list "$work/zero.log"
expect 1 "truncated BMP" rotate "$work/claims.bmp" "$out" --angle 1
expect 1 "cannot be in [0-9]+ bytes" rotate "$work/claims.png" "$out" --angle 1
expect 1 "cannot decode row|malformed|[Rr]ead error" rotate "$work/claims.tif" "$out" --angle 1
expect 1 "cannot be in [0-9]+ bytes" rotate "$work/claims.jpg" "$out" --angle 1
expect 0 "" replay --list "$work/large.log"
expect 1 "longer than 64 KiB" replay --list "$work/longline.log"
[ -e "$out" ] && { echo "FAILED: an output was written"; failures=$((failures + 1)); }
exit $((failures > 0))
