#!/usr/bin/env bash
# The tool under an address-space limit of 64 MiB (its fixed amount; every
# case here needs no raster): endless streams (a device as a file, and as
# standard input, one that starts like a JPEG), a large log and small files
# claiming huge images (one whose 1024 strips share the same few bytes) must
# each end in a clean failure with a message, or, for the log, in success,
# never in a crash or a refused allocation.  Honest large pages packed as
# tightly as their formats allow are read under their raster's size and a
# little more.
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
# expect_under MIB STATUS MESSAGE-PATTERN COMMAND...: the same under MIB MiB.
expect_under() {
  local saved=$limit
  limit=$(($1 * 1024 * 1024)); shift
  expect "$@"
  limit=$saved
}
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

def tiff(width, height, bits, compression, photometric, strips, rows_per_strip):
    # A TIFF of one page, its directory first; strips that are the same
    # object share their bytes in the file.
    n = len(strips)
    offsets_at = 8 + 2 + 12 * 9 + 4
    counts_at = offsets_at + 4 * n
    data_at = counts_at + 4 * n
    placed, blob, offsets = {}, b"", []
    for d in strips:
        if id(d) not in placed:
            placed[id(d)] = data_at + len(blob)
            blob += d
        offsets.append(placed[id(d)])
    def field(tag, kind, count, value):
        packed = (struct.pack("<HH", value, 0) if kind == 3 and count == 1
                  else struct.pack("<I", value))
        return struct.pack("<HHI", tag, kind, count) + packed
    entries = [field(256, 4, 1, width), field(257, 4, 1, height),
               field(258, 3, 1, bits), field(259, 3, 1, compression),
               field(262, 3, 1, photometric),
               field(273, 4, n, offsets_at if n > 1 else offsets[0]),
               field(277, 3, 1, 1), field(278, 4, 1, rows_per_strip),
               field(279, 4, n, counts_at if n > 1 else len(strips[0]))]
    return (b"II*\0" + struct.pack("<IH", 8, len(entries)) + b"".join(entries) +
            struct.pack("<I", 0) +
            b"".join(struct.pack("<I", o) for o in offsets) +
            b"".join(struct.pack("<I", len(d)) for d in strips) + blob)

# 9 KB: one deflate strip of 32 rows of 32768 pixels that all 1024 strips of
# a 1 GiB page point at.
strip = zlib.compress(b"\0" * (32768 * 32), 9)
open(work + "/shared-strips.tif", "wb").write(
    tiff(32768, 32768, 8, 8, 1, [strip] * 1024, 32))

def jpeg(width, height, components, coded_bytes=None):
    # Baseline, with one-bit Huffman codes for "DC unchanged" and "end of
    # block": each block takes two bits, the least a sequential scan can.
    dqt = b"\xff\xdb\x00\x43\x00" + b"\x01" * 64
    sof = (b"\xff\xc0" + struct.pack(">HBHHB", 8 + 3 * components, 8, height,
                                     width, components) +
           b"".join(bytes([i + 1, 0x11, 0]) for i in range(components)))
    one_code = bytes([1] + [0] * 15) + b"\x00"
    dht = b"\xff\xc4" + struct.pack(">H", 38) + b"\x00" + one_code + b"\x10" + one_code
    sos = (b"\xff\xda" + struct.pack(">HB", 6 + 2 * components, components) +
           b"".join(bytes([i + 1, 0]) for i in range(components)) + b"\x00\x3f\x00")
    blocks = ((width + 7) // 8) * ((height + 7) // 8) * components
    n = coded_bytes if coded_bytes is not None else (2 * blocks + 7) // 8
    return b"\xff\xd8" + dqt + sof + dht + sos + b"\0" * n + b"\xff\xd9"

# 260 KB claiming 32000x32000 grey (1 GiB).
open(work + "/claims-32000.jpg", "wb").write(jpeg(32000, 32000, 1, 260 * 1024))
# A blank 600 dpi A3 colour page at two bits a block: 800 KB for 209 MB.
open(work + "/a3-600dpi.jpg", "wb").write(jpeg(7016, 9921, 3))

# A blank 1200 dpi A3 bilevel page in Group 4, a bit a row: 2.6 KB for
# 35 MB; and as a PNG that deflate packs about a thousand times.
w, h = 14032, 19843
bits = "1" * h + "000000000001" * 2
bits += "0" * (-len(bits) % 8)
g4 = int(bits, 2).to_bytes(len(bits) // 8, "big")
open(work + "/a3-1200dpi.tif", "wb").write(tiff(w, h, 1, 4, 0, [g4], h))
row = b"\x02" + b"\0" * ((w + 7) // 8)  # each row the same as the one above
first = b"\x00" + b"\xff" * ((w + 7) // 8)
png = (b"\x89PNG\r\n\x1a\n" +
       chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 1, 0, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(first + row * (h - 1), 9)) + chunk(b"IEND", b""))
open(work + "/a3-1200dpi.png", "wb").write(png)

# An interlaced 30000x30000 grey page, white: 1 MB for 858 MiB.
side = 30000
z = zlib.compressobj(9)
idat = []
for xs, ys, xi, yi in [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4),
                       (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]:
    cols = (side - xs + xi - 1) // xi
    rows = (side - ys + yi - 1) // yi
    idat.append(z.compress(b"\x00" + b"\xff" * cols))
    same = (b"\x02" + b"\0" * cols) * 64
    for _ in range((rows - 1) // 64):
        idat.append(z.compress(same))
    idat.append(z.compress(same[:((rows - 1) % 64) * (cols + 1)]))
idat.append(z.flush())
data = b"".join(idat)
png = (b"\x89PNG\r\n\x1a\n" +
       chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 0, 0, 0, 1)) +
       b"".join(chunk(b"IDAT", data[i:i + (1 << 20)])
                for i in range(0, len(data), 1 << 20)) + chunk(b"IEND", b""))
open(work + "/interlaced-30000.png", "wb").write(png)

# A large log of whole trace lines (and one cut short), and one long line.
line = "\r\n2026/ 1/ 2  3:04:05.006   Thread ID(     ABC) : orgSkewmend2.bpp = 8"
with open(work + "/large.log", "w", newline="") as f:
    block = line * 10000
    for _ in range(150):  # about 110 MB
        f.write(block)
with open(work + "/longline.log", "w") as f:
    f.write("x" * (1 << 20))
PY

for f in claims.bmp claims.png claims.tif claims.jpg shared-strips.tif \
         claims-32000.jpg a3-600dpi.jpg a3-1200dpi.tif a3-1200dpi.png \
         interlaced-30000.png; do
  echo "   $f: $(stat -c %s "$work/$f") bytes"
done
out="$work/out.bmp"
expect 1 "is not an image file" rotate "$work/zero.bmp" "$out" --angle 1
input=/dev/zero
expect 1 "is not an image file" rotate - "$out" --angle 1
# Kept in TMPDIR up to the largest page the tool takes, then refused.
mkfifo "$work/endless"
{ printf '\377\330\377'; exec cat /dev/zero; } >"$work/endless" 2>/dev/null &
input=$work/endless
expect 1 "standard input: more than 1040 MiB and not ended.*by its name" \
  rotate - "$out" --angle 1
wait $!  # the writer ends as the pipe closes
input=/dev/null
expect 1 "not a regular file" replay --list "$work/zero.log"
expect 1 "truncated BMP" rotate "$work/claims.bmp" "$out" --angle 1
expect 1 "cannot be in [0-9]+ bytes" rotate "$work/claims.png" "$out" --angle 1
expect 1 "cannot be in [0-9]+ bytes" rotate "$work/claims.tif" "$out" --angle 1
expect 1 "cannot be in [0-9]+ bytes" rotate "$work/claims.jpg" "$out" --angle 1
expect 1 "32768x32768 deflate TIFF page cannot be in [0-9]+ bytes" \
  rotate "$work/shared-strips.tif" "$out" --angle 1
expect 1 "32000x32000 JPEG image cannot be in [0-9]+ bytes" \
  rotate "$work/claims-32000.jpg" "$out" --angle 1
# Honest pages, read whole into a page of one pixel: the raster and 192 MiB.
for page in a3-600dpi.jpg:200 a3-1200dpi.tif:34 a3-1200dpi.png:34 \
            interlaced-30000.png:858; do
  expect_under $((${page#*:} + 192)) 0 "" rotate "$work/${page%:*}" - \
    --size 1x1 --angle 0 --format bmp -j 1
done
expect 0 "" replay --list "$work/large.log"
expect 1 "longer than 64 KiB" replay --list "$work/longline.log"
[ -e "$out" ] && { echo "FAILED: an output was written"; failures=$((failures + 1)); }
exit $((failures > 0))
