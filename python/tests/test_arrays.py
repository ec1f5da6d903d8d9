"""How the module takes arrays: views of any layout, out=, wrong arguments,
and the GIL left to other threads while the library works."""
import threading
import time

import numpy as np
import pytest

import skewmend
from conftest import CLOCKWISE, FORMS, scan, unpack

WIDTH, HEIGHT = 200, 160


def keywords_for(image, form):
    """width= for a packed image: as many pixels as its bytes hold but 3."""
    return {"width": image.shape[1] * 8 - 3} if form == "packed" else {}


def run(call, image, form, **keywords):
    if call == "find":
        page = skewmend.find_page(image, **keywords,
                                  **keywords_for(image, form))
        return page.corners, page.slant, page.tilt_degrees, page.confidence
    if call == "rotate":
        return skewmend.rotate(image, 21.5, bilinear=True, **keywords,
                               **keywords_for(image, form))
    return skewmend.deskew(image, page=skewmend.Page(*CLOCKWISE), **keywords,
                           **keywords_for(image, form))


# Views of a scan twice the size, in each direction.  Some the library reads
# in place (rows apart or bottom-up), the others through one copy.
VIEWS = {
    "rows of a wider image": lambda a: a[3:3 + HEIGHT, 5:5 + WIDTH],
    "bottom-up": lambda a: a[::-1][:HEIGHT, :WIDTH],
    "every other row and column": lambda a: a[::2, ::2],
    "transposed": lambda a: a[:HEIGHT, :WIDTH].swapaxes(0, 1),
    "column-major": lambda a: np.asfortranarray(a[:HEIGHT, :WIDTH]),
    "channels reversed": lambda a: a[:HEIGHT, :WIDTH, ::-1],
}


@pytest.mark.parametrize("call", ["rotate", "deskew", "find"])
@pytest.mark.parametrize("form, view", [
    (form, view) for form in FORMS for view in VIEWS
    if form == "rgb" or view != "channels reversed"])
def test_a_view_gives_what_its_contiguous_copy_gives(call, form, view):
    base = scan(form, 2 * WIDTH, 2 * HEIGHT, seed=3)
    image = VIEWS[view](base)
    before = base.copy()
    expected = run(call, np.ascontiguousarray(image), form)
    if call == "find":
        assert run(call, image, form) == expected
    else:
        assert np.array_equal(run(call, image, form), expected)
    assert np.array_equal(base, before), "the source was written"


def sentinel(dtype):
    return np.array(True if dtype == bool else 0xA5, dtype)


# Where out= lies in a larger buffer.
OUT_VIEWS = {
    "rows of a wider buffer": lambda b, h, w: b[2:2 + h, 3:3 + w],
    "every other row": lambda b, h, w: b[:2 * h:2, :w],
    "bottom-up": lambda b, h, w: b[::-1][:h, :w],
    "every other column": lambda b, h, w: b[:h, :2 * w:2],
}


@pytest.mark.parametrize("call", ["rotate", "deskew"])
@pytest.mark.parametrize("where", OUT_VIEWS)
@pytest.mark.parametrize("form", FORMS)
def test_out_is_written_and_nothing_beside_it(call, where, form):
    image = scan(form, WIDTH, HEIGHT)
    expected = run(call, image, form)
    h, w = expected.shape[:2]
    buffer = np.empty((2 * h + 4, 2 * w + 6) + expected.shape[2:],
                      expected.dtype)
    buffer[...] = sentinel(expected.dtype)
    out = OUT_VIEWS[where](buffer, h, w)
    outside = np.ones(buffer.shape, bool)
    OUT_VIEWS[where](outside, h, w)[...] = False

    assert run(call, image, form, out=out) is out
    assert np.array_equal(out, expected)
    assert np.all(buffer[outside] == sentinel(expected.dtype))


@pytest.mark.parametrize("call", ["rotate", "deskew"])
@pytest.mark.parametrize("form", FORMS)
def test_out_may_be_the_source(call, form):
    image = scan(form, WIDTH, HEIGHT)
    size = {} if call == "rotate" else {"size": (WIDTH, HEIGHT)}
    if form == "packed":
        size = {} if call == "rotate" else {"size": (WIDTH - 3, HEIGHT)}
    expected = run(call, image.copy(), form, **size)
    assert np.array_equal(run(call, image, form, out=image, **size), expected)


# A background in each form's terms, and what out= holds before the call.
HELD = {"rgb": (9, 99, 199), "grey": 123, "bool": False, "packed": 1}


@pytest.mark.parametrize("form", FORMS)
def test_out_keeps_what_it_holds_where_nothing_is_drawn(form):
    """background=None (rotate) and fill='none' (deskew) draw over out=: the
    result is that of the held value as the background."""
    image = scan(form, WIDTH, HEIGHT)
    for call, keep, given in (("rotate", {"background": None}, "background"),
                              ("deskew", {"fill": "none"}, "fill")):
        expected = run(call, image, form, **{given: HELD[form]})
        out = np.empty_like(expected)
        out[...] = (np.packbits(np.ones(out.shape[1] * 8, bool))
                    if form == "packed" else HELD[form])
        run(call, image, form, out=out, **keep)
        if form == "packed":  # the bits after the last pixel are not pixels
            width = (keywords_for(image, form)["width"] if call == "rotate"
                     else skewmend.paper_size(skewmend.Page(*CLOCKWISE))[0])
            out, expected = unpack(out, width), unpack(expected, width)
        assert np.array_equal(out, expected), call


GREY = np.zeros((40, 50), np.uint8)
RGB = np.zeros((40, 50, 3), np.uint8)
PACKED = np.zeros((40, 7), np.uint8)
PACKED_SCAN = scan("packed", WIDTH, HEIGHT)
PAGE = skewmend.Page(((5, 5), (5, 30), (40, 5), (40, 30)), (0, 0))
READ_ONLY = np.zeros((40, 50), np.uint8)
READ_ONLY.flags.writeable = False
OVERLAPPING = np.lib.stride_tricks.as_strided(
    np.zeros(60, np.uint8), (40, 50), (1, 1))

# Each wrong call, the exception and a part of its message.
WRONG_CALLS = {
    "float pixels": (lambda: skewmend.rotate(GREY.astype(np.float32), 5),
                     TypeError, "uint8 or bool"),
    "not an array": (lambda: skewmend.rotate("page.png", 5), TypeError,
                     "uint8 or bool"),
    "four channels": (lambda: skewmend.rotate(np.zeros((4, 4, 4), np.uint8),
                                              5),
                      ValueError, "alpha"),
    "one dimension": (lambda: skewmend.rotate(np.zeros(9, np.uint8), 5),
                      ValueError, "got shape (9,)"),
    "empty": (lambda: skewmend.rotate(np.zeros((0, 5), np.uint8), 5),
              ValueError, "empty"),
    "width= not matching": (lambda: skewmend.rotate(PACKED, 5, width=80),
                            ValueError, "80 pixels wide is (h, 10)"),
    "width= on bool": (lambda: skewmend.rotate(GREY > 0, 5, width=50),
                       ValueError, "width= is for packed"),
    "width= not a number": (lambda: skewmend.rotate(PACKED, 5, width="50"),
                            TypeError, "width must be an int"),
    "degrees as text": (lambda: skewmend.rotate(GREY, "5"), TypeError,
                        "degrees must be a number"),
    "degrees not finite": (lambda: skewmend.rotate(GREY, float("nan")),
                           ValueError, "finite"),
    "grey level too high": (lambda: skewmend.rotate(GREY, 5, background=256),
                            ValueError, "grey level 0..255"),
    "bool background on grey": (
        lambda: skewmend.rotate(GREY, 5, background=True), TypeError,
        "grey level"),
    "two channels for 24 bits": (
        lambda: skewmend.rotate(RGB, 5, background=(1, 2)), TypeError,
        "(R, G, B)"),
    "packed background 2": (
        lambda: skewmend.rotate(PACKED, 5, width=50, background=2),
        ValueError, "1 (black)"),
    "size not a pair": (lambda: skewmend.rotate(GREY, 5, size=50),
                        TypeError, "(width, height)"),
    "size empty": (lambda: skewmend.rotate(GREY, 5, size=(0, 5)), ValueError,
                   "at least 1 by 1"),
    "result too large": (lambda: skewmend.rotate(GREY, 5, size=(70000, 1)),
                         ValueError, "too large"),
    "centre beyond 32 bits": (lambda: skewmend.rotate(GREY, 5,
                                                      about=(2**40, 0)),
                              ValueError, "32-bit"),
    "centre too far": (lambda: skewmend.rotate(GREY, 5, about=(10**8, 0)),
                       ValueError, "refused"),
    "no background, no out=": (
        lambda: skewmend.rotate(GREY, 5, background=None), ValueError,
        "needs out="),
    "out not an array": (lambda: skewmend.rotate(GREY, 5, out=[[0]]),
                         TypeError, "out must be a NumPy array"),
    "out of another dtype": (
        lambda: skewmend.rotate(GREY, 5, out=np.zeros((40, 50), bool)),
        TypeError, "uint8 array"),
    "out of another shape": (
        lambda: skewmend.rotate(GREY, 5, out=np.zeros((50, 40), np.uint8)),
        ValueError, "shape (40, 50)"),
    "out read-only": (lambda: skewmend.rotate(GREY, 5, out=READ_ONLY),
                      ValueError, "read-only"),
    "out overlapping itself": (
        lambda: skewmend.rotate(GREY, 5, out=OVERLAPPING), ValueError,
        "overlap"),
    "page of the wrong type": (lambda: skewmend.deskew(GREY, page=(1, 2)),
                               TypeError, "skewmend.Page"),
    "three corners": (lambda: skewmend.Page(((0, 0), (0, 1), (1, 0)), (0, 0)),
                      TypeError, "four points"),
    "a corner not a pair": (
        lambda: skewmend.Page(((0, 0), (0, 1), (1, 0), 5), (0, 0)),
        TypeError, "corners right-bottom must be a pair"),
    "empty page": (lambda: skewmend.deskew(GREY, page=skewmend.Page(
        ((5, 5), (5, 5), (5, 5), (5, 5)), (0, 0))), ValueError, "empty page"),
    # The tool's checks of given corners, unless trust_geometry=True.
    "a slant the corners deny": (lambda: skewmend.deskew(GREY, page=skewmend.Page(
        ((5, 5), (5, 30), (40, 5), (40, 30)), (100, 6))), ValueError,
        "slant 100,6 says the page is tilted 3.43° clockwise, but the corners "
        "are upright"),
    "corners that cross": (lambda: skewmend.deskew(GREY, page=skewmend.Page(
        ((5, 5), (40, 30), (40, 5), (5, 30)), (0, 0))), ValueError,
        "do not form a convex four-sided page (two edges cross, fold back or "
        "lie on one line); corners take left-top"),
    "a page off the scan": (lambda: skewmend.deskew(GREY, page=skewmend.Page(
        ((60, 5), (60, 30), (90, 5), (90, 30)), (0, 0))), ValueError,
        "lies wholly outside the 50x40 scan (trust_geometry=True hands"),
    # Packed 1-bit rows given without width= are 8-bit pixels, but a page
    # that cannot be one of those says what width= is for.
    "packed rows without width=": (lambda: skewmend.deskew(
        PACKED_SCAN, page=skewmend.Page(*CLOCKWISE)), ValueError,
        "page= reaches x = 44..150, more than twice as wide as this 8-bit "
        "image 25 pixels wide; if its 25 bytes a row are a packed 1-bit "
        "scan's, give width="),
    "packed rows without width=, turned": (lambda: skewmend.deskew(
        PACKED, page=skewmend.Page(((5, 5), (5, 30), (20, 5), (20, 30)),
                                   (0, 0)), turn=90), ValueError,
        "page= reaches y = 5..30, more than twice as wide"),
    "packed rows without width=, a page beyond them": (
        lambda: skewmend.deskew(PACKED, page=skewmend.Page(
            ((10, 5), (10, 30), (20, 5), (20, 30)), (0, 0))), ValueError,
        "lies wholly outside the 7x40 scan (trust_geometry=True hands them "
        "to the library as they are); if its 7 bytes a row are a packed "
        "1-bit scan's, give width="),
    "align neither end": (lambda: skewmend.deskew(GREY, page=PAGE,
                                                  align="centre"),
                          ValueError, "'left' or 'right'"),
    "fill unknown": (lambda: skewmend.deskew(GREY, page=PAGE, fill="grey"),
                     ValueError, "'auto', 'none'"),
    "threshold too high": (lambda: skewmend.deskew(GREY, page=PAGE,
                                                   threshold=256),
                           ValueError, "threshold must be 0..255"),
    "no resolution": (lambda: skewmend.deskew(GREY, page=PAGE, dpi=0),
                      ValueError, "dpi must be positive"),
    "max_tilt beyond the search": (lambda: skewmend.deskew(GREY, max_tilt=45),
                                   ValueError, "0 to 30 degrees"),
    "turn not a quarter": (lambda: skewmend.deskew(GREY, page=PAGE, turn=45),
                           ValueError, "0, 90, 180 or 270"),
    "turn without page=": (lambda: skewmend.deskew(GREY, turn=90),
                           ValueError, "turn=90 is for page="),
    "no threads": (lambda: skewmend.rotate(GREY, 5, threads=0), ValueError,
                   "threads must be 1 to 256"),
    "max_tilt with page=": (lambda: skewmend.deskew(GREY, page=PAGE,
                                                    max_tilt=5),
                            ValueError, "finds itself"),
    "finding in float pixels": (
        lambda: skewmend.find_page(GREY.astype(float)), TypeError,
        "uint8 or bool"),
    "finding for neither end": (lambda: skewmend.find_page(GREY, align=1),
                                ValueError, "'left' or 'right'"),
}


@pytest.mark.parametrize("case", WRONG_CALLS)
def test_a_wrong_call_raises_a_clear_error(case):
    call, error, message = WRONG_CALLS[case]
    with pytest.raises(error) as raised:
        call()
    assert message in str(raised.value)


@pytest.mark.parametrize("trust_geometry", [False, True])
def test_a_page_a_little_wider_than_an_8_bit_scan_is_deskewed(trust_geometry):
    """A tilted page whose corners overhang both sides of the scan is still
    a page of its 8-bit pixels, not packed rows given without width=."""
    page = skewmend.Page(((-3, 0), (-5, 36), (53, 3), (51, 39)), (56, 3))
    upright = skewmend.deskew(GREY, page=page, trust_geometry=trust_geometry)
    assert upright.shape == skewmend.paper_size(page)[::-1]


def test_packed_rows_without_width_are_deskewed_when_trusted():
    """trust_geometry=True hands even a page far wider than the 8-bit image
    over as it is."""
    upright = skewmend.deskew(PACKED_SCAN, page=skewmend.Page(*CLOCKWISE),
                              trust_geometry=True)
    assert upright.dtype == np.uint8 and upright.ndim == 2


@pytest.mark.parametrize("form", ["rgb", "grey"])
def test_a_page_on_many_threads_is_the_page_on_one(form):
    """Bands of rows on several threads give one thread's bytes."""
    image = scan(form, 700, 1100)
    page = skewmend.Page(((40, 30), (20, 1030), (640, 60), (620, 1060)),
                         (1000, 50))
    for call in (lambda t: skewmend.rotate(image, 2.5, bilinear=True,
                                           threads=t),
                 lambda t: skewmend.deskew(image, page=page, bilinear=True,
                                           threads=t)):
        assert np.array_equal(call(8), call(1))


def test_other_threads_run_python_while_the_library_works():
    """While one thread rotates a large page, the main thread keeps running
    Python code: it cannot while the call holds the GIL."""
    page = scan("rgb", 2400, 2400)
    window = []

    def rotate():
        start = time.perf_counter()
        skewmend.rotate(page, 13.0, bilinear=True)
        window.extend((start, time.perf_counter()))

    worker = threading.Thread(target=rotate)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    start, end = window
    quarter = (end - start) / 4
    inside = [t for t in ticks if start + quarter < t < end - quarter]
    assert len(inside) >= 10, (
        f"{len(inside)} steps of the main thread in the middle of a "
        f"{end - start:.3f} s call")
