"""Deskews a folder of scans on a Dask cluster with the skewmend module.

    python3 dask_deskew.py IN_DIR OUT_DIR [--pages PAGES.json]
                           [--scheduler tcp://HOST:8786 | --workers N]
                           [--align left|right] [--bilinear]

Every image file in IN_DIR (BMP, PNG, TIFF: 1-bit, grey or colour) becomes
OUT_DIR/NAME.png, its page upright, with the bytes `skewmend deskew` writes
for the same page and options.  PAGES.json gives the pages' corners and
slant by file name, as a scanner driver reports them:

    {"scan1.png": {"corners": [[50, 30], [44, 130], [150, 36], [144, 136]],
                   "slant": [100, 6]}}

A scan it does not list has its page found by skewmend itself.

Without --scheduler the pages are deskewed on a cluster of N worker
processes on this machine; with it, on the cluster whose scheduler listens
there, unchanged.  The files are read and written here and travel to the
workers as bytes, so the workers need the skewmend module but no access to
the folders.
"""
import argparse
import contextlib
import io
import json
import sys
from pathlib import Path

import numpy as np
from dask.distributed import Client, LocalCluster, as_completed
from PIL import Image

import skewmend

# What the tool assumes of a scan that states no resolution.
DEFAULT_DPI = 300


def as_array(image):
    """A Pillow image as the array skewmend takes: bool for 1 bit, (h, w)
    for grey, (h, w, 3) for colour (other modes become colour)."""
    if image.mode not in ("1", "L", "RGB"):
        image = image.convert("RGB")
    return np.asarray(image)


def resolution(image):
    """The scan's dots per inch as (x, y), rounded as the tool reads them."""
    x, y = (round(d) for d in image.info.get("dpi", (0, 0)))
    x = x if x > 0 else DEFAULT_DPI
    return x, y if y > 0 else x


def deskew_scan(data, page, align, bilinear):
    """On a worker: a scan's file bytes in, the upright page's PNG out."""
    with Image.open(io.BytesIO(data)) as image:
        pixels = as_array(image)
        dpi = resolution(image)
    if page is not None:
        page = skewmend.Page(page["corners"], page["slant"])
    upright = skewmend.deskew(pixels, page=page, align=align,
                              bilinear=bilinear, dpi=dpi)
    out = io.BytesIO()
    Image.fromarray(upright).save(out, format="PNG", dpi=dpi)
    return out.getvalue()


def scans(folder):
    return sorted(p for p in Path(folder).iterdir()
                  if p.suffix.lower() in (".bmp", ".png", ".tif", ".tiff"))


def deskew_folder(client, in_dir, out_dir, pages, align="left",
                  bilinear=False):
    """Deskews every scan of in_dir into out_dir; the names of the files
    written."""
    out_dir = Path(out_dir)
    out_dir.mkdir(parents=True, exist_ok=True)
    futures = {}
    for path in scans(in_dir):
        future = client.submit(deskew_scan, path.read_bytes(),
                               pages.get(path.name), align, bilinear,
                               key=f"deskew-{path.name}")
        futures[future] = out_dir / (path.stem + ".png")
    written = []
    for future in as_completed(futures):
        target = futures[future]
        target.write_bytes(future.result())
        written.append(target.name)
        print(target, flush=True)
    return written


def main(argv=None):
    parser = argparse.ArgumentParser(
        description="Deskews a folder of scans on a Dask cluster.")
    parser.add_argument("in_dir")
    parser.add_argument("out_dir")
    parser.add_argument("--pages", help="JSON file of corners and slant "
                        "by file name")
    cluster = parser.add_mutually_exclusive_group()
    cluster.add_argument("--scheduler", help="address of a running "
                         "cluster's scheduler, e.g. tcp://10.0.0.5:8786")
    cluster.add_argument("--workers", type=int, default=2,
                         help="worker processes of a cluster on this "
                         "machine (default 2)")
    parser.add_argument("--align", choices=("left", "right"), default="left")
    parser.add_argument("--bilinear", action="store_true")
    args = parser.parse_args(argv)

    pages = {}
    if args.pages:
        pages = json.loads(Path(args.pages).read_text())
    with contextlib.ExitStack() as stack:
        if args.scheduler:
            client = stack.enter_context(Client(args.scheduler))
        else:
            # Worker processes of one thread each.  skewmend leaves the GIL
            # while it works, so more threads a worker deskew in parallel
            # too.
            cluster = stack.enter_context(LocalCluster(
                n_workers=args.workers, threads_per_worker=1,
                dashboard_address=None))
            client = stack.enter_context(Client(cluster))
        written = deskew_folder(client, args.in_dir, args.out_dir, pages,
                                args.align, args.bilinear)
    if not written:
        sys.exit(f"no BMP, PNG or TIFF files in {args.in_dir}")


if __name__ == "__main__":
    main()
