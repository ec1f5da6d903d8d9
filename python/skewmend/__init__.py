"""Rotate, find and deskew pages held in NumPy arrays with the skewmend
library.

Images are uint8 arrays: (h, w, 3) for 24 bits, the three bytes of a pixel
in their stored order; (h, w) for 8 bits; and for 1 bit either a bool (h, w)
array, True white, or the library's packed rows, a (h, ceil(w / 8)) array
with width=w, eight pixels a byte, the most significant bit leftmost and a
set bit black.  A uint8 (h, n) array without width= is 8 bits: an array
cannot say that its bytes are packed pixels, so width= must.  Arrays whose
rows the library can address (each row's bytes adjacent; rows at any
distance, bottom-up included) are used in place; others are copied once.
Results are new arrays of the source's form, or out=.

Each function gives the bytes the skewmend tool gives for the same options,
and releases the GIL while the library works.
"""
from __future__ import annotations

import inspect
from collections.abc import Sequence
from typing import Optional, Union

import numpy as np
import numpy.typing as npt

from . import _skewmend
from ._skewmend import Page, UnrotatedPageWarning, __version__

__all__ = ["Page", "UnrotatedPageWarning", "deskew", "find_page",
           "paper_size", "rotate", "__version__"]

# The types of the arguments, as the functions take them.
Image = npt.NDArray[Union[np.uint8, np.bool_]]
Point = Sequence[int]  # (x, y)
Size = Sequence[int]  # (width, height)
Dpi = Union[int, Sequence[int]]  # one number or (x, y)
# 'white', 'black', a grey level, (R, G, B), or for 1 bit 0/1 or True/False.
Pixel = Union[str, int, bool, Sequence[int]]


def rotate(image: npt.ArrayLike, degrees: float, *, bilinear: bool = False,
           background: Optional[Pixel] = "white",
           about: Optional[Point] = None, to: Optional[Point] = None,
           size: Optional[Size] = None, width: Optional[int] = None,
           out: Optional[Image] = None, threads: int = 1) -> Image:
    """Rotates the whole image about a point, as skewmend rotate --angle
    does.

    degrees: positive turns the picture counter-clockwise.
    bilinear: interpolate instead of taking the nearest pixel.
    background: what the result shows where the picture does not reach:
      'white' (default), 'black', a grey level 0..255 (24 bits also
      (R, G, B)); 1 bit: 0 white and 1 black packed, True white and False
      black as bool; None: draw over what out= holds.
    about: (x, y), the centre of the rotation in the image (default: its
      centre, (w // 2, h // 2)).
    to: (x, y), where that centre lands in the result (default: the
      result's centre).
    size: (width, height) of the result (default: the image's).
    width: the pixels in a row of a packed 1-bit image.
    out: an array of the result's dtype and shape to write into, returned.
    threads: draw the image on up to this many threads, in bands of rows
      (the same bytes as on one; used where it pays: bilinear sampling).

    Raises TypeError or ValueError for arguments the library cannot take;
    when the library refuses the geometry, out= may already hold the
    background.
    """
    return _skewmend.rotate(image, degrees, bilinear, background, about, to,
                            size, width, out, threads)


def deskew(image: npt.ArrayLike, *, page: Optional[Page] = None,
           align: str = "left", bilinear: bool = False,
           fill: Pixel = "auto", size: Optional[Size] = None,
           threshold: Optional[int] = None, dpi: Optional[Dpi] = None,
           max_tilt: Optional[float] = None, turn: Optional[int] = None,
           trust_geometry: bool = False, width: Optional[int] = None,
           out: Optional[Image] = None, threads: int = 1) -> Image:
    """Puts the scanned page upright, as skewmend deskew does (--auto
    without page=).

    page: a Page, the page's corners and slant in the image (default: found
      by find_page for this align and bilinear).
    align: 'left' (default) or 'right': the end of the result's rows the
      page goes to, from the top.
    bilinear: interpolate instead of taking the nearest pixel.
    fill: the result's background: 'auto' (default) the scan's own,
      averaged by the library from its border outside the page (8 and 24
      bits); 'none', no fill; or a value as for rotate's background.  What
      the library leaves starts white (or the value); with fill='none' out=
      keeps what it holds.
    size: (width, height) of the result (default: the page's, as paper_size
      measures it).
    threshold: 0..255 (default 200): only border pixels brighter than this
      count towards the auto fill.
    dpi: the scan's resolution, one number or (x, y) (default 300); the auto
      fill leaves 2 mm around the page.
    max_tilt: without page=, degrees (0 to 30): a page found tilted more is
      left unrotated.  So is one the finder is unsure of; both warn
      (UnrotatedPageWarning) and give the whole scan.
    turn: 0, 90, 180 or 270: turn the scan clockwise first, exactly; with
      page=, whose corners are then those of the turned scan.  Without
      page= the turn that puts the text upright is found (default), or 0
      keeps the scan as it is.
    trust_geometry: with page=, hand its corners and slant to the library as
      they are; by default a page whose corners do not form a convex page
      in the scan, or whose slant disagrees with them, raises ValueError, as
      skewmend deskew refuses it, and so does a page far wider than an 8-bit
      image, which may be packed 1-bit rows given without width=.
    width: the pixels in a row of a packed 1-bit image.
    out: an array of the result's dtype and shape to write into, returned.
    threads: draw the page on up to this many threads, as rotate's.
    """
    return _skewmend.deskew(image, page, align, bilinear, fill, size,
                            threshold, dpi, max_tilt, turn, trust_geometry,
                            width, out, threads)


def find_page(image: npt.ArrayLike, *, dpi: Optional[Dpi] = None,
              align: str = "left", bilinear: bool = False,
              width: Optional[int] = None) -> Page:
    """Finds the page in a scan from its pixels, as skewmend find does: a
    Page whose corners and slant deskew() takes, with its tilt_degrees,
    source and confidence, and the orientation of its content (0, 90, 180,
    270 degrees clockwise, or None when unsure) with its
    orientation_confidence.

    dpi: the scan's resolution, one number or (x, y) (default: not known,
      300 assumed).
    align, bilinear: the deskew the corners are chosen for, so that it draws
      the whole page and nothing else.
    width: the pixels in a row of a packed 1-bit image.
    """
    return _skewmend.find_page(image, dpi, align, bilinear, width)


def paper_size(page: Page) -> tuple[int, int]:
    """The page's (width, height) in pixels, as skewmend size prints them:
    for a tilted page the lengths of its top and left edges, truncated, for
    an upright one the differences of its corners."""
    return _skewmend.paper_size(page)


# The native class's constructor has no signature Python can read; this one
# is what Page(corners, slant) takes.
Page.__signature__ = inspect.Signature([  # type: ignore[attr-defined]
    inspect.Parameter("corners", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                      annotation="Sequence[Point]"),
    inspect.Parameter("slant", inspect.Parameter.POSITIONAL_OR_KEYWORD,
                      annotation="Point"),
])
