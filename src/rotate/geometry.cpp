#include "rotate/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace skewmend::rotate {

namespace {

using std::int64_t;

// Records whether every value it sees fits in 32 bits.
class Int32Range {
 public:
  int64_t operator()(int64_t v) {
    fits_ = fits_ && v >= std::numeric_limits<int32_t>::min() &&
            v <= std::numeric_limits<int32_t>::max();
    return v;
  }
  bool fits() const { return fits_; }

 private:
  bool fits_ = true;
};

// Accepts every value: the call was validated before it reached a kernel.
struct Unchecked {
  int64_t operator()(int64_t v) const { return v; }
};

// Which corner of the source rectangle gives each extreme of the window, by
// quarter turn: false picks (X0 or Y0), true (X1 or Y1).  The extremes come
// from these corners, not from a minimum over all four.
struct Corner {
  bool far_x, far_y;
};
struct Extremes {
  Corner xmin, xmax, ymin, ymax;
};
constexpr Extremes kExtremesByQuarter[4] = {
    {{false, false}, {true, true}, {true, false}, {false, true}},
    {{true, false}, {false, true}, {true, true}, {false, false}},
    {{true, true}, {false, false}, {false, true}, {true, false}},
    {{false, true}, {true, false}, {false, false}, {true, true}},
};

struct Window64 {
  int64_t X0, X1, Y0, Y1;
  int64_t left, right, top, bottom;
  bool empty() const { return top > bottom || left > right; }
};

template <class Check>
Window64 ComputeWindow(const IMAGEDESC& src, const IMAGEDESC& dst,
                       const IMAGEPOINT& pos1, const IMAGEPOINT& pos2, int deg,
                       Q15Angle a, Check& check) {
  Window64 w;
  w.X0 = src.srect.x;
  w.X1 = check(int64_t{src.srect.x} + src.srect.width - 1);
  w.Y0 = src.srect.y;
  w.Y1 = check(int64_t{src.srect.y} + src.srect.height - 1);
  const int64_t dX[2] = {check(w.X0 - pos1.x), check(w.X1 - pos1.x)};
  const int64_t dY[2] = {check(w.Y0 - pos1.y), check(w.Y1 - pos1.y)};

  auto column = [&](Corner c) {
    int64_t v =
        check(check(dX[c.far_x] * a.cosQ) - check(dY[c.far_y] * a.sinQ));
    check(v + kQ15Half);
    return check(pos2.x + RoundQ15(v));
  };
  auto row = [&](Corner c) {
    int64_t v =
        check(check(dX[c.far_x] * a.sinQ) + check(dY[c.far_y] * a.cosQ));
    check(v + kQ15Half);
    return check(pos2.y + RoundQ15(v));
  };

  const Extremes& e = kExtremesByQuarter[deg / 90];
  w.left = std::max(column(e.xmin) - kWindowMargin, int64_t{dst.srect.x});
  w.right = std::min(column(e.xmax) + kWindowMargin,
                     int64_t{dst.srect.x} + dst.srect.width - 1);
  w.top = std::max(row(e.ymin) - kWindowMargin, int64_t{dst.srect.y});
  w.bottom = std::min(row(e.ymax) + kWindowMargin,
                      int64_t{dst.srect.y} + dst.srect.height - 1);
  return w;
}

}  // namespace

Q15Angle Q15SinCos(double radian) {
  return {static_cast<int>(std::sin(-radian) * 32768.0),
          static_cast<int>(std::cos(-radian) * 32768.0)};
}

bool SetUpGeometry(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const IMAGEPOINT& pos1, const IMAGEPOINT& pos2,
                   double radian, Geometry* g) {
  g->deg = WholeDegrees(radian);
  Q15Angle a = Q15SinCos(radian);
  g->sinQ = a.sinQ;
  g->cosQ = a.cosQ;
  Unchecked unchecked;
  Window64 w = ComputeWindow(src, dst, pos1, pos2, g->deg, a, unchecked);
  if (w.empty()) return false;
  g->X0 = static_cast<int>(w.X0);
  g->X1 = static_cast<int>(w.X1);
  g->Y0 = static_cast<int>(w.Y0);
  g->Y1 = static_cast<int>(w.Y1);
  g->left = static_cast<int>(w.left);
  g->right = static_cast<int>(w.right);
  g->top = static_cast<int>(w.top);
  g->bottom = static_cast<int>(w.bottom);
  g->pos1 = pos1;
  g->pos2 = pos2;
  return true;
}

bool FitsFixedPoint(const IMAGEDESC& src, const IMAGEDESC& dst,
                    const IMAGEPOINT& pos1, const IMAGEPOINT& pos2,
                    double radian) {
  const int deg = WholeDegrees(radian);
  const Q15Angle a = Q15SinCos(radian);
  Int32Range check;
  Window64 w = ComputeWindow(src, dst, pos1, pos2, deg, a, check);
  // The biased inside-test bounds of every kernel.
  check(w.X1 + kBitBias.x);
  check(w.Y1 + kBitBias.y);
  if (w.empty() || !check.fits()) return check.fits();

  // The sampling positions are affine in x, y and the bias, so their
  // extremes lie at the corners: the window widened by the one step a search
  // may take beyond it, with the smallest and largest bias.
  for (int64_t x : {w.left - 1, w.right + 1}) {
    for (int64_t y : {w.top - 1, w.bottom + 1}) {
      const int64_t ex = x - pos2.x;
      const int64_t ey = y - pos2.y;
      for (Bias bias : {kBilinearBias, kBitBias}) {
        check((pos1.x + int64_t{bias.x}) * kQ15One + ex * a.cosQ + ey * a.sinQ +
              kQ15Half);
        check((pos1.y + int64_t{bias.y}) * kQ15One - ex * a.sinQ + ey * a.cosQ +
              kQ15Half);
      }
    }
  }
  return check.fits();
}

}  // namespace skewmend::rotate
