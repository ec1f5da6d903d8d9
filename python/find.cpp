/*
 * Hands a scan's rows to the page finder and turns its answers into Page values, quarter turns or
 * Python errors. Each search sets up its arguments with the GIL held, releases it while the rows
 * are prepared and searched, and takes it back before anything is thrown. find_page reports what
 * was found along with its confidence, while the path deskew() uses judges the find and may
 * replace it with the whole scan and a warning. One SourceImage can serve several searches in a
 * row, which share its prepared rows.
 */
#include "find.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "arguments.h"
#include "skewmend_find.h"

namespace skewmend::python {

namespace {

// Without the GIL: the source's rows, prepared, as the finder reads them.
skewmend_find_image FinderImage(SourceImage* source, int xdpi, int ydpi) {
  // Has to come before rows() is read, since a planned copy or packing is made here. FindPage gets
  // here twice with one source.
  source->Prepare();
  const Picture& picture = source->picture();
  skewmend_find_image scan{};
  scan.addr = source->rows().addr;
  scan.rowbytes = source->rows().rowbytes;
  scan.width = picture.width;
  scan.height = picture.height;
  scan.bpp = BitsPerPixel(picture.form);
  scan.xResolution = xdpi;
  scan.yResolution = ydpi;
  return scan;
}

// Which way up the content is; unsure when the finder cannot tell or
// refuses the image.
skewmend_find_orientation_result OrientationOf(SourceImage* source, int xdpi,
                                               int ydpi) {
  skewmend_find_orientation_result told{SKEWMEND_FIND_UNSURE, 0.0};
  py::gil_scoped_release unlocked;
  const skewmend_find_image scan = FinderImage(source, xdpi, ydpi);
  // A refusal counts as unsure instead of an error, and told is reset so that nothing a failed
  // call wrote there is passed on.
  if (skewmend_find_orientation(&scan, &told) != SKEWMEND_FIND_OK)
    told = {SKEWMEND_FIND_UNSURE, 0.0};
  return told;
}

// The page in the source, found for a deskew with this alignment and
// sampling; tilts are searched up to max_tilt where that is beyond the
// finder's own range.
Page FindIn(SourceImage* source, int xdpi, int ydpi, bool right, bool bilinear,
            double max_tilt = 0) {
  skewmend_find_settings settings;
  skewmend_find_default_settings(&settings);
  settings.alignment = right ? 1 : 0;
  settings.correct = bilinear ? 1 : 0;
  // max_tilt can only widen the search. If the finder's own range were 15, a max_tilt of 20 would
  // search to 20, while 5 would leave it at 15 and AutomaticPage would compare the tilt with 5
  // afterwards.
  if (max_tilt > settings.maxTiltDegrees)
    settings.maxTiltDegrees = std::min(kMostTilt, max_tilt);
  skewmend_find_result found{};
  int rc;
  {
    py::gil_scoped_release unlocked;
    const skewmend_find_image scan = FinderImage(source, xdpi, ydpi);
    rc = skewmend_find_page(&scan, &settings, &found);
  }
  // Checked once the block above has given the GIL back. pybind11 turns bad_alloc into
  // MemoryError.
  if (rc == SKEWMEND_FIND_NO_MEMORY) throw std::bad_alloc();
  if (rc != SKEWMEND_FIND_OK)
    throw py::value_error(
        "the page finder refused the image (skewmend_find_page returned " +
        std::to_string(rc) + ")");
  return {found.leftTop,
          found.leftBottom,
          found.rightTop,
          found.rightBottom,
          found.slant,
          Finding{found.tiltDegrees, skewmend_find_source_name(found.source),
                  found.confidence, -1, 0.0}};
}

Page FindPage(py::object image, py::object dpi, py::object align, bool bilinear,
              py::object width) {
  SourceImage source(image, width);
  const bool right = AlignRight(align);
  int xdpi, ydpi;
  ToDpi(dpi, &xdpi, &ydpi);
  Page page = FindIn(&source, xdpi, ydpi, right, bilinear);
  const skewmend_find_orientation_result told =
      OrientationOf(&source, xdpi, ydpi);
  // FindIn leaves the orientation at -1, so it is filled in here by a second search. Pages from
  // AutomaticPage keep the -1.
  page.finding->orientation =
      told.degrees == SKEWMEND_FIND_UNSURE ? -1 : told.degrees;
  page.finding->orientation_confidence = told.confidence;
  return page;
}

// The whole scan as an upright page: deskewing it copies the scan.
Page WholeScan(const Picture& scan) {
  // The right and bottom edges are width and height, not one less, so the corner differences give
  // the full size of the scan.
  return {{0, 0}, {0, scan.height}, {scan.width, 0}, {scan.width, scan.height},
          {0, 0}, std::nullopt};
}

}  // namespace

int UprightTurn(SourceImage* source, int xdpi, int ydpi) {
  const skewmend_find_orientation_result told =
      OrientationOf(source, xdpi, ydpi);
  // Content turned 90 degrees clockwise needs 270 more to come upright; the remainder turns 360
  // into 0 for content that is upright already.
  return told.degrees == SKEWMEND_FIND_UNSURE ? 0 : (360 - told.degrees) % 360;
}

Page AutomaticPage(SourceImage* source, int xdpi, int ydpi, bool right,
                   bool bilinear, double max_tilt) {
  const Page found = FindIn(source, xdpi, ydpi, right, bilinear, max_tilt);
  skewmend_find_settings defaults;
  skewmend_find_default_settings(&defaults);
  char why[160] = "";
  // Confidence is tested first, so a doubtful page that is also too tilted is reported as
  // doubtful. The tilt is signed, hence fabs below.
  if (found.finding->confidence < defaults.minConfidence)
    std::snprintf(why, sizeof why,
                  "not sure where the page is (confidence %.2f)",
                  found.finding->confidence);
  else if (max_tilt > 0 && std::fabs(found.finding->tilt_degrees) > max_tilt)
    std::snprintf(why, sizeof why,
                  "the page is tilted %.2f degrees, more than max_tilt %g",
                  found.finding->tilt_degrees, max_tilt);
  if (why[0] == 0) return found;
  const py::object category =
      py::module_::import("skewmend").attr("UnrotatedPageWarning");
  // A nonzero result means a warnings filter made this an error; the Python exception is then
  // already set and has to be thrown on.
  if (PyErr_WarnEx(category.ptr(),
                   (std::string(why) + "; left unrotated").c_str(), 1) != 0)
    throw py::error_already_set();
  return WholeScan(source->picture());
}

void AddFinder(py::module_& m) {
  m.attr("UnrotatedPageWarning") =
      py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
          "skewmend.UnrotatedPageWarning",
          "deskew() left the scan unrotated: the page finder was unsure, or "
          "found more tilt than max_tilt allows.",
          PyExc_UserWarning, nullptr));

  m.def("find_page", &FindPage, py::arg("image"), py::kw_only(),
        py::arg("dpi") = py::none(), py::arg("align") = "left",
        py::arg("bilinear") = false, py::arg("width") = py::none(),
        "Finds the page in a scan from its pixels, as skewmend find does: "
        "a Page\nwhose corners and slant deskew() takes, with its "
        "tilt_degrees, source and\nconfidence, and the orientation of its "
        "content (0, 90, 180, 270 degrees\nclockwise, or None when unsure) "
        "with its orientation_confidence.\n\n"
        "dpi: the scan's resolution, one number or (x, y) (default: not "
        "known, 300\n  assumed).\n"
        "align, bilinear: the deskew the corners are chosen for, so that "
        "it draws the\n  whole page and nothing else.\n"
        "width: the pixels in a row of a packed 1-bit image.");
}

}  // namespace skewmend::python
