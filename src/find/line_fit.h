// Straight lines through edge points, fitted so that points off the line
// (a torn corner, a staple, a finger, the neighbouring edge seen past a
// corner) do not bend it.
#pragma once

#include <vector>

namespace skewmend::find {

// A point on a page edge: `t` runs along the edge, `s` across it (for a
// left or right edge t is the row and s the column; for a top or bottom
// edge the other way round).
struct EdgePoint {
  double t, s;
};

// s = offset + slope * t.
struct Line {
  double offset = 0, slope = 0;
  double At(double t) const { return offset + slope * t; }
};

struct LineFit {
  Line line;
  int inliers = 0;              // points within the final band
  double spread = 0;            // root mean square distance of the inliers
  double t_min = 0, t_max = 0;  // extent of the inliers along the edge
};

// The line with most points within `band` of it, among lines through
// evenly spread pairs of points, then refitted by least squares to those
// points.  False with fewer than `min_points` points or inliers.
bool FitLineConsensus(const std::vector<EdgePoint>& points, double band,
                      int min_points, LineFit* fit);

// Refines `fit` on `points` (the same edge at a finer scale): least squares
// over the points within `band` of the line, then again within a band of
// a few times their spread (never narrower than `min_band`), twice.
bool RefineLine(const std::vector<EdgePoint>& points, double band,
                double min_band, LineFit* fit);

}  // namespace skewmend::find
