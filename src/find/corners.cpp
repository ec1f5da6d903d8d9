// The driver's arithmetic is mirrored here, not called, so the finder
// stays apart from it; the tests hold the two together by deskewing found
// pages through the exports.
#include "find/corners.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace skewmend::find {

namespace {

constexpr double kSlantLength = 1000000;
constexpr double kPi = 3.14159265358979323846;

struct Point {
  double x, y;
};

bool Tilted(IMAGEPOINT slant) { return slant.x != 0 && slant.y != 0; }

// fnGetPaperSize.
void PaperSize(const IMAGEPOINT c[4], IMAGEPOINT slant, int size[2]) {
  if (Tilted(slant)) {
    const double wx = c[kLeftTop].x - c[kRightTop].x;
    const double wy = c[kLeftTop].y - c[kRightTop].y;
    const double hx = c[kLeftTop].x - c[kLeftBottom].x;
    const double hy = c[kLeftTop].y - c[kLeftBottom].y;
    size[0] = static_cast<int>(std::sqrt(wy * wy + wx * wx));
    size[1] = static_cast<int>(std::sqrt(hy * hy + hx * hx));
  } else {
    size[0] = c[kRightTop].x - c[kLeftTop].x;
    size[1] = c[kLeftBottom].y - c[kLeftTop].y;
  }
}

// The driver's source rectangle, as first and one-past-last column and row
// (before it is cut to the scan, which only drops pixels that do not
// exist).
void SourceBox(const IMAGEPOINT c[4], IMAGEPOINT slant, int size[2],
               int box[4]) {
  if (!Tilted(slant)) {
    box[0] = std::min(c[kLeftTop].x, c[kLeftBottom].x);
    box[1] = std::min(c[kLeftTop].y, c[kRightTop].y);
    box[2] = box[0] + size[0];
    box[3] = box[1] + size[1];
  } else if (slant.x >= slant.y) {
    box[0] = c[kLeftBottom].x;
    box[1] = c[kLeftTop].y;
    box[2] = c[kRightTop].x;
    box[3] = c[kRightBottom].y;
  } else {
    box[0] = c[kLeftTop].x;
    box[1] = c[kRightTop].y;
    box[2] = c[kRightBottom].x;
    box[3] = c[kLeftBottom].y;
  }
}

int Centre(const int v[4]) {
  const std::int64_t sum = std::int64_t{v[0]} + v[1] + v[2] + v[3];
  return static_cast<int>(sum / 4);
}

}  // namespace

IMAGEPOINT SlantFor(double tilt, bool upright) {
  if (upright) return {static_cast<int>(kSlantLength), 0};
  const int across =
      static_cast<int>(std::lround(kSlantLength * std::tan(std::fabs(tilt))));
  // A tilt too small to move the slant off an axis is upright as well.
  if (tilt > 0 || across == 0) return {static_cast<int>(kSlantLength), across};
  return {across, static_cast<int>(kSlantLength)};
}

double DriverTilt(IMAGEPOINT slant) {
  if (!Tilted(slant)) return 0;
  const double dx = slant.x, dy = slant.y;
  return dx > dy ? std::atan(dy / dx) : -std::atan(dx / dy);
}

void ChooseCorners(const Measured& page, const skewmend_find_settings& settings,
                   skewmend_find_result* result) {
  const bool upright = std::fabs(page.tilt) < page.upright_below;
  const IMAGEPOINT slant = SlantFor(page.tilt, upright);
  const double tilt = DriverTilt(slant);
  const double c = std::cos(tilt), s = std::sin(tilt);
  const Point e1{c, s}, e2{-s, c};  // along the top edge, down the left

  // The page's size in whole pixels and its centre.
  Point centre{0, 0};
  for (int i = 0; i < 4; ++i) {
    centre.x += page.x[i] / 4;
    centre.y += page.y[i] / 4;
  }
  auto length = [&](int a, int b) {
    return std::hypot(page.x[a] - page.x[b], page.y[a] - page.y[b]);
  };
  const int width = std::max(
      1, static_cast<int>(std::lround(
             (length(kLeftTop, kRightTop) + length(kLeftBottom, kRightBottom)) /
             2)));
  const int height = std::max(
      1, static_cast<int>(std::lround(
             (length(kLeftTop, kLeftBottom) + length(kRightTop, kRightBottom)) /
             2)));

  // Where the driver places the centre in a page-sized destination: half
  // the width from the left, or its mirror image from the right.
  const int place_x =
      settings.alignment == 1 ? width - width / 2 - 1 : width / 2;
  const int place_y = height / 2;
  // Destination pixel (x, y) samples the scan at pos1 + (x - place_x) e1 +
  // (y - place_y) e2 in pixel indices (plus half a pixel each way for the
  // bilinear kernel); it should sample the page at (x + 0.5, y + 0.5) from
  // its top-left corner.
  const double bias = settings.correct != 0 ? 0.5 : 0.0;
  const double ox = place_x + 0.5 - width / 2.0;
  const double oy = place_y + 0.5 - height / 2.0;
  const Point ideal{centre.x - 0.5 - bias + ox * e1.x + oy * e2.x,
                    centre.y - 0.5 - bias + ox * e1.y + oy * e2.y};
  const int pos1[2] = {static_cast<int>(std::floor(ideal.x + 0.5)),
                       static_cast<int>(std::floor(ideal.y + 0.5))};
  // The first and last columns and rows the destination samples.
  int need[4] = {
      std::numeric_limits<int>::max(), std::numeric_limits<int>::max(),
      std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
  for (int corner = 0; corner < 4; ++corner) {
    const double dx = (corner & 1 ? width - 1 : 0) - place_x;
    const double dy = (corner & 2 ? height - 1 : 0) - place_y;
    // Both kernels take the pixel (or block) at the sampling position
    // rounded, halves up.
    const double sx = pos1[0] + dx * e1.x + dy * e2.x;
    const double sy = pos1[1] + dx * e1.y + dy * e2.y;
    const int ix = static_cast<int>(std::floor(sx + 0.5));
    const int iy = static_cast<int>(std::floor(sy + 0.5));
    need[0] = std::min(need[0], ix);
    need[1] = std::min(need[1], iy);
    need[2] = std::max(need[2], ix + 1);
    need[3] = std::max(need[3], iy + 1);
  }

  // The corners of a width x height page about the centre, to start from.
  Point ideal_corner[4];
  for (int i = 0; i < 4; ++i) {
    const double u = (i == kRightTop || i == kRightBottom ? 0.5 : -0.5) * width;
    const double v =
        (i == kLeftBottom || i == kRightBottom ? 0.5 : -0.5) * height;
    ideal_corner[i] = {centre.x + u * e1.x + v * e2.x,
                       centre.y + u * e1.y + v * e2.y};
  }
  IMAGEPOINT start[4];
  for (int i = 0; i < 4; ++i)
    start[i] = {static_cast<int>(std::lround(ideal_corner[i].x)),
                static_cast<int>(std::lround(ideal_corner[i].y))};

  // Nudge leftTop, rightTop and leftBottom by a pixel or two until the
  // driver measures the page's size and its box holds every sample; then
  // rightBottom, which only the centre and one side of the box read, makes
  // the centre come out right.
  const bool clockwise = Tilted(slant) && slant.x >= slant.y;
  const bool counter = Tilted(slant) && slant.x < slant.y;
  IMAGEPOINT best[4] = {start[0], start[1], start[2], start[3]};
  double best_cost = std::numeric_limits<double>::max();
  for (int reach = 1;
       reach <= 2 && best_cost == std::numeric_limits<double>::max(); ++reach) {
    const int span = 2 * reach + 1;
    const int combinations = span * span * span * span * span * span;
    for (int k = 0; k < combinations; ++k) {
      int code = k;
      auto next = [&] {
        const int d = code % span - reach;
        code /= span;
        return d;
      };
      IMAGEPOINT cand[4] = {start[0], start[1], start[2], start[3]};
      cand[kLeftTop].x += next();
      cand[kLeftTop].y += next();
      cand[kRightTop].x += next();
      cand[kRightTop].y += next();
      cand[kLeftBottom].x += next();
      cand[kLeftBottom].y += next();
      int size[2];
      PaperSize(cand, slant, size);
      if (size[0] != width || size[1] != height) continue;
      double cost = 0;
      for (int i : {kLeftTop, kRightTop, kLeftBottom}) {
        const double dx = cand[i].x - ideal_corner[i].x;
        const double dy = cand[i].y - ideal_corner[i].y;
        cost += dx * dx + dy * dy;
      }
      if (cost >= best_cost) continue;
      // rightBottom: of the values that give the centre, one the box
      // accepts, nearest its ideal.
      bool ok = true;
      for (int axis = 0; axis < 2 && ok; ++axis) {
        auto coord = [axis](IMAGEPOINT& p) -> int& {
          return axis == 0 ? p.x : p.y;
        };
        const double target = axis == 0 ? ideal_corner[kRightBottom].x
                                        : ideal_corner[kRightBottom].y;
        const bool in_box = axis == 0 ? counter : clockwise;
        const int least = axis == 0 ? need[2] : need[3];
        const int base = static_cast<int>(std::lround(target));
        double nearest = std::numeric_limits<double>::max();
        int chosen = 0;
        for (int value = base - 8; value <= base + 8; ++value) {
          coord(cand[kRightBottom]) = value;
          int v[4];
          for (int i = 0; i < 4; ++i) v[i] = coord(cand[i]);
          if (Centre(v) != pos1[axis] || (in_box && value < least)) continue;
          if (std::fabs(value - target) < nearest) {
            nearest = std::fabs(value - target);
            chosen = value;
          }
        }
        ok = nearest != std::numeric_limits<double>::max();
        coord(cand[kRightBottom]) = chosen;
      }
      if (!ok) continue;
      int box[4];
      SourceBox(cand, slant, size, box);
      if (box[0] > need[0] || box[1] > need[1] || box[2] < need[2] ||
          box[3] < need[3])
        continue;
      const double dx = cand[kRightBottom].x - ideal_corner[kRightBottom].x;
      const double dy = cand[kRightBottom].y - ideal_corner[kRightBottom].y;
      cost += dx * dx + dy * dy;
      if (cost < best_cost) {
        best_cost = cost;
        for (int i = 0; i < 4; ++i) best[i] = cand[i];
      }
    }
  }
  result->leftTop = best[kLeftTop];
  result->leftBottom = best[kLeftBottom];
  result->rightTop = best[kRightTop];
  result->rightBottom = best[kRightBottom];
  result->slant = slant;
  result->tiltDegrees = upright ? 0.0 : tilt * 180 / kPi;
  int size[2];
  PaperSize(best, slant, size);
  result->pageWidth = size[0];
  result->pageHeight = size[1];
  for (int i = 0; i < 4; ++i) {
    result->measuredCorners[2 * i] = page.x[i];
    result->measuredCorners[2 * i + 1] = page.y[i];
  }
}

}  // namespace skewmend::find
