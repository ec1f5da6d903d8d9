// Edge evidence.  On the reduced image each row (from the scan's left and
// right borders) and each column (from the top and bottom) is walked in
// across the backing to the first pixel that stays on the paper's side of
// the level half-way between them, darker or lighter; where another
// backing follows the first (a lid's shadow, then the lid), the walk goes
// on from it.  A consensus line, then a second, through each walk's points
// throws out what is not an edge (a torn corner, a finger) and keeps both
// sides a steep page shows to one border.  Each line gives the page's tilt
// (its direction modulo a quarter turn) and which side of the page it is;
// the lines agreeing on a tilt make the page, each side is measured again
// at full resolution across a short window around its coarse line (the
// edge lies where the backing's share of the window's pixels adds up to,
// exact for any symmetric blur, no threshold), and the sides refitted at
// their common tilt give a rectangle.  Two sides are enough: a side not
// seen is where the page runs past the scan's border, and the rectangle
// reaches as far as the scan shows the page.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "find/evidence.h"
#include "find/line_fit.h"

namespace skewmend::find {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180;
// Lines whose tilts agree this well make one page.
constexpr double kAgreeDegrees = 0.3;
// Sides whose fine tilts differ from the page's by more are left out.
constexpr double kSideAgreeDegrees = 0.2;
// Backing varies by no more than this from one pixel of the reduced image
// to the next, on average, between a border and the page (grey levels).
constexpr double kBackingRoughness = 8;

enum Border { kLeftBorder, kRightBorder, kTopBorder, kBottomBorder };

// For a border: whether its scanlines are rows, and whether the walk in
// goes toward lower coordinates.
bool AlongRows(Border b) { return b == kLeftBorder || b == kRightBorder; }
bool FromFar(Border b) { return b == kRightBorder || b == kBottomBorder; }

int Scanlines(const Grey& g, Border b) {
  return AlongRows(b) ? g.height : g.width;
}
int Depth(const Grey& g, Border b) { return AlongRows(b) ? g.width : g.height; }
// The reduced pixels of one scanline, from the border in: pixel d is
// first[d * step].
struct Scanline {
  const std::uint8_t* first;
  std::ptrdiff_t step;
  int operator[](int d) const { return first[d * step]; }
};

Scanline ScanlineAt(const Grey& g, Border b, int line) {
  if (AlongRows(b))
    return FromFar(b) ? Scanline{g.row(line) + g.width - 1, -1}
                      : Scanline{g.row(line), 1};
  return FromFar(b) ? Scanline{g.row(g.height - 1) + line, -g.width}
                    : Scanline{g.row(0) + line, g.width};
}

// The backing along a border, `depth` pixels in from it: the median of
// those pixels unlike the paper (by the contrast or more) where they are a
// fifth of the border or more and at least half of them lie near that
// median (within `tolerance`); -1 otherwise.  A fifth: a lid's shadow or a
// dark border may run down part of a side only.
int BackingLevel(const Grey& g, Border b, int depth, int paper, int contrast,
                 int tolerance) {
  const int n = Scanlines(g, b);
  if (depth >= Depth(g, b)) return -1;
  int histogram[256] = {};
  int unlike = 0;
  for (int i = 0; i < n; ++i) {
    const int v = ScanlineAt(g, b, i)[depth];
    if (std::abs(v - paper) < contrast) continue;
    ++histogram[v];
    ++unlike;
  }
  if (unlike < std::max(8, n / 5)) return -1;
  int seen = 0, median = 0;
  while (seen + histogram[median] <= unlike / 2) seen += histogram[median++];
  int near = 0;
  for (int v = std::max(0, median - tolerance);
       v <= std::min(255, median + tolerance); ++v)
    near += histogram[v];
  return 2 * near >= unlike ? median : -1;
}

// Coarse points of a border's walk on the reduced image, in
// full-resolution continuous coordinates (t along the border, s across),
// from `start` pixels in: the first crossing on each scanline that begins
// on the backing, a step from the backing's side of the level to the
// paper's that holds for three pixels.  `reached`, when given, gets each
// scanline's crossing depth in reduced pixels (-1 for none).
std::vector<EdgePoint> CoarsePoints(const Grey& g, Border b, int factor,
                                    int backing, int paper, int start,
                                    std::vector<int>* reached = nullptr,
                                    double* roughness = nullptr) {
  std::vector<EdgePoint> points;
  double steps = 0, count = 0;
  const int n = Scanlines(g, b), depth = Depth(g, b);
  const int max_depth = depth * 45 / 100;
  if (reached != nullptr) reached->assign(static_cast<std::size_t>(n), -1);
  if (start + 1 >= depth) return points;
  // In the direction where the backing is low: the backing's side is
  // below `level`.
  const bool dark = backing < paper;
  const int sign = dark ? 1 : -1;
  const int level2 = backing + paper;  // twice the level
  auto on_backing = [&](int v) { return sign * (2 * v - level2) < 0; };
  const int contrast = std::abs(paper - backing);
  points.reserve(static_cast<std::size_t>(n));
  for (int line = 0; line < n; ++line) {
    const Scanline v = ScanlineAt(g, b, line);
    if (!on_backing(v[start])) continue;
    for (int d = start + 1; d + 2 < max_depth; ++d) {
      if (on_backing(v[d]) || on_backing(v[d + 1]) || on_backing(v[d + 2]))
        continue;
      // A step, not a slope: light falling off across the paper crosses
      // the level too, but slowly.
      if (2 * std::abs(v[d + 1] - v[std::max(0, d - 2)]) < contrast) break;
      const int before = v[d - 1], here = v[d];
      const double step =
          before == here ? 0.5 : (level2 / 2.0 - before) / (here - before);
      const double in = d - 0.5 + step;  // continuous depth of the crossing
      const double s = FromFar(b) ? depth - in : in;
      points.push_back({(line + 0.5) * factor, s * factor});
      if (reached != nullptr) (*reached)[line] = d;
      // The backing crossed, short of the blur before the step.
      int line_steps = 0;
      for (int i = start; i + 3 < d; ++i)
        line_steps += std::abs(v[i + 1] - v[i]);
      steps += line_steps;
      count += std::max(0, d - 3 - start);
      break;
    }
  }
  if (roughness != nullptr) *roughness = count > 0 ? steps / count : 0;
  return points;
}

// A point in the scan, x right and y down.
struct Point {
  double x, y;
};

Point ToScan(Border b, double t, double s) {
  return AlongRows(b) ? Point{s, t} : Point{t, s};
}

// A line through a walk's coarse points, as a candidate side of the page.
struct Candidate {
  Border border = kLeftBorder;
  Point a{0, 0}, b{0, 0};  // the ends of its inliers, in the scan
  double tilt = 0;         // the page tilt it implies, radians
  bool across = false;     // the page's top or bottom (else left or right)
  double extent = 0;       // length of its inliers along the border
  bool strip = false;      // another backing lies beyond it
  int contrast = 0;        // grey levels between its backing and the paper
};

// The page tilt a line of direction (dx, dy) in the scan implies, in
// (-45, 45] degrees, and whether it runs across the page (top or bottom)
// or down it.
void TiltOf(double dx, double dy, double* tilt, bool* across) {
  double angle = std::atan2(dy, dx);  // (-pi, pi]
  if (angle < 0) angle += kPi;        // [0, pi)
  if (angle <= kPi / 4) {
    *tilt = angle, *across = true;
  } else if (angle > 3 * kPi / 4) {
    *tilt = angle - kPi, *across = true;
  } else {
    *tilt = angle - kPi / 2, *across = false;
  }
}

// The difference of two tilts taken modulo a quarter turn.
double TiltDifference(double a, double b) {
  double d = std::fmod(a - b, kPi / 2);
  if (d > kPi / 4) d -= kPi / 2;
  if (d < -kPi / 4) d += kPi / 2;
  return d;
}

// Up to two consensus lines through `points`, appended to `out`.
void LinesOf(std::vector<EdgePoint> points, Border b, int factor,
             int min_points, int contrast, std::vector<Candidate>* out) {
  for (int k = 0; k < 2; ++k) {
    LineFit fit;
    if (!FitLineConsensus(points, 1.0 * factor, min_points, &fit)) return;
    Candidate c;
    c.border = b;
    c.a = ToScan(b, fit.t_min, fit.line.At(fit.t_min));
    c.b = ToScan(b, fit.t_max, fit.line.At(fit.t_max));
    const double dt = 1, ds = fit.line.slope;
    if (AlongRows(b))
      TiltOf(ds, dt, &c.tilt, &c.across);
    else
      TiltOf(dt, ds, &c.tilt, &c.across);
    c.extent = fit.t_max - fit.t_min;
    c.contrast = contrast;
    out->push_back(c);
    // The rest, for a second line: what lies well off this one.
    std::vector<EdgePoint> rest;
    for (const EdgePoint& p : points)
      if (std::fabs(p.s - fit.line.At(p.t)) > 3.0 * factor) rest.push_back(p);
    points.swap(rest);
  }
}

// The lines a border's walk finds, and where another backing lies beyond
// the first (a lid's shadow before the lid), those the walk finds from it.
void LinesOfWalk(const Grey& g, Border b, const BorderWalk& walk, int factor,
                 int paper, int min_contrast, std::vector<Candidate>* out) {
  if (walk.backing < 0) return;
  const int tolerance = std::max(3, min_contrast / 2);
  const int scanlines = Scanlines(g, b);
  const int min_points = std::max(8, scanlines / 5);
  // Beyond the first crossing: a second backing where most scanlines
  // that crossed meet one level, unlike the paper and the first.
  std::vector<int> depths;
  for (int d : walk.reached)
    if (d >= 0) depths.push_back(d);
  int second = -1, beyond = 0;
  if (static_cast<int>(depths.size()) >= min_points) {
    std::nth_element(depths.begin(), depths.begin() + depths.size() * 9 / 10,
                     depths.end());
    beyond = depths[depths.size() * 9 / 10] + 2;
    second = BackingLevel(g, b, beyond, paper, min_contrast, tolerance);
    if (second >= 0 && std::abs(second - walk.backing) < min_contrast)
      second = -1;
  }
  const std::size_t before = out->size();
  LinesOf(walk.points, b, factor, min_points, std::abs(walk.backing - paper),
          out);
  if (second < 0) return;
  double roughness = 0;
  const std::vector<EdgePoint> next =
      CoarsePoints(g, b, factor, second, paper, beyond, nullptr, &roughness);
  if (roughness > kBackingRoughness) return;
  const std::size_t found = out->size();
  LinesOf(next, b, factor, min_points, std::abs(second - paper), out);
  if (out->size() > found)
    for (std::size_t i = before; i < found; ++i) (*out)[i].strip = true;
}

// A side of the page being measured: its candidates' span and line.
struct SideFit {
  bool found = false;
  LineFit fit;       // at full resolution, in its own frame
  bool rows = true;  // t is the row (else the column)
  double tilt = 0;   // radians, clockwise positive
  double weight = 0;
  double inlier_share = 0;
  Point middle{0, 0};  // on the line, at the middle of its inliers
  int contrast = 0;    // the least of its lines' backings against the paper
};

// The side measured at full resolution along rows (or columns) across
// the coarse line s = coarse.At(t), t from t0 to t1, the backing toward
// higher s when `far`.
std::vector<EdgePoint> FinePoints(const skewmend_find_image& image, bool rows,
                                  bool far, const Line& coarse, double t0,
                                  double t1, int factor, int min_contrast) {
  std::vector<EdgePoint> points;
  const int length = rows ? image.height : image.width;
  const int depth = rows ? image.width : image.height;
  const int half = factor + 6;
  const int window = 2 * half;
  // Stay a few coarse pixels away from the ends, where the neighbouring
  // edge comes in.
  const int first = std::max(0, static_cast<int>(t0) + 3 * factor);
  const int last = std::min(length - 1, static_cast<int>(t1) - 3 * factor);
  if (last <= first || depth < window) return points;
  const int step = std::max(1, (last - first) / 700);
  float v[64];
  points.reserve(static_cast<std::size_t>((last - first) / step + 1));
  for (int t = first; t <= last; t += step) {
    const double predicted = coarse.At(t + 0.5);
    int start = static_cast<int>(std::floor(predicted)) - half;
    if (start < 0 || start > depth - window) continue;
    if (rows)
      ReadRun(image, start, t, window, false, v);
    else
      ReadRun(image, t, start, window, true, v);
    // Backing on the outer end of the window, paper on the inner.
    const float outer =
        far ? (v[window - 1] + v[window - 2]) / 2 : (v[0] + v[1]) / 2;
    const float inner =
        far ? (v[0] + v[1]) / 2 : (v[window - 1] + v[window - 2]) / 2;
    if (std::fabs(inner - outer) < min_contrast / 2.0f) continue;
    const float across = 1 / (inner - outer);
    double backing_share = 0;
    for (int i = 0; i < window; ++i)
      backing_share += std::min(1.0f, std::max(0.0f, (inner - v[i]) * across));
    const double s =
        far ? start + window - backing_share : start + backing_share;
    points.push_back({t + 0.5, s});
  }
  return points;
}

// The candidates of one side measured again at full resolution.  `normal`
// points from the page out to the backing.
SideFit MeasureSide(const skewmend_find_image& image,
                    const std::vector<const Candidate*>& lines, Point normal,
                    double page_tilt, int factor, int min_contrast) {
  SideFit out;
  // Along rows where the side runs more down than across.
  Point dir{0, 0};
  for (const Candidate* c : lines) {
    const double dx = c->b.x - c->a.x, dy = c->b.y - c->a.y;
    const double sign = dir.x * dx + dir.y * dy < 0 ? -1 : 1;
    dir.x += sign * dx;
    dir.y += sign * dy;
  }
  const bool rows = std::fabs(dir.y) >= std::fabs(dir.x);
  auto t_of = [rows](Point p) { return rows ? p.y : p.x; };
  auto s_of = [rows](Point p) { return rows ? p.x : p.y; };
  // The coarse line in this frame through the longest candidate, and the
  // span of all of them.
  const Candidate* longest = lines[0];
  for (const Candidate* c : lines)
    if (c->extent > longest->extent) longest = c;
  const double ta = t_of(longest->a), tb = t_of(longest->b);
  if (std::fabs(tb - ta) < 1) return out;
  Line coarse;
  coarse.slope = (s_of(longest->b) - s_of(longest->a)) / (tb - ta);
  coarse.offset = s_of(longest->a) - coarse.slope * ta;
  double t0 = 1e30, t1 = -1e30;
  for (const Candidate* c : lines)
    for (Point p : {c->a, c->b}) {
      t0 = std::min(t0, t_of(p));
      t1 = std::max(t1, t_of(p));
    }
  const bool far = (rows ? normal.x : normal.y) > 0;
  const std::vector<EdgePoint> fine =
      FinePoints(image, rows, far, coarse, t0, t1, factor, min_contrast);
  LineFit fit;
  fit.line = coarse;
  if (fine.size() < 8 || !RefineLine(fine, 1.0 * factor, 0.75, &fit))
    return out;
  out.found = true;
  out.fit = fit;
  out.rows = rows;
  bool across;
  if (rows)
    TiltOf(fit.line.slope, 1, &out.tilt, &across);
  else
    TiltOf(1, fit.line.slope, &out.tilt, &across);
  // The side's own tilt beside the page's, not a quarter turn away.
  out.tilt = page_tilt + TiltDifference(out.tilt, page_tilt);
  const double extent = std::max(1.0, fit.t_max - fit.t_min);
  out.weight = fit.inliers * extent * extent / (fit.spread * fit.spread + 0.01);
  out.inlier_share =
      static_cast<double>(fit.inliers) / std::max<std::size_t>(1, fine.size());
  const double mid_t = (fit.t_min + fit.t_max) / 2;
  const double mid_s = fit.line.At(mid_t);
  out.middle = rows ? Point{mid_s, mid_t} : Point{mid_t, mid_s};
  out.contrast = 255;
  for (const Candidate* c : lines)
    out.contrast = std::min(out.contrast, c->contrast);
  return out;
}

// The scan's rectangle cut by the half-plane a u + b v >= c, u and v the
// page frame's coordinates of its points.
std::vector<Point> Clip(const std::vector<Point>& polygon, double a, double b,
                        double c) {
  std::vector<Point> out;
  const std::size_t n = polygon.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Point p = polygon[i], q = polygon[(i + 1) % n];
    const double fp = a * p.x + b * p.y - c, fq = a * q.x + b * q.y - c;
    if (fp >= 0) out.push_back(p);
    if ((fp >= 0) != (fq >= 0)) {
      const double k = fp / (fp - fq);
      out.push_back({p.x + k * (q.x - p.x), p.y + k * (q.y - p.y)});
    }
  }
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
  // The commonest level of the brighter half, smoothed over a few levels:
  // paper outnumbers ink on any page worth finding, though a chart or a
  // picture in the middle may darken a fifth of it or more.
  int seen = 0, median = 0;
  while (median < 255 && seen + histogram[median] < n / 2)
    seen += histogram[median++];
  int best = median, best_count = -1;
  for (int v = median; v <= 255; ++v) {
    int count = 0;
    for (int d = -2; d <= 2; ++d)
      if (v + d >= 0 && v + d <= 255) count += histogram[v + d];
    if (count > best_count) {
      best_count = count;
      best = v;
    }
  }
  return best;
}

Walks WalkBorders(const Grey& reduced, int factor, int min_contrast) {
  Walks walks;
  walks.paper = PaperLevel(reduced);
  if (reduced.width < 16 || reduced.height < 16) return walks;
  const int tolerance = std::max(3, min_contrast / 2);
  for (Border b : {kLeftBorder, kRightBorder, kTopBorder, kBottomBorder}) {
    BorderWalk& walk = walks.border[b];
    const int backing =
        BackingLevel(reduced, b, 1, walks.paper, min_contrast, tolerance);
    if (backing < 0) continue;
    double roughness = 0;
    std::vector<int> reached;
    std::vector<EdgePoint> points = CoarsePoints(
        reduced, b, factor, backing, walks.paper, 1, &reached, &roughness);
    // Backing is even, or even in parts (a shadow, then the lid); a picture
    // running off the page is not.
    if (roughness > kBackingRoughness) continue;
    walk.backing = backing;
    walk.reached.swap(reached);
    walk.points.swap(points);
  }
  return walks;
}

Measured FindEdges(const skewmend_find_image& image, const Grey& reduced,
                   const Walks& walks, int factor,
                   const skewmend_find_settings& settings) {
  Measured m;
  if (reduced.width < 16 || reduced.height < 16) return m;
  const int paper = walks.paper;
  const int contrast = settings.minEdgeContrast;
  std::vector<Candidate> candidates;
  for (Border b : {kLeftBorder, kRightBorder, kTopBorder, kBottomBorder})
    LinesOfWalk(reduced, b, walks.border[b], factor, paper, contrast,
                &candidates);

  // The tilt most of the lines' length agrees on.
  const double max_tilt = settings.maxTiltDegrees * kDegree;
  double best_weight = 0, tilt = 0;
  for (const Candidate& seed : candidates) {
    if (seed.strip) continue;
    double weight = 0, sum = 0;
    for (const Candidate& c : candidates) {
      const double d = TiltDifference(c.tilt, seed.tilt);
      if (c.strip || std::fabs(d) > kAgreeDegrees * kDegree) continue;
      weight += c.extent;
      sum += c.extent * d;
    }
    if (weight > best_weight) {
      best_weight = weight;
      tilt = seed.tilt + sum / weight;
    }
  }
  if (best_weight <= 0) return m;

  // Which side of the page each agreeing line is: the backing lies
  // outside the page, on the side its border's walk came from.
  const double c0 = std::cos(tilt), s0 = std::sin(tilt);
  const Point e1{c0, s0}, e2{-s0, c0};  // along the top edge, down the left
  std::vector<const Candidate*> by_side[4];
  for (const Candidate& c : candidates) {
    if (c.strip ||
        std::fabs(TiltDifference(c.tilt, tilt)) > kAgreeDegrees * kDegree)
      continue;
    const Point out = c.border == kLeftBorder    ? Point{-1, 0}
                      : c.border == kRightBorder ? Point{1, 0}
                      : c.border == kTopBorder   ? Point{0, -1}
                                                 : Point{0, 1};
    const Point axis = c.across ? e2 : e1;
    const double toward = out.x * axis.x + out.y * axis.y;
    if (std::fabs(toward) < 0.2) continue;  // grazing: cannot tell
    const int side = c.across ? (toward < 0 ? kSideTop : kSideBottom)
                              : (toward < 0 ? kSideLeft : kSideRight);
    by_side[side].push_back(&c);
  }
  // Lines of one side at different places: the longest, and those with it.
  for (auto& lines : by_side) {
    if (lines.size() < 2) continue;
    const Candidate* longest = lines[0];
    for (const Candidate* c : lines)
      if (c->extent > longest->extent) longest = c;
    const bool across = longest->across;
    auto offset = [&](const Candidate* c) {
      const Point mid{(c->a.x + c->b.x) / 2, (c->a.y + c->b.y) / 2};
      const Point axis = across ? e2 : e1;
      return mid.x * axis.x + mid.y * axis.y;
    };
    std::vector<const Candidate*> kept;
    for (const Candidate* c : lines)
      if (std::fabs(offset(c) - offset(longest)) <= 3.0 * factor)
        kept.push_back(c);
    lines.swap(kept);
  }

  SideFit sides[4];
  const Point normals[4] = {{-e1.x, -e1.y}, {-e2.x, -e2.y}, e1, e2};
  for (int s = 0; s < 4; ++s)
    if (!by_side[s].empty())
      sides[s] =
          MeasureSide(image, by_side[s], normals[s], tilt, factor, contrast);
  // The sides that agree with the middle of their tilts, weighed.
  std::vector<double> tilts;
  for (const SideFit& side : sides)
    if (side.found) tilts.push_back(side.tilt);
  if (tilts.size() < 2) return m;
  std::sort(tilts.begin(), tilts.end());
  const std::size_t k = tilts.size();
  const double middle = (tilts[(k - 1) / 2] + tilts[k / 2]) / 2;
  double sum = 0, weights = 0, least_share = 1, most_spread = 0, most_off = 0;
  int agreeing = 0, measured = 0;
  for (int s = 0; s < 4; ++s) {
    SideFit& side = sides[s];
    if (!side.found) continue;
    ++measured;
    if (std::fabs(side.tilt - middle) > kSideAgreeDegrees * kDegree) {
      side.found = false;
      continue;
    }
    ++agreeing;
    sum += side.tilt * side.weight;
    weights += side.weight;
    least_share = std::min(least_share, side.inlier_share);
    most_spread = std::max(most_spread, side.fit.spread);
  }
  if (agreeing < 2 || weights <= 0) return m;
  const double page_tilt = sum / weights;
  if (std::fabs(page_tilt) > max_tilt) return m;
  for (const SideFit& side : sides)
    if (side.found)
      most_off = std::max(most_off, std::fabs(side.tilt - page_tilt));

  // The rectangle at the common tilt: u along the top edge, v down the
  // left, each side's offset through the middle of its own inliers; a
  // side not seen as far out as the scan shows the page.
  const double c = std::cos(page_tilt), s = std::sin(page_tilt);
  auto u_of = [&](Point p) { return p.x * c + p.y * s; };
  auto v_of = [&](Point p) { return -p.x * s + p.y * c; };
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  // The scan's rectangle in (u, v), cut by the sides seen.
  std::vector<Point> shown;
  for (Point p : {Point{0, 0}, Point{1.0 * image.width, 0},
                  Point{1.0 * image.width, 1.0 * image.height},
                  Point{0, 1.0 * image.height}})
    shown.push_back({u_of(p), v_of(p)});
  if (sides[kSideLeft].found) {
    u0 = u_of(sides[kSideLeft].middle);
    shown = Clip(shown, 1, 0, u0);
  }
  if (sides[kSideRight].found) {
    u1 = u_of(sides[kSideRight].middle);
    shown = Clip(shown, -1, 0, -u1);
  }
  if (sides[kSideTop].found) {
    v0 = v_of(sides[kSideTop].middle);
    shown = Clip(shown, 0, 1, v0);
  }
  if (sides[kSideBottom].found) {
    v1 = v_of(sides[kSideBottom].middle);
    shown = Clip(shown, 0, -1, -v1);
  }
  if (shown.size() < 3) return m;
  double lo_u = 1e30, hi_u = -1e30, lo_v = 1e30, hi_v = -1e30;
  for (Point p : shown) {
    lo_u = std::min(lo_u, p.x);
    hi_u = std::max(hi_u, p.x);
    lo_v = std::min(lo_v, p.y);
    hi_v = std::max(hi_v, p.y);
  }
  if (!sides[kSideLeft].found) u0 = lo_u;
  if (!sides[kSideRight].found) u1 = hi_u;
  if (!sides[kSideTop].found) v0 = lo_v;
  if (!sides[kSideBottom].found) v1 = hi_v;
  if (u1 - u0 < std::min(image.width, image.height) / 5.0 ||
      v1 - v0 < std::min(image.width, image.height) / 5.0)
    return m;
  auto corner = [&](double u, double v, int index) {
    m.x[index] = u * c - v * s;
    m.y[index] = u * s + v * c;
  };
  corner(u0, v0, kLeftTop);
  corner(u0, v1, kLeftBottom);
  corner(u1, v0, kRightTop);
  corner(u1, v1, kRightBottom);
  m.found = true;
  m.tilt = page_tilt;
  m.faintest = 255;
  for (int side = 0; side < 4; ++side)
    if (sides[side].found) {
      m.sides_seen |= 1 << side;
      m.faintest = std::min(m.faintest, sides[side].contrast);
    }

  // Confidence: four clean sides at one tilt are certain; fewer sides,
  // sides left out, points off the lines, sides not straight (a curled
  // page) or not parallel (a photo's perspective) each take from it.
  const double seen = agreeing == 4 ? 1.0 : agreeing == 3 ? 0.93 : 0.85;
  const double kept = agreeing == measured ? 1.0 : 0.8;
  const double straight =
      std::min(1.0, std::max(0.0, 1 - (most_spread - 1.0) / 3));
  const double parallel =
      std::min(1.0, std::max(0.0, 1 - (most_off / kDegree - 0.03) / 0.15));
  m.confidence = seen * kept * (0.6 + 0.4 * least_share) * straight * parallel;
  if (agreeing < measured) m.doubts |= kDoubtSidesDisagree;
  if (straight < 1) m.doubts |= kDoubtEdgesNotStraight;
  if (parallel < 1) m.doubts |= kDoubtEdgesNotParallel;
  return m;
}

void BorderBacking(const skewmend_find_image& image, const Grey& reduced,
                   int factor, const Measured& page, const Walks& walks,
                   skewmend_find_strip strips[4]) {
  for (int k = 0; k < 4; ++k) strips[k] = skewmend_find_strip{0, 0, 0, 0};
  if (reduced.width < 16 || reduced.height < 16) return;
  // The page's rectangle in its own frame, to tell which backing it holds.
  const double c = std::cos(page.tilt), s = std::sin(page.tilt);
  auto u_of = [&](Point p) { return p.x * c + p.y * s; };
  auto v_of = [&](Point p) { return -p.x * s + p.y * c; };
  double u0 = 1e30, u1 = -1e30, v0 = 1e30, v1 = -1e30;
  for (int i = 0; i < 4; ++i) {
    const Point p{page.x[i], page.y[i]};
    u0 = std::min(u0, u_of(p));
    u1 = std::max(u1, u_of(p));
    v0 = std::min(v0, v_of(p));
    v1 = std::max(v1, v_of(p));
  }
  // The scan's borders in the order of the result: left, top, right,
  // bottom.
  const Border order[4] = {kLeftBorder, kTopBorder, kRightBorder,
                           kBottomBorder};
  for (int k = 0; k < 4; ++k) {
    const Border b = order[k];
    const BorderWalk& walk = walks.border[b];
    if (walk.backing < 0) continue;
    const int n = Scanlines(reduced, b), depth = Depth(reduced, b);
    const std::vector<int>& reached = walk.reached;
    // Per scanline that starts on the backing, how deep the backing goes
    // (all of the searched depth where no paper was met), when the page's
    // rectangle holds some of it.
    std::vector<EdgePoint> held;
    const double margin = 2.0 * factor;
    for (int line = 0; line < n; ++line) {
      if (reached[line] < 0) continue;
      const int d = reached[line];
      // The run from the border to the last pixel still backing, in the
      // page's frame, cut to the rectangle less a margin: what is left of
      // it is backing the page holds.
      const double t = (line + 0.5) * factor;
      const double inner = (d - 1.0) * factor;
      auto at = [&](double in) {
        return ToScan(b, t, FromFar(b) ? depth * factor - in : in);
      };
      const Point p0 = at(0), p1 = at(std::max(0.0, inner));
      double lo = 0, hi = 1;
      const double du = u_of(p1) - u_of(p0), dv = v_of(p1) - v_of(p0);
      auto cut = [&](double start, double delta, double low, double high) {
        if (std::fabs(delta) < 1e-9) return start >= low && start <= high;
        double a = (low - start) / delta, z = (high - start) / delta;
        if (a > z) std::swap(a, z);
        lo = std::max(lo, a);
        hi = std::min(hi, z);
        return lo <= hi;
      };
      if (!cut(u_of(p0), du, u0 + margin, u1 - margin) ||
          !cut(v_of(p0), dv, v0 + margin, v1 - margin))
        continue;
      held.push_back({t, (d + 1.0) * factor});
    }
    // The inner boundary of a lid's shadow or of the bed round a page is
    // straight: a consensus line through the depths (light falling off,
    // or letters, give none), moved out to cover the depths near it.
    LineFit fit;
    if (!FitLineConsensus(held, 2.0 * factor, std::max(8, n / 5), &fit))
      continue;
    // Moved out to cover the depths near it, over the stretch of the
    // border where they lie, inside the page's corners or not (filling
    // what the corners leave out changes nothing), and to the border's
    // ends when they come close.
    double lift = 0, first = 1e30, last = -1e30;
    for (int line = 0; line < n; ++line) {
      if (reached[line] < 0) continue;
      const EdgePoint p{(line + 0.5) * factor, (reached[line] + 1.0) * factor};
      const double off = p.s - fit.line.At(p.t);
      if (std::fabs(off) > 2.0 * factor) continue;
      lift = std::max(lift, off);
      first = std::min(first, p.t);
      last = std::max(last, p.t);
    }
    const double length = AlongRows(b) ? image.height : image.width;
    const double most = AlongRows(b) ? image.width : image.height;
    const double reach = 4.0 * factor;
    first = first - reach <= 0 ? 0 : first - factor;
    last = last + reach >= length ? length : last + factor;
    skewmend_find_strip& strip = strips[k];
    strip.start = first;
    strip.end = last;
    strip.startDepth = std::min(most, std::max(0.0, fit.line.At(first) + lift));
    strip.endDepth = std::min(most, std::max(0.0, fit.line.At(last) + lift));
  }
}

}  // namespace skewmend::find
