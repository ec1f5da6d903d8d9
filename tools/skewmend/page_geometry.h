// The page's corners and slant checked against each other and against the
// scan before they reach the library, which takes them as they come.
#pragma once

#include <string>

#include "options.h"

namespace skewmend::tool {

// How far, in degrees, the slant's tilt may differ from the corners' own.
constexpr double kSlantToleranceDegrees = 1.0;

// The tilt the library reads from a slant, in radians: positive for a page
// turned clockwise on the screen, 0 for an upright one.
double SlantTilt(IMAGEPOINT slant);
// The mean tilt of the four edges the corners draw, the same way round.
double CornersTilt(const PageGeometry& page);

// Empty when the corners form a convex quadrilateral in the order left-top,
// right-top, right-bottom, left-bottom round the page, overlapping the
// `width` x `height` scan (when both are above 0: else no scan is known),
// and the slant agrees with their tilt.  Otherwise what disagrees and what
// the corners imply.
std::string CheckPageGeometry(const PageGeometry& page, int width, int height);

}  // namespace skewmend::tool
