/*
 * Fits lines s = slope * t + offset to edge points of which some may be strays. FitLineConsensus
 * tries lines through pairs of points, keeps the one with the most points inside the band and
 * hands it to LeastSquares. RefineLine starts from a line already fitted and repeats the least
 * squares in a band narrowed to the scatter it finds.
 */
#include "find/line_fit.h"

#include <algorithm>
#include <cmath>

namespace skewmend::find {

namespace {

// Least squares over the points within `band` of `line`; false when fewer
// than two distinct t remain.
bool LeastSquares(const std::vector<EdgePoint>& points, const Line& line,
                  double band, LineFit* fit) {
  double n = 0, st = 0, ss = 0;
  for (const EdgePoint& p : points)
    if (std::fabs(p.s - line.At(p.t)) <= band) {
      n += 1;
      st += p.t;
      ss += p.s;
    }
  if (n < 2) return false;
  const double mt = st / n, ms = ss / n;
  double stt = 0, sts = 0;
  for (const EdgePoint& p : points)
    if (std::fabs(p.s - line.At(p.t)) <= band) {
      stt += (p.t - mt) * (p.t - mt);
      sts += (p.t - mt) * (p.s - ms);
    }
  // All the points share one t, so no slope can be computed.
  if (stt <= 0) return false;
  Line fitted;
  fitted.slope = sts / stt;
  fitted.offset = ms - fitted.slope * mt;
  int inliers = 0;
  double sq = 0, t_min = 0, t_max = 0;
  for (const EdgePoint& p : points) {
    // Membership is still judged against the line passed in, so spread, the root mean square
    // distance, covers exactly the points that made the fit.
    const double r = p.s - line.At(p.t);
    if (std::fabs(r) > band) continue;
    const double rf = p.s - fitted.At(p.t);
    sq += rf * rf;
    if (inliers == 0 || p.t < t_min) t_min = p.t;
    if (inliers == 0 || p.t > t_max) t_max = p.t;
    ++inliers;
  }
  fit->line = fitted;
  fit->inliers = inliers;
  fit->spread = std::sqrt(sq / inliers);
  fit->t_min = t_min;
  fit->t_max = t_max;
  return true;
}

}  // namespace

bool FitLineConsensus(const std::vector<EdgePoint>& points, double band,
                      int min_points, LineFit* fit) {
  const int n = static_cast<int>(points.size());
  if (n < std::max(min_points, 2)) return false;
  // Pairs half the points apart: long baselines, so a good pair gives the
  // slope well; 48 of them spread over the edge.
  const int half = n / 2;
  const int tries = std::min(48, half);
  int best_count = -1;
  Line best;
  for (int k = 0; k < tries; ++k) {
    // For 200 points, half is 100 and k = 47 gives i = 97, so i + half stays inside the list. The
    // pairs span a long baseline only if the points are ordered along t.
    const int i = static_cast<int>(static_cast<long long>(k) * half / tries);
    const EdgePoint& a = points[i];
    const EdgePoint& b = points[i + half];
    if (b.t == a.t) continue;
    Line line;
    line.slope = (b.s - a.s) / (b.t - a.t);
    line.offset = a.s - line.slope * a.t;
    int count = 0;
    for (const EdgePoint& p : points)
      count += std::fabs(p.s - line.At(p.t)) <= band;
    // On a tie the earlier pair is kept.
    if (count > best_count) {
      best_count = count;
      best = line;
    }
  }
  if (best_count < min_points) return false;
  if (!LeastSquares(points, best, band, fit)) return false;
  return fit->inliers >= min_points;
}

bool RefineLine(const std::vector<EdgePoint>& points, double band,
                double min_band, LineFit* fit) {
  LineFit next;
  if (!LeastSquares(points, fit->line, band, &next)) return false;
  for (int pass = 0; pass < 2; ++pass) {
    // Points in perfect line have a spread near 0; min_band keeps the band from shrinking until it
    // drops good points.
    const double narrow = std::max(min_band, 3.0 * next.spread);
    LineFit again;
    // A narrowed fit that fails is discarded and the last good one kept.
    if (!LeastSquares(points, next.line, narrow, &again)) break;
    next = again;
  }
  *fit = next;
  return true;
}

}  // namespace skewmend::find
