#!/usr/bin/env python3
"""The batch report as a browser shows it.

Deskews a small batch (three good pages, a blank one, one that cannot be
read and a page of text scanned upside down) with deskew --auto --report,
opens the report in Debian's chromium-headless-shell and checks, from the
document after its script ran, that every page has its row with the right
outcome, turn and overlay, that the summary counts the turned page, and that
sorting and the "needs a look" and "turned" filters change the order and the
rows shown.  Saves a screenshot for people to look at.  Only the standard
library: it runs under any python3.

usage: browser_test.py SKEWMEND SCREENSHOT.png
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from html.parser import HTMLParser

CHROMIUM = shutil.which("chromium-headless-shell") or "/usr/bin/chromium-headless-shell"
FAILURES = []


def check(condition, what):
    print(("ok:     " if condition else "FAILED: ") + what)
    if not condition:
        FAILURES.append(what)


class Rows(HTMLParser):
    """The page rows of #pages in document order (their attributes, and the
    links in each as "links"), the #shown text and the summary's counts."""

    def __init__(self):
        super().__init__()
        self.rows, self.shown, self.counts = [], "", {}
        self._in_body, self._in_shown, self._count = False, False, None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "tbody":
            self._in_body = True
        elif tag == "tr" and self._in_body:
            self.rows.append(dict(a, links=[]))
        elif tag == "a" and self._in_body and self.rows:
            self.rows[-1]["links"].append(a.get("href", ""))
        elif tag == "span" and a.get("id") == "shown":
            self._in_shown = True
        elif tag == "b" and a.get("id", "").startswith("count-"):
            self._count = a["id"][len("count-"):]

    def handle_endtag(self, tag):
        if tag == "tbody":
            self._in_body = False
        elif tag == "span":
            self._in_shown = False
        elif tag == "b":
            self._count = None

    def handle_data(self, data):
        if self._in_shown:
            self.shown += data
        if self._count:
            self.counts[self._count] = data.strip()


def parse(html):
    p = Rows()
    p.feed(html)
    return p


def chromium(profile, *args):
    flags = ["--headless", "--disable-gpu", "--no-first-run",
             "--disable-background-networking", "--disable-component-update",
             "--disable-sync", "--user-data-dir=" + profile]
    if os.geteuid() == 0:  # the sandbox refuses to run as root
        flags.append("--no-sandbox")
    run = subprocess.run([CHROMIUM] + flags + list(args), capture_output=True,
                         text=True, timeout=120)
    if run.returncode != 0:
        sys.stderr.write(run.stderr)
    return run


def check_overlay_shows_its_pictures(profile, report, overlay, screenshot):
    """The overlay drawn by the browser shows the scan and the result it
    links: its picture changes when they are taken away.  The drawing is
    saved beside the report's screenshot."""
    svg = os.path.join(report, overlay)
    with open(svg) as f:
        drawing = f.read()
    linked = [part.split('"')[0] for part in drawing.split('xlink:href="')[1:]]
    pictures = [os.path.join(os.path.dirname(svg), name)
                for name in linked if not name.startswith("#")]
    check(len(pictures) == 2 and all(os.path.exists(p) for p in pictures),
          "the overlay names the scan and the result, both written")
    base = os.path.splitext(os.path.abspath(screenshot))[0]
    os.makedirs(os.path.dirname(base), exist_ok=True)
    shots = []
    for kind in ("overlay", "overlay-without-pictures"):
        shot = base + "-" + kind + ".png"
        run = chromium(profile, "--window-size=2700,1700", "--screenshot=" + shot,
                       "file://" + svg)
        drawn = run.returncode == 0 and os.path.exists(shot)
        check(drawn, "the browser draws the " + kind)
        if not drawn:
            return
        with open(shot, "rb") as f:
            shots.append(f.read())
        for p in pictures:
            if os.path.exists(p):
                os.rename(p, p + ".away")
    for p in pictures:
        if os.path.exists(p + ".away"):
            os.rename(p + ".away", p)
    os.remove(base + "-overlay-without-pictures.png")
    check(shots[0] != shots[1], "the overlay shows the pictures it links")


def blank_bmp(path, width, height):
    """A 24-bit BMP of near-white paper."""
    row = (b"\xf4\xf4\xf4" * width).ljust((width * 3 + 3) // 4 * 4, b"\0")
    pixels = row * height
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0,
                       len(pixels), 5906, 5906, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + pixels)


# A 5 x 9 pixel face for a page of text the orientation finder can read:
# rows 0-1 hold ascenders and capitals' tops, 2-6 the x-height, 7-8
# descenders.  Each line: the letter, then its nine rows between bars.
FACE = """
a      |     |     |.###.|    #|.####|#   #|.####|     |     
b #    |#    |#    |#.## |##  #|#   #|#   #|#### |     |     
c      |     |     |.### |#    |#    |#    |.### |     |     
d     #|    #|    #| ##.#|#  ##|#   #|#   #| ####|     |     
e      |     |     |.### |#   #|#####|#    |.### |     |     
f   ## |  #  |  #  |#### |  #  |  #  |  #  |  #  |     |     
g      |     |     |.####|#   #|#   #|.####|    #|    #|.### 
h #    |#    |#    |#.## |##  #|#   #|#   #|#   #|     |     
i   #  |     |     | ##  |  #  |  #  |  #  | ### |     |     
k #    |#    |#    |#  # |# #  |##   |# #  |#  # |     |     
l  ##  |  #  |  #  |  #  |  #  |  #  |  #  | ### |     |     
m      |     |     |## # |# # #|# # #|# # #|#   #|     |     
n      |     |     |#.## |##  #|#   #|#   #|#   #|     |     
o      |     |     |.### |#   #|#   #|#   #|.### |     |     
p      |     |     |#### |#   #|#   #|#   #|#### |#    |#    
r      |     |     |#.## |##  #|#    |#    |#    |     |     
s      |     |     |.####|#    |.### |    #|#### |     |     
t  #   |  #  |  #  |#### |  #  |  #  |  #  |   ##|     |     
u      |     |     |#   #|#   #|#   #|#  ##|.## #|     |     
v      |     |     |#   #|#   #|#   #| # # |  #  |     |     
w      |     |     |#   #|#   #|# # #|# # #| # # |     |     
x      |     |     |#   #| # # |  #  | # # |#   #|     |     
y      |     |     |#   #|#   #|#   #|.####|    #|    #|.### 
.      |     |     |     |     |  ## |  ## |     |     
"""
GLYPHS = {line[0]: line[2:].split("|") for line in FACE.strip("\n").split("\n")}
WORDS = ("the scanner feeds a stack of pages and some of them lie upside down "
         "so the tool looks at the lines of text and which way their letters "
         "reach then puts each page upright before it takes away the small "
         "tilt that every sheet picks up on its way through the rollers. a "
         "clerk checks the batch in a browser and finds the pages that were "
         "turned with their pictures beside them.").split()


def text_png(path, width, height, scale):
    """An upright 8-bit grey PNG of ragged-right lines of text, at 300 dpi."""
    grey = bytearray(b"\xf4") * (width * height)
    margin, line_height, word = width // 10, 13 * scale, 0
    for y in range(margin, height - margin - line_height, line_height):
        x, right = margin, width - margin - (word * 37) % (width // 4)
        while x + len(WORDS[word % len(WORDS)]) * 6 * scale <= right:
            for letter in WORDS[word % len(WORDS)]:
                for gy, row in enumerate(GLYPHS[letter]):
                    for gx, ink in enumerate(row):
                        if ink == "#":
                            for dy in range(scale):
                                at = (y + gy * scale + dy) * width + x + gx * scale
                                grey[at:at + scale] = b"\x20" * scale
                x += 6 * scale
            x += 4 * scale
            word += 1
    rows = b"".join(b"\0" + grey[y * width:(y + 1) * width] for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
                chunk(b"pHYs", struct.pack(">IIB", 11811, 11811, 1)) +
                chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def bmp_size(path):
    with open(path, "rb") as f:
        head = f.read(26)
    return struct.unpack("<ii", head[18:26])


def main():
    tool, screenshot = sys.argv[1], sys.argv[2]
    if not os.path.exists(CHROMIUM):
        print("FAILED: no chromium-headless-shell (install-deps.sh test installs it)")
        return 1
    work = tempfile.mkdtemp(prefix="report-browser-")
    try:
        return run_checks(tool, screenshot, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_checks(tool, screenshot, work):
    scans = os.path.join(work, "scans")
    os.mkdir(scans)
    # Three pages tilted each their own way, found and deskewed by --auto.
    for name, depth, angle in (("a-grey", 8, 2), ("b-colour", 24, -4),
                               ("c-grey", 8, 5)):
        subprocess.run(
            [tool, "testpage", os.path.join(scans, name + ".bmp"), "--depth",
             str(depth), "--size", "300x400", "--angle", str(angle), "--dpi",
             "150"], capture_output=True, text=True, check=True)
    width, height = bmp_size(os.path.join(scans, "a-grey.bmp"))
    blank_bmp(os.path.join(scans, "d-blank.bmp"), width, height)
    with open(os.path.join(scans, "0-unreadable.png"), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4)
    # A page of text tilted 3 degrees and fed upside down.
    text, tilted = os.path.join(work, "text.png"), os.path.join(work, "tilted.png")
    text_png(text, 900, 1200, 3)
    for args in (["rotate", text, tilted, "--angle", "3", "--expand"],
                 ["rotate", tilted, os.path.join(scans, "e-reversed.png"),
                  "--turn", "180"]):
        subprocess.run([tool, *args], capture_output=True, text=True, check=True)
    inputs = sorted(os.path.join(scans, n) for n in os.listdir(scans))
    report = os.path.join(work, "report")
    outputs = os.path.join(work, "upright")
    os.mkdir(outputs)
    run = subprocess.run([tool, "deskew", "--auto", *inputs, "--output-dir",
                          outputs, "--report", report],
                         capture_output=True, text=True)
    check(run.returncode == 1, "the batch fails for its unreadable page "
          "(status %d: %s)" % (run.returncode, run.stderr.strip()[-300:]))
    index = os.path.join(report, "index.html")
    check(os.path.exists(index), "the report is written")
    if FAILURES:
        return 1

    check("e-reversed.png: the text is turned; turned 180 degrees" in run.stderr,
          "standard error names the page it turned")
    check("(5 pages, 1 turned)" in run.stderr, "the summary line counts it")
    expected = {"0-unreadable.png": "failed", "a-grey.bmp": "deskewed",
                "b-colour.bmp": "deskewed", "c-grey.bmp": "deskewed",
                "d-blank.bmp": "unsure", "e-reversed.png": "deskewed"}
    names = sorted(expected)
    # Rows are named page-FILE-PAGE, files counted in the batch's order.
    by_file = {str(i + 1): n for i, n in enumerate(names)}

    def name_of(row):
        return by_file.get(row.get("id", "").split("-")[1:2][0]
                           if row.get("id", "").count("-") == 2 else "", "?")

    # With scripting off: every row in the batch's order, none hidden.
    with open(index, encoding="utf-8") as f:
        static = parse(f.read())
    check([name_of(r) for r in static.rows] == names,
          "without the script the rows are in the batch's order")
    check(not any("hidden" in r for r in static.rows),
          "without the script no row is hidden")

    profile = os.path.join(work, "profile")
    url = "file://" + index
    states = {}
    for fragment in ("", "#sort=tilt", "#sort=confidence", "#filter=look",
                     "#sort=tilt&filter=look", "#filter=turned"):
        dumped = chromium(profile, "--dump-dom", url + fragment)
        check(dumped.returncode == 0, "chromium renders %s" % (fragment or "the report"))
        states[fragment] = parse(dumped.stdout)

    plain = states[""]
    check([name_of(r) for r in plain.rows] == names,
          "every page has its row, in the batch's order")
    for r in plain.rows:
        name = name_of(r)
        check(r.get("data-outcome") == expected.get(name),
              "%s: outcome %s" % (name, r.get("data-outcome")))
    for r in plain.rows:
        name = name_of(r)
        turn = "180" if name == "e-reversed.png" else "0"
        check(r.get("data-turn") == turn, "%s: turned %s" % (name, r.get("data-turn")))
        # Every page deskewed links its overlay, the turned one as well.
        overlays = [link for link in r["links"] if link.endswith("-overlay.svg")]
        if expected.get(name) == "deskewed":
            check(len(overlays) == 1 and
                  os.path.exists(os.path.join(report, overlays[0])),
                  "%s: its overlay is linked and written" % name)
        if name == "e-reversed.png" and overlays:
            check_overlay_shows_its_pictures(profile, report, overlays[0], screenshot)
    check(plain.counts.get("turned") == "1",
          "the summary counts one page turned: %r" % plain.counts.get("turned"))
    check(not any("hidden" in r for r in plain.rows), "all rows are shown")
    check(plain.shown.strip() == "6 of 6 pages shown",
          "the page says so: %r" % plain.shown)

    # Largest tilt first; the page without one (unreadable) last.
    by_tilt = [name_of(r) for r in states["#sort=tilt"].rows]
    check(by_tilt == ["c-grey.bmp", "b-colour.bmp", "e-reversed.png",
                      "a-grey.bmp", "d-blank.bmp", "0-unreadable.png"],
          "sorting by tilt: %s" % by_tilt)
    # Lowest confidence first: the blank page, which the finder guessed.
    by_confidence = [name_of(r) for r in states["#sort=confidence"].rows]
    check(by_confidence == ["d-blank.bmp", "a-grey.bmp", "b-colour.bmp",
                            "c-grey.bmp", "e-reversed.png", "0-unreadable.png"],
          "sorting by confidence: %s" % by_confidence)

    look = states["#filter=look"]
    visible = [name_of(r) for r in look.rows if "hidden" not in r]
    check(visible == ["0-unreadable.png", "d-blank.bmp"],
          "the filter keeps only the pages that need a look: %s" % visible)
    check(look.shown.strip() == "2 of 6 pages shown",
          "the filter says how many it shows: %r" % look.shown)
    both = states["#sort=tilt&filter=look"]
    check([name_of(r) for r in both.rows if "hidden" not in r] ==
          ["d-blank.bmp", "0-unreadable.png"], "sort and filter together")
    turned = states["#filter=turned"]
    check([name_of(r) for r in turned.rows if "hidden" not in r] ==
          ["e-reversed.png"], "the turned filter keeps only the turned page")

    os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
    shot = chromium(profile, "--window-size=1280,1400",
                    "--screenshot=" + os.path.abspath(screenshot), url + "#sort=tilt")
    check(shot.returncode == 0 and os.path.getsize(screenshot) > 10000,
          "screenshot saved as " + screenshot)
    if FAILURES:
        print("FAILED: %d check(s) of the report in the browser" % len(FAILURES))
        return 1
    print("the report in the browser: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
