// A page in a scan as a scanner driver describes it (four corners and the
// slant of an edge), and what every front end of the library (the tool, the
// Python module) derives from it and checks before a deskew: its size, its
// tilt, the corners against each other and against the scan.
#pragma once

#include <cstdint>
#include <string>

#include "skewmend.h"
#include "skewmend_find.h"

namespace skewmend::host {

// A scan that states no resolution is taken as one of this many dots per
// inch.
constexpr int kDefaultDpi = 300;
// The auto fill averages only the border pixels brighter than this.
constexpr int kDefaultThreshold = 200;
// The most tilt the page finder is asked to search, in degrees either way.
constexpr double kMostTilt = 30;
// How far, in degrees, the slant's tilt may differ from the corners' own.
constexpr double kSlantToleranceDegrees = 1.0;

struct PageCorners {
  IMAGEPOINT left_top{}, left_bottom{}, right_top{}, right_bottom{};
  IMAGEPOINT slant{};
};

void PutCorners(const PageCorners& page, SKEWMEND2* rec);

struct PageSize {
  int width = 0, height = 0;
};
// As the library measures it (fnGetPaperSize).
PageSize PaperSize(const PageCorners& page);

// The whole scan as an upright page: deskewing it copies the scan.
PageCorners WholeScan(int width, int height);
// The same four corners (the slants may differ).
bool SameCorners(const PageCorners& a, const PageCorners& b);
PageCorners CornersOf(const skewmend_find_result& found);

// The mean tilt of the four edges the corners draw, the same way round as
// the slant's (SlantRadians in fit/plan.h).
double CornersTilt(const PageCorners& page);

// How the front end names the corners and the slant in its messages.
struct GeometryWords {
  std::string corners_take;  // "--corners takes"
  std::string slant;         // "--slant"
};

// Empty when the corners form a convex quadrilateral in the order left-top,
// right-top, right-bottom, left-bottom round the page, overlapping the
// `width` x `height` scan (when both are above 0: else no scan is known),
// and the slant agrees with their tilt.  Otherwise what disagrees and what
// the corners imply.
std::string CheckPageGeometry(const PageCorners& page, int width, int height,
                              const GeometryWords& words);

// Pixel values as the library packs fill colours: 24 bits byte 0 | byte 1
// << 8 | byte 2 << 16, 8 bits the grey level, 1 bit 0 white and 1 black.
std::uint32_t WhiteValue(int bpp);
std::uint32_t BlackValue(int bpp);

}  // namespace skewmend::host
