/*
 * Runs the host layer's page search on a NumPy image and turns its result into a Page, with the
 * content's orientation added by a second pass. Arguments are read with the GIL held, the searches
 * run without it, and failures are thrown once it is back. The conversions of scans, results and
 * failures, and the warning for a scan left unrotated, are open to other callers as well.
 */
#include "find.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <string>

#include "arguments.h"
#include "host/find.h"
#include "host/page.h"
#include "skewmend_find.h"

namespace skewmend::python {

namespace {

// Which way up the content is; unsure when the finder cannot tell or
// refuses the image.
skewmend_find_orientation_result OrientationOf(SourceImage* source, int xdpi,
                                               int ydpi) {
  skewmend_find_orientation_result told;
  py::gil_scoped_release unlocked;
  host::UprightTurn(ScanOf(source, xdpi, ydpi), &told);
  return told;
}

// The search and the orientation test each build their scan from the same SourceImage, which stays
// alive across both.
Page FindPage(py::object image, py::object dpi, py::object align, bool bilinear,
              py::object width) {
  SourceImage source(image, width);
  host::FindRequest request;
  request.right = AlignRight(align);
  request.bilinear = bilinear;
  int xdpi, ydpi;
  // Without dpi= the finder is given 0 by 0; no default is put in its place here, as Deskew does.
  ToDpi(dpi, &xdpi, &ydpi);
  skewmend_find_result found{};
  host::Failure failure;
  std::string error;
  bool done;
  {
    py::gil_scoped_release unlocked;
    done = host::FindPage(ScanOf(&source, xdpi, ydpi), request, &found,
                          &failure, &error);
  }
  if (!done) RaiseFailure(failure, error);
  Page page = PageOf(found);
  const skewmend_find_orientation_result told =
      OrientationOf(&source, xdpi, ydpi);
  // Unsure is stored as -1, which the Page's orientation property shows as None.
  page.finding->orientation =
      told.degrees == SKEWMEND_FIND_UNSURE ? -1 : told.degrees;
  page.finding->orientation_confidence = told.confidence;
  return page;
}

}  // namespace

host::ScanImage ScanOf(SourceImage* source, int xdpi, int ydpi) {
  // Prepare must come before rows() is read, because it may move the rows to a copy. The scan only
  // borrows that memory, so source must outlive it.
  source->Prepare();
  const Picture& picture = source->picture();
  host::ScanImage scan;
  scan.addr = source->rows().addr;
  scan.rowbytes = source->rows().rowbytes;
  scan.width = picture.width;
  scan.height = picture.height;
  scan.bpp = BitsPerPixel(picture.form);
  scan.xdpi = xdpi;
  scan.ydpi = ydpi;
  return scan;
}

Page PageOf(const skewmend_find_result& found) {
  const host::PageCorners corners = host::CornersOf(found);
  // Filled by position: the corners and the slant share one type, so a changed field order in Page
  // would compile and mix them up. The last two values stand for an orientation not yet looked
  // for, until FindPage sets them.
  return {corners.left_top,
          corners.left_bottom,
          corners.right_top,
          corners.right_bottom,
          corners.slant,
          Finding{found.tiltDegrees, skewmend_find_source_name(found.source),
                  found.confidence, -1, 0.0}};
}

void RaiseFailure(host::Failure failure, const std::string& error) {
  // pybind11 turns std::bad_alloc into MemoryError.
  if (failure == host::Failure::kMemory) throw std::bad_alloc();
  throw py::value_error(error);
}

void WarnUnrotated(const std::string& why) {
  // Fetched from the module at each call, so AddFinder must have put it there first.
  const py::object category =
      py::module_::import("skewmend._skewmend").attr("UnrotatedPageWarning");
  // Level 2: the line that called skewmend.deskew, past the package's own.
  if (PyErr_WarnEx(category.ptr(), (why + "; left unrotated").c_str(), 2) != 0)
    throw py::error_already_set();
}

void AddFinder(py::module_& m) {
  // The call returns a new reference, which reinterpret_steal takes over without counting it
  // twice. The base must be a warning class, or PyErr_WarnEx would refuse it.
  m.attr("UnrotatedPageWarning") =
      py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
          "skewmend.UnrotatedPageWarning",
          "deskew() left the scan unrotated: the page finder was unsure, or "
          "found more tilt than max_tilt allows.",
          PyExc_UserWarning, nullptr));

  m.def("find_page", &FindPage, py::arg("image"), py::arg("dpi"),
        py::arg("align"), py::arg("bilinear"), py::arg("width"));
}

}  // namespace skewmend::python
