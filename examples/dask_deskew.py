"""Deskews a folder of scans on a Dask cluster with the skewmend module.

    python3 dask_deskew.py IN_DIR OUT_DIR [--pages PAGES.json]
                           [--scheduler tcp://HOST:8786 | --workers N]
                           [--align left|right] [--bilinear] [--in-flight N]

Every page of every image file in IN_DIR that Pillow reads (PNG, TIFF,
JPEG, BMP, GIF, WebP...: 1-bit, grey or colour) becomes OUT_DIR/NAME.png,
upright, with the pixels `skewmend deskew` writes for the same page and
options.  The pages of a multi-page file become NAME-page1.png,
NAME-page2.png, ...; two files of one name (scan.png, scan.tif) keep their
suffix (scan.png.png, scan.tif.png).  PAGES.json gives pages' corners and
slant by file name, as a scanner driver reports them, one page for a file
of one page, a list (null: found) for a file of several:

    {"scan1.png": {"corners": [[50, 30], [44, 130], [150, 36], [144, 136]],
                   "slant": [100, 6]},
     "book.tif": [null, {"corners": ..., "slant": ...}]}

A page it does not give is found by skewmend itself.

Without --scheduler the pages are deskewed on a cluster of N worker
processes on this machine; with it, on the cluster whose scheduler listens
there, unchanged.  The files are read and written here and travel to the
workers as bytes, so the workers need skewmend and Pillow but no access to
the folders.  Pages are written as they are done, and at most --in-flight
of them (default: two for each thread of the cluster) are on the cluster at
once, so memory stays bounded however large the folder.

A file or page that cannot be read or deskewed is reported on standard
error with its name, and the others go on; so is a page skewmend left
unrotated.  Standard output names each file written; a summary ends the
run, whose exit status is 1 when anything failed.
"""
import argparse
import contextlib
import io
import json
import sys
import threading
import warnings
from collections import Counter
from pathlib import Path

import numpy as np
from dask.distributed import Client, LocalCluster, as_completed
from PIL import Image, UnidentifiedImageError

import skewmend

# What the tool assumes of a scan that states no resolution.
DEFAULT_DPI = 300


def as_array(image):
    """A Pillow image as the array skewmend takes, as the skewmend tool
    reads files: bool for 1 bit, (h, w) for grey, (h, w, 3) for colour;
    16-bit samples reduced to 8 bits, transparency laid over white, a
    palette as the colours it holds."""
    if image.mode in ("1", "L", "RGB"):
        return np.asarray(image)
    if image.mode in ("I", "F") or image.mode.startswith("I;16"):
        # Grey of 16 bits (Pillow opens 16-bit PNG files as "I").
        return (np.asarray(image).astype(np.uint32) >> 8).astype(np.uint8)
    if image.mode in ("LA", "La") or (image.mode == "L"
                                      and "transparency" in image.info):
        white = Image.new("LA", image.size, (255, 255))
        return np.asarray(Image.alpha_composite(
            white, image.convert("LA")).convert("L"))
    if "A" in image.mode or "a" in image.mode or "transparency" in image.info:
        white = Image.new("RGBA", image.size, (255, 255, 255, 255))
        colour = Image.alpha_composite(white, image.convert("RGBA"))
        pixels = np.asarray(colour.convert("RGB"))
    else:
        pixels = np.asarray(image.convert("RGB"))
    if image.mode == "P" and (pixels == pixels[..., :1]).all():
        return np.ascontiguousarray(pixels[..., 0])  # a palette of greys
    return pixels


def resolution(image):
    """The scan's dots per inch as (x, y), rounded as the tool reads them."""
    x, y = (round(d) for d in image.info.get("dpi", (0, 0)))
    x = x if x > 0 else DEFAULT_DPI
    return x, y if y > 0 else x


def kept_warnings():
    """This thread's UnrotatedPageWarnings from here on, as a list.

    warnings.catch_warnings() is not safe among a worker's threads, so one
    hook for the worker's process hands each warning to the list of the
    thread that gave it.  The hook keeps the lists: the worker imports no
    module of this file, whose functions travel by value."""
    hook = warnings.showwarning
    if not hasattr(hook, "pages"):
        shown = hook

        def hook(message, category, *rest, **keywords):
            kept = getattr(hook.pages, "kept", None)
            if kept is not None and issubclass(
                    category, skewmend.UnrotatedPageWarning):
                kept.append(str(message))
            else:
                shown(message, category, *rest, **keywords)

        hook.pages = threading.local()
        warnings.showwarning = hook
        # Every time, not once a line of code.
        warnings.filterwarnings("always",
                                category=skewmend.UnrotatedPageWarning)
    hook.pages.kept = []
    return hook.pages.kept


def deskew_page(data, index, page, align, bilinear):
    """On a worker: a page of a scan's file bytes in; out the upright page
    as PNG bytes and what skewmend warned of, or None and why the page
    failed.  A page that fails is a result, not the task's error, which
    the worker would log with the file's bytes."""
    said = kept_warnings()
    try:
        with Image.open(io.BytesIO(data)) as image:
            image.seek(index)
            pixels = as_array(image)
            dpi = resolution(image)
        if page is not None:
            page = skewmend.Page(page["corners"], page["slant"])
        upright = skewmend.deskew(pixels, page=page, align=align,
                                  bilinear=bilinear, dpi=dpi)
        out = io.BytesIO()
        Image.fromarray(upright).save(out, format="PNG", dpi=dpi)
    except Exception as error:  # reported with the page's name
        return None, said, str(error) or type(error).__name__
    return out.getvalue(), said, None


def scans(folder):
    """The files of the folder that Pillow opens by their suffix, and the
    number of the others."""
    Image.init()
    opened = {suffix for suffix, kind in Image.registered_extensions().items()
              if kind in Image.OPEN}
    files = sorted(p for p in Path(folder).iterdir() if p.is_file())
    images = [p for p in files if p.suffix.lower() in opened]
    return images, len(files) - len(images)


def output_names(paths):
    """Each scan's name for its pages: its stem, or its whole name where two
    scans share a stem."""
    stems = Counter(p.stem for p in paths)
    return {p: p.stem if stems[p.stem] == 1 else p.name for p in paths}


def read_scan(path):
    """The scan's bytes and its number of pages, read here."""
    data = path.read_bytes()
    try:
        with Image.open(io.BytesIO(data)) as image:
            return data, getattr(image, "n_frames", 1)
    except UnidentifiedImageError:
        raise ValueError("not an image that Pillow reads") from None


def pages_given(pages, name, count):
    """The pages PAGES.json gives for a file of `count` pages: one entry a
    page, None where the page is to be found."""
    given = pages.get(name)
    if isinstance(given, list):
        if len(given) != count:
            raise ValueError(f"PAGES.json gives {len(given)} pages for a "
                             f"file of {count}")
        return given
    if given is not None and count > 1:
        raise ValueError(f"PAGES.json gives one page for a file of {count}; "
                         "give a list, one entry a page")
    return [given] * count


class Run:
    """What a run of deskew_folder did: the files written, the pages and
    files that failed, each with why, and the other files left alone."""

    def __init__(self, others):
        self.written, self.failed, self.others = [], [], others

    def fail(self, where, why):
        self.failed.append(where)
        print(f"{where}: {why}", file=sys.stderr, flush=True)

    def summary(self, out_dir):
        text = f"{len(self.written)} pages written to {out_dir}"
        if self.failed:
            text += f"; {len(self.failed)} failed: " + ", ".join(self.failed)
        if self.others:
            text += f"; {self.others} other files left alone"
        return text


def deskew_folder(client, in_dir, out_dir, pages, align="left",
                  bilinear=False, in_flight=None):
    """Deskews every page of the scans of in_dir into out_dir, at most
    in_flight pages on the cluster at once; what it did, as a Run."""
    out_dir = Path(out_dir)
    if out_dir.resolve() == Path(in_dir).resolve():
        raise ValueError("OUT_DIR must not be IN_DIR, whose scans the "
                         "pages would replace")
    out_dir.mkdir(parents=True, exist_ok=True)
    paths, others = scans(in_dir)
    names = output_names(paths)
    run = Run(others)
    if in_flight is None:
        in_flight = 2 * max(1, sum(client.nthreads().values()))

    def jobs():
        """Each page to deskew: (its name in messages, the file to write,
        the arguments of deskew_page), a file read only when its first page
        is due."""
        for path in paths:
            try:
                data, count = read_scan(path)
                given = pages_given(pages, path.name, count)
            except (OSError, ValueError) as error:
                run.fail(path.name, error)
                continue
            # Sent to the cluster once for all its pages.
            [scattered] = client.scatter([data])
            del data
            digits = len(str(count))
            for index in range(count):
                where, stem = path.name, names[path]
                if count > 1:
                    where = f"{path.name} page {index + 1}"
                    stem = f"{stem}-page{index + 1:0{digits}d}"
                yield where, out_dir / f"{stem}.png", (
                    scattered, index, given[index], align, bilinear)

    pending = {}  # future: (where, the file to write)
    done = as_completed()
    waiting = jobs()

    def submit_next():
        for where, target, arguments in waiting:
            future = client.submit(deskew_page, *arguments)
            pending[future] = where, target
            done.add(future)
            return

    for _ in range(in_flight):
        submit_next()
    for future in done:
        where, target = pending.pop(future)
        try:
            png, said, failure = future.result()
        except Exception as error:  # the cluster's: a worker lost, say
            png, said, failure = None, [], str(error) or type(error).__name__
        for why in said:
            print(f"{where}: {why}", file=sys.stderr, flush=True)
        if png is None:
            run.fail(where, failure)
        else:
            part = target.with_name(target.name + ".part")
            part.write_bytes(png)
            part.replace(target)
            run.written.append(target)
            print(target, flush=True)
        del future
        submit_next()
    return run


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
    parser.add_argument("--in-flight", type=int, metavar="N",
                        help="pages on the cluster at once (default: two "
                        "for each of its threads)")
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
        try:
            run = deskew_folder(client, args.in_dir, args.out_dir, pages,
                                args.align, args.bilinear, args.in_flight)
        except (OSError, ValueError) as error:
            sys.exit(f"dask_deskew.py: {error}")
    if not run.written and not run.failed:
        sys.exit(f"no image files in {args.in_dir}")
    print(run.summary(args.out_dir), file=sys.stderr)
    sys.exit(1 if run.failed else 0)


if __name__ == "__main__":
    main()
