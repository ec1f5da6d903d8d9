"""The Dask example deskews a folder of scans on a local cluster of two
workers into the files the skewmend tool writes for the same pages, given
or found."""
import json
import os
import subprocess
import sys

import numpy as np
from PIL import Image

from conftest import (CLOCKWISE, SOURCE_ROOT, UPRIGHT, pixels, scan,
                      tilted_page)

EXAMPLE = SOURCE_ROOT / "examples" / "dask_deskew.py"

# A page running off the top of the scan: the result shows the fill.
BEYOND_THE_TOP = (((44, -4), (50, 96), (144, -10), (150, 90)), (6, 100))

# File name, pixel form, page (None: not listed, found by the example),
# resolution.
SCANS = [
    ("colour.png", "rgb", CLOCKWISE, 300),
    ("grey.png", "grey", BEYOND_THE_TOP, 150),
    ("bilevel.png", "bool", UPRIGHT, 200),
    ("found.png", "grey", None, 300),
]


def read(path):
    with Image.open(path) as image:
        return image.mode, np.asarray(image)


def test_the_dask_example_writes_the_tools_pages(tool, tmp_path):
    scans, upright, expected = (tmp_path / d for d in ("in", "out", "tool"))
    scans.mkdir()
    expected.mkdir()
    pages = {}
    for seed, (name, form, page, dpi) in enumerate(SCANS):
        if page is None:
            image = tilted_page(form, 3.5)
            page_arguments = ["--auto"]
        else:
            image = scan(form, seed=seed)
            # A light band left of the pages, which the estimate of the
            # background sees past a margin of 2 mm at 150 dpi but not at
            # 300.
            image[:, 24:32] = 215 if form != "bool" else True
            corners, slant = page
            pages[name] = {"corners": corners, "slant": slant}
            page_arguments = [
                "--corners", ",".join(str(c) for xy in corners for c in xy),
                "--slant", ",".join(map(str, slant))]
        Image.fromarray(pixels(image, form, None)).save(scans / name,
                                                        dpi=(dpi, dpi))
        tool("deskew", scans / name, expected / name, "--bilinear",
             *page_arguments)
    (tmp_path / "pages.json").write_text(json.dumps(pages))

    done = subprocess.run(
        [sys.executable, str(EXAMPLE), str(scans), str(upright), "--pages",
         str(tmp_path / "pages.json"), "--workers", "2", "--bilinear"],
        capture_output=True, text=True, env=os.environ, timeout=300,
        check=False)
    assert done.returncode == 0, done.stderr

    assert sorted(done.stdout.split()) == sorted(
        str(upright / name) for name, *_ in SCANS)
    for name, *_ in SCANS:
        mode, result = read(upright / name)
        tool_mode, tool_result = read(expected / name)
        assert mode == tool_mode, name
        assert np.array_equal(result, tool_result), name
