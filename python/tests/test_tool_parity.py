"""Each function against the skewmend tool on the same picture and options:
the same bytes, at every depth and in each pixel form."""
import numpy as np
import pytest

import skewmend
from conftest import (ANTICLOCKWISE, CLOCKWISE, FORMS, UPRIGHT, load, save,
                      scan, width_argument)

WIDTH, HEIGHT = 200, 160

# A background value that is not white, in each form's own terms and as
# the tool's --background or --fill takes it.
DARK = {
    "rgb": ((10, 20, 30), "10,20,30"),
    "grey": (77, "77"),
    "bool": (False, "black"),
    "packed": (1, "1"),
}

ROTATIONS = {
    "nearest about the centre": ({"degrees": 7.5}, ["--angle", "7.5"]),
    "bilinear, placed and sized": (
        {"degrees": -33.25, "bilinear": True, "about": (20, 30),
         "to": (70, 40), "size": (97, 81), "background": "dark"},
        ["--angle", "-33.25", "--bilinear", "--about", "20,30", "--to",
         "70,40", "--size", "97x81", "--background", "dark"]),
}

DESKEWS = {
    "clockwise, defaults": (CLOCKWISE, {}, []),
    "anticlockwise, right, bilinear, filled, sized": (
        ANTICLOCKWISE,
        {"align": "right", "bilinear": True, "fill": "dark",
         "size": (130, 120)},
        ["--align", "right", "--bilinear", "--fill", "dark", "--size",
         "130x120"]),
    "upright, no fill, threshold, resolution": (
        UPRIGHT, {"fill": "none", "threshold": 150, "dpi": (150, 200),
                  "size": (150, 110)},
        ["--fill", "none", "--threshold", "150", "--dpi", "150,200",
         "--size", "150x110"]),
    "auto fill from a low threshold at low resolution": (
        CLOCKWISE, {"threshold": 100, "dpi": 96},
        ["--threshold", "100", "--dpi", "96"]),
    "turned a quarter first, at two resolutions": (
        CLOCKWISE, {"turn": 90, "dpi": (100, 300)},
        ["--turn", "90", "--dpi", "100,300"]),
    "turned a half first": (ANTICLOCKWISE, {"turn": 180}, ["--turn", "180"]),
    "a slant the corners deny, trusted": (
        (CLOCKWISE[0], ANTICLOCKWISE[1]), {"trust_geometry": True},
        ["--trust-geometry"]),
}


def with_dark(form, keywords, arguments):
    value, text = DARK[form]
    keywords = {k: value if v == "dark" else v for k, v in keywords.items()}
    arguments = [text if a == "dark" else a for a in arguments]
    return keywords, arguments


def corner_arguments(page):
    corners, slant = page
    return ["--corners", ",".join(str(c) for point in corners for c in point),
            "--slant", ",".join(map(str, slant))]


def assert_same_bytes(result, expected):
    assert result.dtype == expected.dtype
    assert result.shape == expected.shape
    assert np.array_equal(result, expected), (
        f"{np.count_nonzero(result != expected)} bytes differ")


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("case", ROTATIONS)
def test_rotate_gives_the_tools_bytes(tool, tmp_path, form, case):
    keywords, arguments = with_dark(form, *ROTATIONS[case])
    image = scan(form, WIDTH, HEIGHT)
    save(tmp_path / "in.png", image, form, WIDTH)
    tool("rotate", tmp_path / "in.png", tmp_path / "out.png", *arguments)

    result = skewmend.rotate(image, **keywords,
                             **width_argument(form, WIDTH))
    assert_same_bytes(result, load(tmp_path / "out.png", form))


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("case", DESKEWS)
def test_deskew_gives_the_tools_bytes(tool, tmp_path, form, case):
    page, keywords, arguments = DESKEWS[case]
    keywords, arguments = with_dark(form, keywords, arguments)
    image = scan(form, WIDTH, HEIGHT)
    save(tmp_path / "in.png", image, form, WIDTH)
    tool("deskew", tmp_path / "in.png", tmp_path / "out.png",
         *corner_arguments(page), *arguments)

    result = skewmend.deskew(image, page=skewmend.Page(*page), **keywords,
                             **width_argument(form, WIDTH))
    assert_same_bytes(result, load(tmp_path / "out.png", form))


@pytest.mark.parametrize("page", [
    CLOCKWISE, ANTICLOCKWISE, UPRIGHT,
    (((10, 20), (12, 220), (110, 25), (0, 0)), (0, 5)),
    (((300, 20), (300, 10), (100, 20), (100, 10)), (0, 0)),
    (((0, 0), (-4, 3), (3, 4), (0, 0)), (100, 3)),
])
def test_paper_size_is_what_the_tool_prints(tool, page):
    width, height = skewmend.paper_size(skewmend.Page(*page))
    # Some of these corners form no page: measured as they are.
    printed = tool("size", *corner_arguments(page), "--trust-geometry")
    assert printed == f"{width}x{height}\n"
