// RotateBilinear24: 24-bit pixels, bilinear interpolation.
//
// Method: every pixel of the window is mapped back to the source without a
// whole-pixel bias; the block under it is found by flooring, and the pixel is
// written when the block's top-left pixel lies in the source rectangle.
// Precision: truncated Q15 weights (see bilinear.h), each of the three bytes
// interpolated by itself with the same weights.  Edge rule: the last source
// column and row interpolate with fewer neighbours and never read beyond the
// rectangle.  Cost: per pixel a test, and for a written pixel the block
// address, four weights and the products.
#include <cstddef>

#include "rotate/bilinear.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

namespace {

// Floor division by 32768: an arithmetic shift, so that a position just left
// of or above the source origin gives -1, not 0.
inline int FloorQ15(int v) { return v >> kQ15Shift; }

}  // namespace

int RotateBilinear24(const IMAGEDESC* src, const IMAGEDESC* dst,
                     const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                     double radian) {
  Geometry g;
  if (SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g))
    DrawBilinear24(*src, *dst, g);
  return 0;
}

void DrawBilinear24(const IMAGEDESC& src, const IMAGEDESC& dst,
                    const Geometry& g) {
  const Q15Point along = g.ColumnStep();
  const Q15Point across = g.RowStep();
  const std::ptrdiff_t src_rowbytes = src.rowbytes;
  Q15Point row_start = g.SourcePosition(kBilinearBias, g.left, g.top);
  for (int y = g.top;; ++y) {
    unsigned char* d = dst.addr +
                       static_cast<std::ptrdiff_t>(y) * dst.rowbytes +
                       static_cast<std::ptrdiff_t>(g.left) * 3;
    Q15Point p = row_start;
    for (int x = g.left;; ++x) {
      const int sx = FloorQ15(p.U);
      const int sy = FloorQ15(p.V);
      if (sx >= g.X0 && sx <= g.X1 && sy >= g.Y0 && sy <= g.Y1) {
        const BilinearSample sample(p.U & kQ15FractionMask,
                                    p.V & kQ15FractionMask, sx == g.X1,
                                    sy == g.Y1);
        const unsigned char* s =
            src.addr + sy * src_rowbytes + static_cast<std::ptrdiff_t>(sx) * 3;
        sample.Blend<3>(s, src_rowbytes, d);
      }
      if (x == g.right) break;
      d += 3;
      p += along;
    }
    if (y == g.bottom) break;
    row_start += across;
  }
}

}  // namespace skewmend::rotate
