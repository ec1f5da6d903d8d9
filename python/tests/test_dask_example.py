"""The Dask example deskews a folder of scans on a local cluster of two
workers into the files the skewmend tool writes for the same pages, given
or found."""
import importlib.util
import io
import json
import os
import subprocess
import sys
import threading
import warnings

import numpy as np
import pytest
from PIL import Image

import skewmend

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


def test_a_bad_file_among_good_ones_is_named_and_the_rest_written(tool,
                                                                   tmp_path):
    """Every page of every format is written as the tool writes it; what
    cannot be read or deskewed is named on standard error and the others
    go on; a summary ends the run, whose status says something failed."""
    scans, upright, expected = (tmp_path / d for d in ("in", "out", "tool"))
    scans.mkdir()
    expected.mkdir()
    corners, slant = CLOCKWISE
    given = {"corners": corners, "slant": slant}
    found_page = tilted_page("grey", 3.5)
    # A book of three pages: found, given, found.
    book = [Image.fromarray(found_page),
            Image.fromarray(scan("rgb", seed=5)),
            Image.fromarray(tilted_page("bool", -2.5))]
    book[0].save(scans / "book.tif", save_all=True, append_images=book[1:],
                 dpi=(300, 300))
    Image.fromarray(found_page).save(scans / "photo.jpg", quality=95)
    Image.fromarray(scan("grey", seed=6)).save(scans / "twin.bmp")
    Image.fromarray(scan("rgb", seed=7)).save(scans / "twin.png")
    # A PNG cut short, text named as a PNG, a page whose corners cross, and
    # a file that is no image.
    png = io.BytesIO()
    Image.fromarray(scan("grey", seed=8)).save(png, format="PNG")
    (scans / "cut.png").write_bytes(png.getvalue()[:len(png.getvalue()) // 2])
    (scans / "notes.png").write_text("not a scan\n")
    Image.fromarray(scan("grey", seed=9)).save(scans / "crossed.png")
    (scans / "readme.txt").write_text("scans of the week\n")
    pages = {"book.tif": [None, given, None], "twin.bmp": given,
             "crossed.png": {"corners": [corners[0], corners[3], corners[2],
                                         corners[1]], "slant": slant}}
    (tmp_path / "pages.json").write_text(json.dumps(pages))

    page_arguments = ["--corners", ",".join(str(c) for xy in corners
                                            for c in xy),
                      "--slant", ",".join(map(str, slant))]
    tool_runs = {
        "book-page1.png": ("book.tif", "--page", "1", "--auto"),
        "book-page2.png": ("book.tif", "--page", "2", *page_arguments),
        "book-page3.png": ("book.tif", "--page", "3", "--auto"),
        "photo.png": ("photo.jpg", "--auto"),
        "twin.bmp.png": ("twin.bmp", *page_arguments),
        "twin.png.png": ("twin.png", "--auto"),
    }
    for name, (source, *arguments) in tool_runs.items():
        tool("deskew", scans / source, expected / name, *arguments)

    done = subprocess.run(
        [sys.executable, str(EXAMPLE), str(scans), str(upright), "--pages",
         str(tmp_path / "pages.json"), "--workers", "2"],
        capture_output=True, text=True, env=os.environ, timeout=300,
        check=False)
    assert done.returncode == 1, done.stderr
    assert sorted(done.stdout.split()) == sorted(
        str(upright / name) for name in tool_runs)
    for name in tool_runs:
        (mode, result), (tool_mode, tool_result) = (
            read(folder / name) for folder in (upright, expected))
        assert mode == tool_mode and np.array_equal(result, tool_result), name
    said = done.stderr.splitlines()
    summary = f"6 pages written to {upright}; 3 failed: "
    assert said[-1].startswith(summary), said
    failed = said[-1][len(summary):].split("; ")
    assert sorted(failed[0].split(", ")) == ["crossed.png", "cut.png",
                                             "notes.png"], said
    assert failed[1:] == ["1 other files left alone"], said
    # Each failure and each warning on a line of its own that names it.
    assert sorted(said[:-1]) == sorted([
        "crossed.png: the corners do not form a convex four-sided page (two "
        "edges cross, fold back or lie on one line); corners take left-top, "
        "left-bottom, right-top, right-bottom (trust_geometry=True hands "
        "them to the library as they are)",
        "cut.png: image file is truncated",
        "notes.png: not an image that Pillow reads",
        "twin.png: not sure where the page is (confidence 0.00); left "
        "unrotated"]), done.stderr


def load_example(monkeypatch):
    """The example as a module, dask_deskew, that an in-process worker
    finds."""
    spec = importlib.util.spec_from_file_location("dask_deskew", EXAMPLE)
    example = importlib.util.module_from_spec(spec)
    monkeypatch.setitem(sys.modules, "dask_deskew", example)
    spec.loader.exec_module(example)
    return example


# Tornado's own, as an in-process cluster starts.
@pytest.mark.filterwarnings("ignore::DeprecationWarning")
def test_files_are_read_only_as_pages_are_done(tmp_path, monkeypatch):
    """At most in_flight pages are on the cluster: a file is read when one
    is done, not every file up front."""
    from dask.distributed import Client, LocalCluster

    example = load_example(monkeypatch)
    scans, upright = tmp_path / "in", tmp_path / "out"
    scans.mkdir()
    for seed in range(6):
        Image.fromarray(scan("grey", seed=seed)).save(scans / f"{seed}.png")
    written_at_reads = []
    read_scan = example.read_scan

    def counted_read(path):
        written_at_reads.append(len(list(upright.glob("*.png"))))
        return read_scan(path)

    monkeypatch.setattr(example, "read_scan", counted_read)
    page = dict(zip(("corners", "slant"), CLOCKWISE))
    with LocalCluster(n_workers=1, threads_per_worker=2, processes=False,
                      dashboard_address=None) as cluster, \
            Client(cluster) as client:
        run = example.deskew_folder(
            client, scans, upright, {f"{s}.png": page for s in range(6)},
            in_flight=2)
    assert len(run.written) == 6 and run.failed == []
    assert len(written_at_reads) == 6
    for read_before, written in enumerate(written_at_reads):
        assert written >= read_before - 2, written_at_reads


def test_each_thread_keeps_its_own_pages_warnings(monkeypatch):
    """A worker's threads deskew side by side: each page's warnings go with
    that page, none with another's."""
    example = load_example(monkeypatch)
    blank = np.full((160, 200), 255, np.uint8)
    pages = [blank if i % 2 else tilted_page("grey", 3.5) for i in range(6)]
    together = threading.Barrier(len(pages))
    kept = [None] * len(pages)

    def deskew(i):
        said = example.kept_warnings()
        together.wait()
        skewmend.deskew(pages[i])
        together.wait()  # every page done before any list is read
        kept[i] = list(said)

    threads = [threading.Thread(target=deskew, args=(i,))
               for i in range(len(pages))]
    with warnings.catch_warnings():
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    assert [len(said) for said in kept] == [i % 2 for i in range(6)], kept
    assert all("not sure where the page is" in said[0]
               for said in kept[1::2]), kept
