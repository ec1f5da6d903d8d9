#!/usr/bin/python3
"""Opens the library's source-image dumps with Pillow, an independent bitmap
reader, and compares their pixels with the pictures the dumping program
expected.

    check_bitmaps.py [--emulator CMD] PROGRAM FOLDER

runs PROGRAM (under CMD, e.g. wine, for a cross-built one) in FOLDER, then
checks every <sample>.bmp there against <sample>.ppm.  Fails when Pillow is
missing, when a depth of 1, 8 or 24 bits has no sample, or on any
difference.
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys

try:
    import PIL
    from PIL import Image
except ImportError as error:
    sys.exit("FAILED: Pillow is needed to check the bitmaps (%s); "
             "install python3-pil for %s" % (error, sys.executable))


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, size, maxval, pixels = data.split(b"\n", 3)
    if magic != b"P6" or maxval != b"255":
        raise ValueError("%s: not the expected PPM" % path)
    width, height = (int(v) for v in size.split())
    if len(pixels) != 3 * width * height:
        raise ValueError("%s: %d pixel bytes for %dx%d"
                         % (path, len(pixels), width, height))
    return width, height, pixels


def check(bmp_path, ppm_path):
    """Returns the file's bits per pixel and a list of problems."""
    with open(bmp_path, "rb") as f:
        header = f.read(30)
    bpp = struct.unpack_from("<H", header, 28)[0] if len(header) >= 30 else 0
    problems = []
    width, height, expected = read_ppm(ppm_path)
    with Image.open(bmp_path) as image:
        if image.format != "BMP":
            problems.append("read as %s" % image.format)
        if image.size != (width, height):
            problems.append("size %s, expected %s"
                            % (image.size, (width, height)))
            return bpp, problems
        dpi = image.info.get("dpi")
        if dpi is None or any(abs(d - 300) > 0.5 for d in dpi):
            problems.append("resolution %s, expected 300 dpi" % (dpi,))
        actual = image.convert("RGB").tobytes()
    if actual != expected:
        for i in range(0, len(expected), 3):
            if actual[i:i + 3] != expected[i:i + 3]:
                x, y = (i // 3) % width, (i // 3) // width
                problems.append("pixel (%d, %d) is %s, expected %s"
                                % (x, y, tuple(actual[i:i + 3]),
                                   tuple(expected[i:i + 3])))
                break
    return bpp, problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--emulator", default="",
                        help="';'-separated command that runs PROGRAM")
    parser.add_argument("program")
    parser.add_argument("folder")
    args = parser.parse_args()

    shutil.rmtree(args.folder, ignore_errors=True)
    os.makedirs(args.folder)
    command = [part for part in args.emulator.split(";") if part]
    command += [os.path.abspath(args.program), "."]
    run = subprocess.run(command, cwd=args.folder)
    if run.returncode != 0:
        sys.exit("FAILED: %s exited with %d" % (" ".join(command),
                                                 run.returncode))

    samples = sorted(name[:-4] for name in os.listdir(args.folder)
                     if name.endswith(".bmp"))
    depths = set()
    failed = False
    for sample in samples:
        base = os.path.join(args.folder, sample)
        bpp, problems = check(base + ".bmp", base + ".ppm")
        depths.add(bpp)
        for problem in problems:
            print("%s.bmp (%d bits): %s" % (sample, bpp, problem))
        failed = failed or bool(problems)
        if not problems:
            print("%s.bmp (%d bits): same pixels as the source" % (sample, bpp))
    missing = {1, 8, 24} - depths
    if missing:
        print("no sample of %s bits per pixel" % sorted(missing))
        failed = True
    if failed:
        sys.exit("FAILED")
    print("all %d dumps read back by Pillow %s"
          % (len(samples), PIL.__version__))


if __name__ == "__main__":
    main()
