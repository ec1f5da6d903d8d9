"""find_page and deskew's own finding of the page against skewmend find
--json and deskew --auto: the same numbers and the same bytes, at every
depth, and on the real scans."""
import json
import os
import shutil
import subprocess
import warnings

import numpy as np
import pytest
from PIL import Image

import skewmend
from conftest import (FORMS, SAMPLES, load, pixels, save, tilted_page,
                      width_argument)

WIDTH = 240
CORNERS = ("leftTop", "leftBottom", "rightTop", "rightBottom")

# A page tilted each way, and the options for which the corners are chosen.
FINDS = {
    "clockwise, defaults": (-4.5, {}, []),
    "counter-clockwise, right, bilinear, resolution": (
        2.25, {"align": "right", "bilinear": True, "dpi": 150},
        ["--align", "right", "--bilinear", "--dpi", "150"]),
}


def assert_same_finding(page, printed):
    """The page against the tool's JSON, to the decimals the tool prints."""
    assert page.corners == tuple(tuple(printed["corners"][c])
                                 for c in CORNERS)
    assert page.slant == tuple(printed["slant"])
    assert float(f"{page.tilt_degrees:.4f}") == printed["tilt_degrees"]
    assert page.source == printed["source"]
    assert float(f"{page.confidence:.2f}") == printed["confidence"]
    assert page.orientation == printed["orientation"]
    assert (float(f"{page.orientation_confidence:.2f}")
            == printed["orientation_confidence"])


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("case", FINDS)
def test_find_page_gives_the_tools_numbers(tool, tmp_path, form, case):
    degrees, keywords, arguments = FINDS[case]
    image = tilted_page(form, degrees)
    save(tmp_path / "scan.png", image, form, WIDTH)
    printed = json.loads(tool("find", tmp_path / "scan.png", "--json",
                              *arguments))

    page = skewmend.find_page(image, **keywords,
                              **width_argument(form, WIDTH))
    assert_same_finding(page, printed)
    assert page.source == "edges"
    assert page.tilt_degrees == pytest.approx(-degrees, abs=0.05)


# What deskew() is given and what it warns of, with the tool's options.
DESKEWS = {
    "found": (-4.5, {}, [], None),
    "found for the right end, bilinear, filled": (
        3.0, {"align": "right", "bilinear": True, "fill": "black"},
        ["--align", "right", "--bilinear", "--fill", "black"], None),
    "tilted more than allowed": (
        -4.5, {"max_tilt": 2}, ["--max-tilt", "2"], "more than max_tilt 2"),
    "blank, so unsure": (None, {}, [], "not sure where the page is"),
}


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize("case", DESKEWS)
def test_deskew_finds_the_page_as_the_tool_does(tool, tmp_path, form, case):
    degrees, keywords, arguments, warning = DESKEWS[case]
    if degrees is None:
        image = tilted_page(form, 0)
        image[...] = 0 if form == "packed" else 255 if form != "bool" else 1
    else:
        image = tilted_page(form, degrees)
    save(tmp_path / "scan.png", image, form, WIDTH)
    tool("deskew", tmp_path / "scan.png", tmp_path / "upright.png", "--auto",
         *arguments)

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = skewmend.deskew(image, **keywords,
                                 **width_argument(form, WIDTH))
    assert np.array_equal(result, load(tmp_path / "upright.png", form))
    messages = [str(w.message) for w in caught
                if w.category is skewmend.UnrotatedPageWarning]
    if warning is None:
        assert messages == []
    else:
        assert len(messages) == 1 and warning in messages[0], messages
        assert np.array_equal(pixels(result, form, WIDTH),
                              pixels(image, form, WIDTH))


# File names as a file system may hold them, with what JSON cannot carry.
NAMES = {
    "a byte that starts no character": b"scan-\xff.png",
    "a character cut short": b"scan-\xe2\x82.png",
    "an overlong slash": b"scan-\xc0\xaf.png",
    "a surrogate": b"scan-\xed\xa0\x80.png",
    "Latin-1, not UTF-8": b"r\xe9sum\xe9.png",
    "UTF-8 of two, three and four bytes": "é-€-\U0001F4C4.png".encode(),
    "a control character": b"scan\x01.png",
}


def test_find_json_is_valid_whatever_the_names_bytes(tmp_path):
    """Each name comes out as a JSON reader decodes its bytes: UTF-8 as it
    is, what is not UTF-8 as U+FFFD."""
    path = os.environ.get("SKEWMEND_TOOL", "")
    if not os.access(path, os.X_OK):
        pytest.skip("SKEWMEND_TOOL does not name the built skewmend tool")
    save(tmp_path / "scan.png", tilted_page("grey", 2), "grey")
    scans = [os.fsencode(tmp_path) + b"/" + name for name in NAMES.values()]
    for scan in scans:
        shutil.copyfile(tmp_path / "scan.png", scan)
    done = subprocess.run([path, "find", "--json", *scans],
                          capture_output=True, check=False)
    assert done.returncode == 0, done.stderr
    lines = done.stdout.decode("utf-8").splitlines()  # strict: must be UTF-8
    assert len(lines) == len(scans)
    for case, scan, line in zip(NAMES, scans, lines):
        assert json.loads(line)["file"] == scan.decode("utf-8", "replace"), \
            case


def test_an_unrotated_page_can_be_an_error():
    blank = np.full((200, 150), 255, np.uint8)
    with warnings.catch_warnings():
        warnings.simplefilter("error", skewmend.UnrotatedPageWarning)
        with pytest.raises(skewmend.UnrotatedPageWarning, match="not sure"):
            skewmend.deskew(blank)


def test_the_warning_names_the_line_that_called_deskew():
    blank = np.full((200, 150), 255, np.uint8)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        skewmend.deskew(blank)
    assert [(w.filename, w.category) for w in caught] == [
        (__file__, skewmend.UnrotatedPageWarning)]


def test_a_sideways_page_is_turned_upright_as_the_tool_turns_it(tool,
                                                                 tmp_path):
    """The text of a real scan turned a quarter the wrong way is found
    sideways, turned upright, then deskewed; turn=0 keeps it sideways."""
    if not SAMPLES.is_dir():
        pytest.skip(f"{SAMPLES} is absent")
    with Image.open(SAMPLES / "imgsrc002.png") as file:
        sideways = np.rot90(np.asarray(file)).copy()
    Image.fromarray(sideways).save(tmp_path / "sideways.png")
    printed = json.loads(tool("find", tmp_path / "sideways.png", "--json"))
    page = skewmend.find_page(sideways)
    assert_same_finding(page, printed)
    assert page.orientation == 270

    heights = []
    for keywords, arguments in (({}, []), ({"turn": 0}, ["--no-turn"])):
        tool("deskew", tmp_path / "sideways.png", tmp_path / "upright.png",
             "--auto", "--overwrite", *arguments)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", skewmend.UnrotatedPageWarning)
            result = skewmend.deskew(sideways, **keywords)
        with Image.open(tmp_path / "upright.png") as file:
            assert np.array_equal(result, np.asarray(file)), keywords
        heights.append(result.shape[0] / result.shape[1])
    assert heights[0] > 1 > heights[1], "turned upright, then kept sideways"


def sample_scans():
    if not SAMPLES.is_dir():
        return [pytest.param(None, marks=pytest.mark.skip(
            reason=f"{SAMPLES} is absent"))]
    return sorted(p.name for p in SAMPLES.glob("*.png"))


@pytest.mark.parametrize("name", sample_scans())
def test_real_scans_give_the_tools_page_and_bytes(tool, tmp_path, name):
    with Image.open(SAMPLES / name) as file:
        image = np.asarray(file)
        dpi = file.info.get("dpi")
    dpi = tuple(round(d) for d in dpi) if dpi else None
    printed = json.loads(tool("find", SAMPLES / name, "--json"))
    assert_same_finding(skewmend.find_page(image, dpi=dpi), printed)

    tool("deskew", SAMPLES / name, tmp_path / "upright.png", "--auto",
         "--bilinear")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", skewmend.UnrotatedPageWarning)
        result = skewmend.deskew(image, dpi=dpi, bilinear=True)
    with Image.open(tmp_path / "upright.png") as file:
        assert np.array_equal(result, np.asarray(file))
