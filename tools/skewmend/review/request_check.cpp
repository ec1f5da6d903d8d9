#include "review/request_check.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "fit/plan.h"
#include "frame/record.h"

namespace skewmend::tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

std::string PointText(const IMAGEPOINT& p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

std::string Degrees(double degrees) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f\xC2\xB0 %s", std::fabs(degrees),
                degrees >= 0 ? "clockwise" : "counter-clockwise");
  return text;
}

double EdgeLength(const IMAGEPOINT& a, const IMAGEPOINT& b) {
  return std::hypot(static_cast<double>(b.x) - a.x,
                    static_cast<double>(b.y) - a.y);
}

// z of the cross product of the edges a->b and b->c: positive where the
// path turns clockwise on the screen (rows growing downwards).
long long Turn(const IMAGEPOINT& a, const IMAGEPOINT& b, const IMAGEPOINT& c) {
  const long long ux = static_cast<long long>(b.x) - a.x;
  const long long uy = static_cast<long long>(b.y) - a.y;
  const long long vx = static_cast<long long>(c.x) - b.x;
  const long long vy = static_cast<long long>(c.y) - b.y;
  return ux * vy - uy * vx;
}

}  // namespace

FitGeometry DeriveFitGeometry(const SKEWMEND2& r, bool right_aligned) {
  // The driver's own arithmetic on the record as the export reads it.
  const CallerRecord record = ReadCallerRecord(r);
  SKEWMEND rotation;
  BuildFitRotation(FitWorkingCopy(record), right_aligned ? 1 : 0, &rotation);
  FitGeometry g;
  g.tilted = IsTilted(record.fields.slant);
  g.source_rect = rotation.srcimg.srect;
  g.destination_rect = rotation.dstimg.srect;
  g.centre = rotation.pos1;
  g.placement = rotation.pos2;
  g.radian = rotation.radian;
  g.source_width = record.src_width;
  g.destination_width = record.dst_width;
  return g;
}

PointF SourceToDestination(const FitGeometry& g, PointF p) {
  const double c = std::cos(g.radian), s = std::sin(g.radian);
  const double dx = p.x - g.centre.x, dy = p.y - g.centre.y;
  return {g.placement.x + dx * c + dy * s, g.placement.y - dx * s + dy * c};
}

PointF DestinationToSource(const FitGeometry& g, PointF p) {
  const double c = std::cos(g.radian), s = std::sin(g.radian);
  const double ex = p.x - g.placement.x, ey = p.y - g.placement.y;
  return {g.centre.x + ex * c - ey * s, g.centre.y + ex * s + ey * c};
}

double CornerTiltDegrees(const SKEWMEND2& r) {
  // Each edge's turn away from upright, clockwise positive.
  auto along = [](const IMAGEPOINT& a, const IMAGEPOINT& b) {
    return std::atan2(static_cast<double>(b.y) - a.y,
                      static_cast<double>(b.x) - a.x);
  };
  auto down = [](const IMAGEPOINT& top, const IMAGEPOINT& bottom) {
    return std::atan2(static_cast<double>(top.x) - bottom.x,
                      static_cast<double>(bottom.y) - top.y);
  };
  const double sum =
      along(r.leftTop, r.rightTop) + along(r.leftBottom, r.rightBottom) +
      down(r.leftTop, r.leftBottom) + down(r.rightTop, r.rightBottom);
  return sum / 4 * 180 / kPi;
}

namespace {

using Doubts = std::vector<std::string>;

// Corners that do not go round the page left-top, right-top, right-bottom,
// left-bottom; true when they do.
bool CheckCornerOrder(const SKEWMEND2& r, Doubts* doubts) {
  const IMAGEPOINT &lt = r.leftTop, &lb = r.leftBottom, &rt = r.rightTop,
                   &rb = r.rightBottom;
  struct Pair {
    const char *first, *second;
    const IMAGEPOINT &a, &b;
    bool vertical;  // a should be above b, else left of it
  } pairs[] = {{"LT", "LB", lt, lb, true},
               {"RT", "RB", rt, rb, true},
               {"LT", "RT", lt, rt, false},
               {"LB", "RB", lb, rb, false}};
  bool ordered = true;
  for (const Pair& p : pairs) {
    if (p.vertical ? p.a.y < p.b.y : p.a.x < p.b.x) continue;
    ordered = false;
    doubts->push_back(std::string(p.first) + " " + PointText(p.a) + " is not " +
                      (p.vertical ? "above " : "left of ") + p.second + " " +
                      PointText(p.b) + ": " +
                      (p.vertical ? "top and bottom" : "left and right") +
                      " corners swapped?");
  }
  if (ordered && (Turn(lt, rt, rb) <= 0 || Turn(rt, rb, lb) <= 0 ||
                  Turn(rb, lb, lt) <= 0 || Turn(lb, lt, rt) <= 0)) {
    ordered = false;
    doubts->push_back(
        "the corners LT, RT, RB, LB do not go round the page in that order: "
        "two of them swapped?");
  }
  return ordered;
}

// A slant that disagrees with the corners (`ordered`: they go round the
// page, so their tilt means something).
void CheckSlant(const SKEWMEND2& r, const FitGeometry& g, bool ordered,
                Doubts* doubts) {
  if (g.tilted && (r.slant.x < 0 || r.slant.y < 0))
    doubts->push_back("the slant " + PointText(r.slant) +
                      " has a negative component: the library expects the "
                      "direction of an edge running down and to the right");
  if (!ordered) return;
  const double corners = CornerTiltDegrees(r);
  const double turned = g.radian * 180 / kPi;  // what the library undoes
  const double shortest =
      std::max(1.0, std::min({EdgeLength(r.leftTop, r.rightTop),
                              EdgeLength(r.leftBottom, r.rightBottom),
                              EdgeLength(r.leftTop, r.leftBottom),
                              EdgeLength(r.rightTop, r.rightBottom)}));
  // Corners are whole pixels: two pixels along the shortest edge is as
  // close as they can tell the tilt.
  const double tolerance =
      std::max(0.15, std::atan(2.0 / shortest) * 180 / kPi);
  const double left_over = corners - turned;
  if (std::fabs(left_over) <= tolerance) return;
  if (!g.tilted) {
    doubts->push_back("the slant " + PointText(r.slant) +
                      " marks the page as upright, so it is not turned, "
                      "but its corners lie " +
                      Degrees(corners));
  } else if (std::fabs(corners + turned) <= tolerance) {
    doubts->push_back("the slant " + PointText(r.slant) +
                      " has the wrong sign: it says the page lies " +
                      Degrees(turned) + ", its corners lie " +
                      Degrees(corners) + ", so the turn doubles the tilt");
  } else {
    doubts->push_back("the slant " + PointText(r.slant) +
                      " says the page lies " + Degrees(turned) +
                      ", its corners " + Degrees(corners) + ": it ends up " +
                      Degrees(left_over));
  }
}

// An empty source rectangle, corners off the scan (unless the finder's),
// a destination rectangle outside its image.
void CheckRectangles(const SKEWMEND2& r, const FitGeometry& g, int scan_width,
                     int scan_height, bool corners_found, Doubts* doubts) {
  const IMAGERECT& s = g.source_rect;
  if (s.width <= 0 || s.height <= 0)
    doubts->push_back("the source rectangle (" + std::to_string(s.x) + "," +
                      std::to_string(s.y) + ") " + std::to_string(s.width) +
                      "x" + std::to_string(s.height) +
                      " is empty: nothing of the scan is drawn");
  const char* names[] = {"LT", "LB", "RT", "RB"};
  const IMAGEPOINT* corners[] = {&r.leftTop, &r.leftBottom, &r.rightTop,
                                 &r.rightBottom};
  for (int i = 0; i < 4; ++i) {
    const IMAGEPOINT& p = *corners[i];
    if (!corners_found &&
        (p.x < 0 || p.y < 0 || p.x > scan_width || p.y > scan_height))
      doubts->push_back(std::string(names[i]) + " " + PointText(p) +
                        " lies off the scan (" + std::to_string(scan_width) +
                        "x" + std::to_string(scan_height) + ")");
  }
  const IMAGERECT& d = g.destination_rect;
  if (d.x < 0 || d.y < 0 ||
      static_cast<long long>(d.x) + d.width > g.destination_width ||
      static_cast<long long>(d.y) + d.height > r.dstimg.im_h)
    doubts->push_back("the destination rectangle (" + std::to_string(d.x) +
                      "," + std::to_string(d.y) + ") " +
                      std::to_string(d.width) + "x" + std::to_string(d.height) +
                      " reaches outside the destination image (" +
                      std::to_string(g.destination_width) + "x" +
                      std::to_string(r.dstimg.im_h) + ")");
}

// The turned page reaching past the destination rectangle: that part cut.
void CheckCuts(const SKEWMEND2& r, const FitGeometry& g, Doubts* doubts) {
  const IMAGERECT& d = g.destination_rect;
  // How far the turned page reaches past each side of the rectangle.
  double past[4] = {0, 0, 0, 0};  // left, top, right, bottom
  for (const IMAGEPOINT* c :
       {&r.leftTop, &r.leftBottom, &r.rightTop, &r.rightBottom}) {
    const PointF p = SourceToDestination(g, {double(c->x), double(c->y)});
    past[0] = std::max(past[0], d.x - p.x);
    past[1] = std::max(past[1], d.y - p.y);
    past[2] = std::max(past[2], p.x - (static_cast<double>(d.x) + d.width));
    past[3] = std::max(past[3], p.y - (static_cast<double>(d.y) + d.height));
  }
  // Corners in whole pixels rarely make an exact rectangle: a pixel or two
  // cut along a long edge is their rounding, not the host's mistake.
  const double noticeable = std::max(2.5, 0.002 * std::max(d.width, d.height));
  const char* sides[] = {"left", "top", "right", "bottom"};
  for (int i = 0; i < 4; ++i)
    if (past[i] > noticeable)
      doubts->push_back("the turned page reaches " +
                        std::to_string(static_cast<int>(past[i] + 0.5)) +
                        " pixels past the destination rectangle's " + sides[i] +
                        " side: that part is cut");
}

}  // namespace

std::vector<std::string> CheckRequest(const SKEWMEND2& r, const FitGeometry& g,
                                      int scan_width, int scan_height,
                                      bool corners_found) {
  Doubts doubts;
  const bool ordered = CheckCornerOrder(r, &doubts);
  CheckSlant(r, g, ordered, &doubts);
  CheckRectangles(r, g, scan_width, scan_height, corners_found, &doubts);
  const IMAGERECT& s = g.source_rect;
  if (ordered && s.width > 0 && s.height > 0) CheckCuts(r, g, &doubts);
  return doubts;
}

}  // namespace skewmend::tool
