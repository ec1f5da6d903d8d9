// From a measured page to what the fit-to driver takes: a long slant
// vector for the tilt, and whole-pixel corners chosen so that the driver's
// own rounding (a centre averaged and truncated, a placement halved and
// truncated, a size measured and truncated, a bounding box from the
// extreme corners) draws exactly the page: every pixel of a page-sized
// destination samples the page where it should, to within half a pixel.
#pragma once

#include "find/evidence.h"
#include "skewmend_find.h"

namespace skewmend::find {

// The slant for a tilt (radians, clockwise positive): along the top edge
// for a clockwise page, the left edge for a counter-clockwise one, a
// million pixels long; (1000000, 0) when upright.
IMAGEPOINT SlantFor(double tilt, bool upright);

// The tilt the driver derives from a slant, in radians.
double DriverTilt(IMAGEPOINT slant);

// Corners, slant and size in *result for the measured page.
void ChooseCorners(const Measured& page, const skewmend_find_settings& settings,
                   skewmend_find_result* result);

}  // namespace skewmend::find
