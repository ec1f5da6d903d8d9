"""What the module's tests share: a private temporary folder and settings,
the skewmend tool to compare with, and small synthetic scans.

The tests run with PYTHONPATH holding the built module and SKEWMEND_TOOL
naming the built tool (ctest sets both)."""
import atexit
import os
import shutil
import struct
import subprocess
import tempfile
from pathlib import Path

import numpy as np
import pytest
from PIL import Image

import skewmend

# Before the library first runs: it reads its settings under
# XDG_CONFIG_HOME and writes its log and dumps to TMPDIR, and Dask reads
# DASK_CONFIG.  None of them may be the user's own.
PRIVATE = Path(tempfile.mkdtemp(prefix="skewmend-pytest-"))
for variable, folder in (("TMPDIR", "tmp"), ("XDG_CONFIG_HOME", "config"),
                         ("DASK_CONFIG", "dask")):
    (PRIVATE / folder).mkdir()
    os.environ[variable] = str(PRIVATE / folder)
tempfile.tempdir = os.environ["TMPDIR"]

SOURCE_ROOT = Path(__file__).resolve().parents[2]
# The real scans: the build's SKEWMEND_SAMPLES_DIR, else beside the
# project.
SAMPLES = Path(os.environ.get("SKEWMEND_SAMPLES_DIR")
               or SOURCE_ROOT.parent / "shared" / "samples")
# Registered before pytest registers the clean-up of its own folders in
# there, so it runs after it.
atexit.register(shutil.rmtree, PRIVATE, ignore_errors=True)


# The four forms of an image the module takes.
FORMS = ("rgb", "grey", "bool", "packed")


def pack(white):
    """bool pixels (True white) as the library's 1-bit rows."""
    return np.packbits(~white, axis=1)


def unpack(rows, width):
    return ~np.unpackbits(rows, axis=1, count=width).astype(bool)


def scan(form, width=200, height=160, seed=1):
    """A synthetic scan: a bright, noisy scanner border around darker,
    patterned content, as the given form.  Packed rows get random bits
    after their last pixel, which must never matter."""
    rng = np.random.default_rng(seed)
    grey = rng.integers(190, 256, (height, width), dtype=np.uint8)
    grey[25:140, 35:165] = rng.integers(0, 256, (115, 130), dtype=np.uint8)
    grey[60:70, 20:180] = 30
    if form == "grey":
        return grey
    if form == "rgb":
        return np.dstack([grey, 255 - grey // 2, grey ^ 0x5A]).copy()
    white = grey > 128
    if form == "bool":
        return white
    rows = pack(white)
    if width % 8:
        rows[:, -1] |= rng.integers(0, 256, height, dtype=np.uint8) & (
            0xFF >> (width % 8))
    return rows


# Pages in those scans, as skewmend.Page's arguments: corners, slant.
CLOCKWISE = (((50, 30), (44, 130), (150, 36), (144, 136)), (100, 6))
ANTICLOCKWISE = (((44, 36), (50, 136), (144, 30), (150, 130)), (6, 100))
UPRIGHT = (((40, 30), (40, 130), (160, 30), (160, 130)), (0, 0))


def tilted_page(form, degrees, width=240, height=300):
    """A lined page on a dark backing, turned by the given degrees
    (positive: counter-clockwise) as the given form."""
    grey = np.full((height, width), 40, np.uint8)
    grey[30:height - 30, 30:width - 30] = 235
    grey[60:height - 60:24, 50:width - 50] = 20
    grey = skewmend.rotate(grey, degrees, bilinear=True, background=40)
    if form == "grey":
        return grey
    if form == "rgb":
        return np.dstack([grey, grey, grey // 2 + 100]).copy()
    white = grey > 128
    return white if form == "bool" else pack(white)


def width_argument(form, width):
    """The keywords that say how wide a packed image is."""
    return {"width": width} if form == "packed" else {}


def pixels(image, form, width):
    """The picture an array holds, as Pillow writes it: bool for 1 bit."""
    return unpack(image, width) if form == "packed" else image


def save(path, image, form, width=None):
    Image.fromarray(pixels(image, form, width)).save(path)


def load(path, form):
    """A file the tool wrote, as an array of the given form."""
    with Image.open(path) as file:
        array = np.asarray(file)
    return pack(array) if form == "packed" else array


@pytest.fixture(scope="session")
def tool():
    """Runs the skewmend tool; its standard output."""
    path = os.environ.get("SKEWMEND_TOOL", "")
    if not os.access(path, os.X_OK):
        pytest.skip("SKEWMEND_TOOL does not name the built skewmend tool")

    def run(*args):
        done = subprocess.run([path, *map(str, args)], capture_output=True,
                              text=True, check=False)
        assert done.returncode == 0, (
            f"skewmend {' '.join(map(str, args))}: {done.stderr}")
        return done.stdout

    return run


def section_names(path):
    """The names of the sections of a 64-bit little-endian ELF file."""
    data = Path(path).read_bytes()
    assert data[:6] == b"\x7fELF\x02\x01", f"{path} is not 64-bit ELF"
    table, = struct.unpack_from("<Q", data, 0x28)  # e_shoff
    size, count, names = struct.unpack_from("<HHH", data, 0x3A)
    headers = [struct.unpack_from("<IIQQQQ", data, table + i * size)
               for i in range(count)]
    strings = headers[names][4]  # sh_offset of the section names

    def name(offset):
        end = data.index(b"\0", strings + offset)
        return data[strings + offset:end].decode()

    return [name(h[0]) for h in headers]
