// Edge evidence.  On the reduced image each row (for the left and right
// sides) and each column (top and bottom) is walked in from the scan's
// border across the backing to the first pixel that stays on the paper's
// side of the level half-way between them; a consensus line per side
// throws out what is not that side (the neighbouring edge past a corner, a
// torn corner, a finger).  Each side is then measured again at full
// resolution: across a short window around the coarse line, the edge lies
// where the backing's share of the window's pixels adds up to, which is
// exact for any symmetric blur and needs no threshold.  The four sides'
// tilts, weighed by how well each measures it, give the page's tilt, and
// the four lines refitted at that common tilt give a rectangle.
#include <algorithm>
#include <cmath>

#include "find/evidence.h"
#include "find/line_fit.h"

namespace skewmend::find {

namespace {

constexpr double kPi = 3.14159265358979323846;

enum Side { kLeft, kRight, kTop, kBottom };

// For a side: whether its scanlines are rows, and whether the walk in goes
// toward lower coordinates.
bool AlongRows(Side side) { return side == kLeft || side == kRight; }
bool FromFar(Side side) { return side == kRight || side == kBottom; }

int Scanlines(const Grey& g, Side side) {
  return AlongRows(side) ? g.height : g.width;
}
int Depth(const Grey& g, Side side) {
  return AlongRows(side) ? g.width : g.height;
}
// Reduced pixel at `depth` in from the side on scanline `line`.
int ValueAt(const Grey& g, Side side, int line, int depth) {
  const int d = FromFar(side) ? Depth(g, side) - 1 - depth : depth;
  return AlongRows(side) ? g.at(d, line) : g.at(line, d);
}

// The backing's level along a side: the median of the pixels one in from
// it, or -1 when fewer than half of them are near that median.
int BackingLevel(const Grey& g, Side side, int tolerance) {
  const int n = Scanlines(g, side);
  int histogram[256] = {};
  for (int i = 0; i < n; ++i) ++histogram[ValueAt(g, side, i, 1)];
  int seen = 0, median = 0;
  while (seen + histogram[median] <= n / 2) seen += histogram[median++];
  int near = 0;
  for (int v = std::max(0, median - tolerance);
       v <= std::min(255, median + tolerance); ++v)
    near += histogram[v];
  return 2 * near >= n ? median : -1;
}

struct SideFit {
  bool found = false;
  LineFit fit;        // at full resolution, continuous coordinates
  double tilt = 0;    // radians, clockwise positive
  double weight = 0;  // inverse variance of the tilt, up to a constant
  double inlier_share = 0;
};

// Coarse points of one side on the reduced image, in full-resolution
// continuous coordinates.
std::vector<EdgePoint> CoarsePoints(const Grey& g, Side side, int factor,
                                    int backing, int paper) {
  std::vector<EdgePoint> points;
  const double level = (backing + paper) / 2.0;
  const bool dark = backing < paper;
  auto on_backing = [&](int v) { return dark ? v < level : v > level; };
  const int n = Scanlines(g, side), depth = Depth(g, side);
  const int max_depth = depth * 45 / 100;
  points.reserve(static_cast<std::size_t>(n));
  for (int line = 0; line < n; ++line) {
    if (!on_backing(ValueAt(g, side, line, 1))) continue;
    for (int d = 2; d + 2 < max_depth; ++d) {
      const int v = ValueAt(g, side, line, d);
      if (on_backing(v) || on_backing(ValueAt(g, side, line, d + 1)) ||
          on_backing(ValueAt(g, side, line, d + 2)))
        continue;
      const int before = ValueAt(g, side, line, d - 1);
      const double step = before == v ? 0.5 : (level - before) / (v - before);
      const double in = d - 0.5 + step;  // continuous depth of the crossing
      const double s = FromFar(side) ? depth - in : in;
      points.push_back({(line + 0.5) * factor, s * factor});
      break;
    }
  }
  return points;
}

// The side measured again at full resolution around the coarse line.
std::vector<EdgePoint> FinePoints(const skewmend_find_image& image, Side side,
                                  const LineFit& coarse, int factor,
                                  int min_contrast) {
  std::vector<EdgePoint> points;
  const int length = AlongRows(side) ? image.height : image.width;
  const int depth = AlongRows(side) ? image.width : image.height;
  const int half = factor + 6;
  const int window = 2 * half;
  // Stay a few coarse pixels away from the ends, where the neighbouring
  // edge comes in.
  const int t0 = std::max(0, static_cast<int>(coarse.t_min) + 2 * factor);
  const int t1 =
      std::min(length - 1, static_cast<int>(coarse.t_max) - 2 * factor);
  if (t1 <= t0 || depth < window) return points;
  const int step = std::max(1, (t1 - t0) / 700);
  float v[64];
  points.reserve(static_cast<std::size_t>((t1 - t0) / step + 1));
  for (int t = t0; t <= t1; t += step) {
    const double predicted = coarse.line.At(t + 0.5);
    int start = static_cast<int>(std::floor(predicted)) - half;
    start = std::max(0, std::min(start, depth - window));
    if (AlongRows(side))
      ReadRun(image, start, t, window, false, v);
    else
      ReadRun(image, t, start, window, true, v);
    // Backing on the outer end of the window, paper on the inner.
    const bool far = FromFar(side);
    const float outer =
        far ? (v[window - 1] + v[window - 2]) / 2 : (v[0] + v[1]) / 2;
    const float inner =
        far ? (v[0] + v[1]) / 2 : (v[window - 1] + v[window - 2]) / 2;
    if (std::fabs(inner - outer) < min_contrast / 2.0f) continue;
    double backing_share = 0;
    for (int i = 0; i < window; ++i)
      backing_share +=
          std::min(1.0f, std::max(0.0f, (inner - v[i]) / (inner - outer)));
    const double s =
        far ? start + window - backing_share : start + backing_share;
    points.push_back({t + 0.5, s});
  }
  return points;
}

SideFit MeasureSide(const skewmend_find_image& image, const Grey& g, Side side,
                    int factor, int paper, int min_contrast) {
  SideFit out;
  const int backing = BackingLevel(g, side, min_contrast / 2);
  if (backing < 0 || std::abs(backing - paper) < min_contrast) return out;
  const std::vector<EdgePoint> coarse_points =
      CoarsePoints(g, side, factor, backing, paper);
  const int scanlines = Scanlines(g, side);
  LineFit coarse;
  if (!FitLineConsensus(coarse_points, 1.0 * factor, std::max(8, scanlines / 5),
                        &coarse))
    return out;
  const std::vector<EdgePoint> fine =
      FinePoints(image, side, coarse, factor, min_contrast);
  LineFit fit = coarse;
  if (fine.size() < 8 || !RefineLine(fine, 1.0 * factor, 0.75, &fit))
    return out;
  out.found = true;
  out.fit = fit;
  // Rows as t: x = offset + slope * y, and a clockwise page's left edge
  // leans left going down.  Columns as t: y = offset + slope * x.
  out.tilt =
      AlongRows(side) ? -std::atan(fit.line.slope) : std::atan(fit.line.slope);
  const double extent = std::max(1.0, fit.t_max - fit.t_min);
  out.weight = fit.inliers * extent * extent / (fit.spread * fit.spread + 0.01);
  out.inlier_share =
      static_cast<double>(fit.inliers) / std::max<std::size_t>(1, fine.size());
  return out;
}

}  // namespace

int PaperLevel(const Grey& g) {
  int histogram[256] = {};
  int n = 0;
  for (int y = g.height / 4; y < g.height * 3 / 4; ++y)
    for (int x = g.width / 4; x < g.width * 3 / 4; ++x) {
      ++histogram[g.at(x, y)];
      ++n;
    }
  if (n == 0) return 255;
  // The 80th percentile: paper outnumbers ink on any page worth finding.
  int seen = 0, v = 0;
  while (v < 255 && seen + histogram[v] < n * 4 / 5) seen += histogram[v++];
  return v;
}

Measured FindEdges(const skewmend_find_image& image, const Grey& reduced,
                   int factor, const skewmend_find_settings& settings) {
  Measured m;
  if (reduced.width < 16 || reduced.height < 16) return m;
  const int paper = PaperLevel(reduced);
  SideFit sides[4];
  for (int s = 0; s < 4; ++s) {
    sides[s] = MeasureSide(image, reduced, static_cast<Side>(s), factor, paper,
                           settings.minEdgeContrast);
    if (!sides[s].found) return m;
  }
  // The sides that agree with the middle of the four tilts.
  double tilts[4];
  for (int s = 0; s < 4; ++s) tilts[s] = sides[s].tilt;
  std::sort(tilts, tilts + 4);
  const double middle = (tilts[1] + tilts[2]) / 2;
  const double agree = 0.2 * kPi / 180;
  double sum = 0, weights = 0, least_share = 1;
  int agreeing = 0;
  for (const SideFit& side : sides) {
    if (std::fabs(side.tilt - middle) > agree) continue;
    ++agreeing;
    sum += side.tilt * side.weight;
    weights += side.weight;
    least_share = std::min(least_share, side.inlier_share);
  }
  if (agreeing < 3 || weights <= 0) return m;
  const double tilt = sum / weights;
  if (std::fabs(tilt) > settings.maxTiltDegrees * kPi / 180) return m;

  // The four lines at the common tilt: x = a + b y for left and right,
  // y = a + b x for top and bottom.
  const double across = -std::tan(tilt), along = std::tan(tilt);
  double a[4];
  for (int s = 0; s < 4; ++s) {
    const SideFit& side = sides[s];
    const double slope = AlongRows(static_cast<Side>(s)) ? across : along;
    // The offset through the side's own line at the middle of its inliers.
    const double mid_t = (side.fit.t_min + side.fit.t_max) / 2;
    a[s] = side.fit.line.At(mid_t) - slope * mid_t;
  }
  auto corner = [&](Side vertical, Side horizontal, int index) {
    const double x =
        (a[vertical] + across * a[horizontal]) / (1 - across * along);
    m.x[index] = x;
    m.y[index] = a[horizontal] + along * x;
  };
  corner(kLeft, kTop, kLeftTop);
  corner(kLeft, kBottom, kLeftBottom);
  corner(kRight, kTop, kRightTop);
  corner(kRight, kBottom, kRightBottom);
  const double width = std::hypot(m.x[kRightTop] - m.x[kLeftTop],
                                  m.y[kRightTop] - m.y[kLeftTop]);
  const double height = std::hypot(m.x[kLeftBottom] - m.x[kLeftTop],
                                   m.y[kLeftBottom] - m.y[kLeftTop]);
  if (m.x[kRightTop] <= m.x[kLeftTop] || m.y[kLeftBottom] <= m.y[kLeftTop] ||
      width < image.width / 5.0 || height < image.height / 5.0)
    return m;
  m.found = true;
  m.tilt = tilt;
  m.confidence = (agreeing == 4 ? 0.6 : 0.4) + 0.4 * least_share;
  return m;
}

}  // namespace skewmend::find
