// The fixed-point rotation geometry shared by every kernel.
//
// Conventions, each fixed by the library's bit-exact contract:
//  - The angle is used in whole degrees only to choose corners and
//    traversals: truncated toward zero, then wrapped into 0..359, so any angle
//    strictly between -1 and +1 degree is 0.
//  - Sine and cosine are those of the negated angle in Q15 (1.0 = 32768),
//    truncated toward zero, never rounded.
//  - roundQ15 adds one half and divides truncating toward zero, so it rounds
//    halves up for v >= -16384 and truncates below that.
//  - Each destination pixel (x, y) maps back to the source position
//      U = (pos1.x + bx) * 32768 + ex*cosQ + ey*sinQ + 16384
//      V = (pos1.y + by) * 32768 - ex*sinQ + ey*cosQ + 16384
//    with ex, ey its offset from pos2 and bx, by the kernel's whole-pixel
//    bias; the half pixel turns truncation into nearest-pixel rounding,
//    halves going to the higher column or row.
//  - Positions are stepped by additions, never recomputed per pixel: one
//    column adds (cosQ, -sinQ), one row adds (sinQ, cosQ).
//  - The destination window is the box of the mapped source corners, widened
//    by 32 pixels and clipped to the destination rectangle.
// The boundary validates every call so that all of this fits in 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "skewmend.h"

namespace skewmend::rotate {

constexpr int kQ15One = 32768;
constexpr int kQ15Half = 16384;
constexpr int kQ15Shift = 15;
constexpr int kQ15FractionMask = kQ15One - 1;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr int kWindowMargin = 32;

// Every kernel has this signature and returns 0.
using Kernel = int (*)(const IMAGEDESC* src, const IMAGEDESC* dst,
                       const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                       double radian);

inline int WholeDegrees(double radian) {
  int deg = static_cast<int>(radian * kDegreesPerRadian) % 360;
  return deg < 0 ? deg + 360 : deg;
}

struct Q15Angle {
  int sinQ, cosQ;
};
Q15Angle Q15SinCos(double radian);

template <class Int>
constexpr Int RoundQ15(Int v) {
  return (v + kQ15Half) / kQ15One;
}

// A position in the source, in Q15, or a step of one.
struct Q15Point {
  int U, V;
};
inline Q15Point& operator+=(Q15Point& a, Q15Point b) {
  a.U += b.U;
  a.V += b.V;
  return a;
}
inline Q15Point& operator-=(Q15Point& a, Q15Point b) {
  a.U -= b.U;
  a.V -= b.V;
  return a;
}

// The whole pixels a kernel adds to the source position, taken off again
// by its inside test and addressing.
struct Bias {
  int x, y;
};
constexpr Bias kNearestBias{1, 1};
constexpr Bias kBitBias{8, 1};  // keeps floor(cu / 8) - 1 a byte index >= 0
constexpr Bias kBilinearBias{0, 0};

// The per-call constants of a rotation.
struct Geometry {
  int deg;
  int sinQ, cosQ;
  int X0, X1, Y0, Y1;            // source rectangle, bounds inclusive
  int left, right, top, bottom;  // destination window, bounds inclusive
  IMAGEPOINT pos1, pos2;

  Q15Point ColumnStep() const { return {cosQ, -sinQ}; }
  Q15Point RowStep() const { return {sinQ, cosQ}; }

  Q15Point SourcePosition(Bias bias, int x, int y) const {
    std::int64_t ex = std::int64_t{x} - pos2.x;
    std::int64_t ey = std::int64_t{y} - pos2.y;
    std::int64_t u = (std::int64_t{pos1.x} + bias.x) * kQ15One + ex * cosQ +
                     ey * sinQ + kQ15Half;
    std::int64_t v = (std::int64_t{pos1.y} + bias.y) * kQ15One - ex * sinQ +
                     ey * cosQ + kQ15Half;
    return {static_cast<int>(u), static_cast<int>(v)};
  }
};

// Computes the geometry of a call.  False when the window is empty, in which
// case the kernel writes nothing.
bool SetUpGeometry(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const IMAGEPOINT& pos1, const IMAGEPOINT& pos2,
                   double radian, Geometry* g);

// Whether every corner, window bound and sampling position of a call, for
// any kernel's bias, fits the 32-bit arithmetic of the kernels.  Expects a
// finite angle and rectangles that lie in their buffers.
bool FitsFixedPoint(const IMAGEDESC& src, const IMAGEDESC& dst,
                    const IMAGEPOINT& pos1, const IMAGEPOINT& pos2,
                    double radian);

// The inside test on biased, truncated source coordinates.
struct SourceBounds {
  int cu_min, cu_max, cv_min, cv_max;

  SourceBounds(const Geometry& g, Bias bias)
      : cu_min(g.X0 + bias.x),
        cu_max(g.X1 + bias.x),
        cv_min(g.Y0 + bias.y),
        cv_max(g.Y1 + bias.y) {}

  bool Contains(Q15Point p) const {
    int cu = p.U / kQ15One;  // truncating, as the contract has it
    int cv = p.V / kQ15One;
    return cu >= cu_min && cu <= cu_max && cv >= cv_min && cv <= cv_max;
  }
};

// A walk over the window line by line: rows, whose positions are columns, or
// columns, whose positions are rows (the 8-bit kernel near a quarter turn).
struct Sweep {
  int first_line, last_line;  // lines visited in this order
  int first, last;            // positions along each line
  Q15Point along;             // one position further along a line
  Q15Point across;            // one line further
  Q15Point near_start;        // source position at (first_line, first)
  Q15Point far_start;         // source position at (first_line, last)
};
inline Sweep RowSweep(const Geometry& g, Bias bias) {
  return {g.top,
          g.bottom,
          g.left,
          g.right,
          g.ColumnStep(),
          g.RowStep(),
          g.SourcePosition(bias, g.left, g.top),
          g.SourcePosition(bias, g.right, g.top)};
}
inline Sweep ColumnSweep(const Geometry& g, Bias bias) {
  return {g.left,
          g.right,
          g.top,
          g.bottom,
          g.RowStep(),
          g.ColumnStep(),
          g.SourcePosition(bias, g.left, g.top),
          g.SourcePosition(bias, g.left, g.bottom)};
}

// Finds in each line the run of positions that pass the inside test and calls
// write_run(line, first, last, position_at_first) for it.  The sampling
// position moves on a straight line and the test describes a rectangle, so
// the passing positions of a line form one unbroken run: its far end is
// searched from the far end of the line, its near end from the near end, and
// the run itself is handed over untested.
template <class WriteRun>
inline void ForEachRun(const Sweep& sweep, const SourceBounds& inside,
                       WriteRun&& write_run) {
  Q15Point near_end = sweep.near_start;
  Q15Point far_end = sweep.far_start;
  for (int line = sweep.first_line;; ++line) {
    int last = sweep.last;
    Q15Point p = far_end;
    while (last >= sweep.first && !inside.Contains(p)) {
      --last;
      p -= sweep.along;
    }
    // Nothing past `last` passes, so the near-end search can stop there.
    int first = sweep.first;
    p = near_end;
    while (first <= last && !inside.Contains(p)) {
      ++first;
      p += sweep.along;
    }
    if (first <= last) write_run(line, first, last, p);
    if (line == sweep.last_line) break;
    near_end += sweep.across;
    far_end += sweep.across;
  }
}

// Follows the source row under the sampling position along a run.  One step
// changes cv by at most one, always in the direction of the step's V, so the
// row address moves by one row instead of being multiplied out.
class SourceRow {
 public:
  SourceRow(const IMAGEDESC& src, Q15Point start, Q15Point step, int bias_y)
      : row_(src.addr +
             (static_cast<std::ptrdiff_t>(start.V >> kQ15Shift) - bias_y) *
                 src.rowbytes),
        cv_(start.V >> kQ15Shift),
        move_(step.V > 0 ? src.rowbytes
                         : -static_cast<std::ptrdiff_t>(src.rowbytes)) {}

  // The row of a position with the given cv (one step on from the last).
  const unsigned char* At(int cv) {
    if (cv != cv_) {
      row_ += move_;
      cv_ = cv;
    }
    return row_;
  }

 private:
  const unsigned char* row_;
  int cv_;
  std::ptrdiff_t move_;
};

}  // namespace skewmend::rotate
