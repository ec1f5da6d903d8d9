// The page finder on NumPy arrays: find_page, and the page and turn deskew()
// finds for itself when it is given no page.
#pragma once

#include <pybind11/pybind11.h>

#include "array_image.h"
#include "page.h"

namespace skewmend::python {

// The most tilt the finder searches, in degrees either way.
constexpr double kMostTilt = 30;

// deskew's own page, as skewmend deskew --auto finds it: the page found for
// this alignment and sampling, or the whole scan unrotated when the finder
// is unsure or finds more tilt than max_tilt (0: any) allows, with an
// UnrotatedPageWarning that says which.  Needs the GIL; the finder runs
// without it.
Page AutomaticPage(SourceImage* source, int xdpi, int ydpi, bool right,
                   bool bilinear, double max_tilt);

// How far the scan is to be turned clockwise (0, 90, 180 or 270) to put its
// text upright, as deskew --auto turns it: 0 when the finder is unsure.
int UprightTurn(SourceImage* source, int xdpi, int ydpi);

// Adds find_page and UnrotatedPageWarning to the module.
void AddFinder(py::module_& m);

}  // namespace skewmend::python
