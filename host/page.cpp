/*
 * Describes a page by its corners and slant, checks that description and converts it to and from
 * the library's records. The geometry check runs from shape to position to slant and stops at the
 * first disagreement, since each later test relies on the corners having passed the earlier ones.
 * Angles are in radians, positive clockwise on the screen, and become degrees only for messages
 * and the tolerance.
 */
#include "page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fit/plan.h"

namespace skewmend::host {

namespace {

constexpr double kPi = 3.14159265358979323846;

double Degrees(double radians) { return radians * 180 / kPi; }

std::string Angle(double radians) {
  char text[64];
  // Below this the two decimals would read 0.00, so no direction is given.
  if (std::fabs(Degrees(radians)) < 0.005) return "upright";
  std::snprintf(text, sizeof text, "tilted %.2f° %s",
                std::fabs(Degrees(radians)),
                radians > 0 ? "clockwise" : "counter-clockwise");
  return text;
}

// The slant the library needs for a page tilted by `radians`.
std::string SlantFor(double radians) {
  // The slant is a rise over 1000: a tilt of 2 degrees gives 1000 * 0.0349, rounded to 35, so
  // "1000,35" clockwise and "35,1000" the other way. Tilts under about 0.03 degree round to 0 and
  // give the upright "0,0".
  const long long run = std::llround(1000 * std::tan(std::fabs(radians)));
  if (run == 0) return "0,0";
  return radians > 0 ? "1000," + std::to_string(run)
                     : std::to_string(run) + ",1000";
}

// Cross product of the edges a-b and b-c. With rows counted downwards it is positive for a
// clockwise turn at b and 0 when the three points lie on one line.
long long Cross(IMAGEPOINT a, IMAGEPOINT b, IMAGEPOINT c) {
  return static_cast<long long>(b.x - a.x) * (c.y - b.y) -
         static_cast<long long>(b.y - a.y) * (c.x - b.x);
}

}  // namespace

double CornersTilt(const PageCorners& p) {
  auto along = [](IMAGEPOINT from, IMAGEPOINT to) {  // a top or bottom edge
    return std::atan2(to.y - from.y, to.x - from.x);
  };
  auto down = [](IMAGEPOINT from, IMAGEPOINT to) {  // a left or right edge
    // Negated so that both kinds of edge agree in sign: on a page turned clockwise the left edge
    // runs down and to the left, say by (-35, 1000), which must give +2 degrees like a top edge of
    // (1000, 35).
    return -std::atan2(to.x - from.x, to.y - from.y);
  };
  return (along(p.left_top, p.right_top) +
          along(p.left_bottom, p.right_bottom) +
          down(p.left_top, p.left_bottom) + down(p.right_top, p.right_bottom)) /
         4;
}

std::string CheckPageGeometry(const PageCorners& p, int width, int height,
                              const GeometryWords& words) {
  const IMAGEPOINT round[4] = {p.left_top, p.right_top, p.right_bottom,
                               p.left_bottom};
  int clockwise = 0, counter = 0;
  for (int i = 0; i < 4; ++i) {
    const long long turn =
        Cross(round[i], round[(i + 1) % 4], round[(i + 2) % 4]);
    if (turn > 0) ++clockwise;
    if (turn < 0) ++counter;
  }
  // Four turns the same way make a convex outline; all counter-clockwise means it is mirrored. A
  // mix, or a turn of 0 that neither count takes, falls to the next test.
  if (counter == 4)
    return "the corners go round the page the wrong way: left and right (or "
           "top and bottom) are swapped; " +
           words.corners_take +
           " left-top, left-bottom, right-top, right-bottom";
  if (clockwise != 4)
    return "the corners do not form a convex four-sided page (two edges "
           "cross, fold back or lie on one line); " +
           words.corners_take +
           " left-top, left-bottom, right-top, right-bottom";
  int x0 = round[0].x, x1 = x0, y0 = round[0].y, y1 = y0;
  for (const IMAGEPOINT& c : round) {
    x0 = std::min(x0, c.x);
    x1 = std::max(x1, c.x);
    y0 = std::min(y0, c.y);
    y1 = std::max(y1, c.y);
  }
  const bool scan_known = width > 0 && height > 0;
  // Compares the page's bounding box with the scan, so a page partly outside passes.
  if (scan_known && (x1 < 0 || y1 < 0 || x0 >= width || y0 >= height))
    return "the page (columns " + std::to_string(x0) + " to " +
           std::to_string(x1) + ", rows " + std::to_string(y0) + " to " +
           std::to_string(y1) + ") lies wholly outside the " +
           std::to_string(width) + "x" + std::to_string(height) + " scan";

  const double corners = CornersTilt(p);
  const std::string slant =
      std::to_string(p.slant.x) + "," + std::to_string(p.slant.y);
  // A slant with a zero component means an upright page to the library, so only a slant with both
  // parts non-zero has its signs checked.
  if (p.slant.x != 0 && p.slant.y != 0 && (p.slant.x < 0 || p.slant.y < 0))
    return words.slant + " " + slant +
           " points up or to the left; a tilted page's slant runs down and "
           "to the right (both numbers positive). The corners are " +
           Angle(corners) + ", which is " + words.slant + " " +
           SlantFor(corners);
  const double tilt = SlantRadians(p.slant);
  if (std::fabs(Degrees(tilt - corners)) > kSlantToleranceDegrees)
    return words.slant + " " + slant + " says the page is " + Angle(tilt) +
           ", but the corners are " + Angle(corners) + ", which is " +
           words.slant + " " + SlantFor(corners);
  return "";
}

// Sets only the corners and slant; cbSize, the images, bpp and the rest stay the caller's to fill.
void PutCorners(const PageCorners& page, SKEWMEND2* rec) {
  rec->leftTop = page.left_top;
  rec->leftBottom = page.left_bottom;
  rec->rightTop = page.right_top;
  rec->rightBottom = page.right_bottom;
  rec->slant = page.slant;
}

PageSize PaperSize(const PageCorners& page) {
  SKEWMEND2 rec{};
  PutCorners(page, &rec);
  int size[2];
  fnGetPaperSize(&rec, size);
  return {size[0], size[1]};
}

PageCorners WholeScan(int width, int height) {
  PageCorners page;
  // The far corners lie at width and height, not one less, because an upright page is measured as
  // the plain difference of its corners.
  page.left_top = {0, 0};
  page.left_bottom = {0, height};
  page.right_top = {width, 0};
  page.right_bottom = {width, height};
  page.slant = {0, 0};
  return page;
}

bool SameCorners(const PageCorners& a, const PageCorners& b) {
  auto same = [](IMAGEPOINT p, IMAGEPOINT q) {
    return p.x == q.x && p.y == q.y;
  };
  return same(a.left_top, b.left_top) && same(a.left_bottom, b.left_bottom) &&
         same(a.right_top, b.right_top) && same(a.right_bottom, b.right_bottom);
}

PageCorners CornersOf(const skewmend_find_result& found) {
  PageCorners page;
  // Takes the corners chosen for the driver, not measuredCorners, so they suit the alignment and
  // sampling the search was given.
  page.left_top = found.leftTop;
  page.left_bottom = found.leftBottom;
  page.right_top = found.rightTop;
  page.right_bottom = found.rightBottom;
  page.slant = found.slant;
  return page;
}

std::uint32_t WhiteValue(int bpp) {
  // Depths other than 1 and 8 get the 24-bit value.
  return bpp == 1 ? 0 : bpp == 8 ? 0xFF : 0xFFFFFF;
}

std::uint32_t BlackValue(int bpp) { return bpp == 1 ? 1 : 0; }

}  // namespace skewmend::host
