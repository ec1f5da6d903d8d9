// What the library makes of a host's deskew request, by the library's own
// fit plan on the record as traced, so that a picture can show it: the
// rectangle it rotates, the centre, where that centre lands and the angle.
// And the doubts a support engineer would have looking at the corners and
// slant.
#pragma once

#include <string>
#include <vector>

#include "skewmend.h"

namespace skewmend::tool {

struct FitGeometry {
  bool tilted = false;           // both slant components non-zero
  IMAGERECT source_rect{};       // the part of the scan that is rotated
  IMAGERECT destination_rect{};  // what the kernel may write
  IMAGEPOINT centre{};           // the middle of the four corners
  IMAGEPOINT placement{};        // where the centre lands
  double radian = 0;             // positive turns the picture counter-clockwise
  int source_width = 0, destination_width = 0;  // as the driver reads them
};

// As the fit-to driver derives it: the record's version decides the widths,
// the slant the rectangle and angle, the alignment the placement; values
// wrap in 32 bits as the driver's do.
FitGeometry DeriveFitGeometry(const SKEWMEND2& record, bool right_aligned);

struct PointF {
  double x = 0, y = 0;
};

// Where a source position lands in the destination, and back.
PointF SourceToDestination(const FitGeometry& fit, PointF source);
PointF DestinationToSource(const FitGeometry& fit, PointF destination);

// The page's tilt as its corners show it, in degrees, positive turned
// clockwise on the screen: the mean of its four edges' directions.
double CornerTiltDegrees(const SKEWMEND2& record);

// One sentence per doubt about the request: corners out of order, a slant
// that disagrees with the corners (a wrong sign, an upright slant on a
// tilted page), an empty source rectangle, corners off the scan (unless
// `corners_found`: the page finder's may be), a page that does not fit the
// destination rectangle.  Empty when nothing looks wrong.
std::vector<std::string> CheckRequest(const SKEWMEND2& record,
                                      const FitGeometry& fit, int scan_width,
                                      int scan_height, bool corners_found);

}  // namespace skewmend::tool
