// RotateBilinear8: 8-bit pixels, bilinear interpolation.
//
// Method: the nearest-neighbour kernels' inverse mapping and run search,
// always row by row; each pixel of a run is interpolated from the block whose
// top-left pixel is the one nearest-neighbour sampling would copy.
// Precision: truncated Q15 weights (see bilinear.h).  Edge rule: pixels whose
// position falls outside the source rectangle keep their bytes; the last
// source column and row interpolate with fewer neighbours.  Cost: tests only
// between the window ends and the run; along the run the source row is
// followed, not multiplied out.
#include <cstddef>

#include "rotate/bilinear.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

int RotateBilinear8(const IMAGEDESC* src, const IMAGEDESC* dst,
                    const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                    double radian) {
  Geometry g;
  if (SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g))
    DrawBilinear8(*src, *dst, g);
  return 0;
}

void DrawBilinear8(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const Geometry& g) {
  const Sweep rows = RowSweep(g, kNearestBias);
  // Biased bounds: a run position in the last column has cu = X1 + 1.
  const int last_cu = g.X1 + kNearestBias.x;
  const int last_cv = g.Y1 + kNearestBias.y;
  const std::ptrdiff_t src_rowbytes = src.rowbytes;
  ForEachRun(
      rows, SourceBounds(g, kNearestBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        unsigned char* d =
            dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes + x_first;
        // The upper row of the block.  The lower one is one row further
        // and is only formed for blocks that reach it: below the last
        // source row it may lie past the end of the buffer.
        SourceRow upper(src, p, rows.along, kNearestBias.y);
        for (int x = x_first; x <= x_last; ++x) {
          const int cu = p.U >> kQ15Shift;
          const int cv = p.V >> kQ15Shift;
          const unsigned char* s =
              upper.At(cv) + (static_cast<std::ptrdiff_t>(cu) - kNearestBias.x);
          const BilinearSample sample(p.U & kQ15FractionMask,
                                      p.V & kQ15FractionMask, cu == last_cu,
                                      cv == last_cv);
          sample.Blend<1>(s, src_rowbytes, d++);
          p += rows.along;
        }
      });
}

}  // namespace skewmend::rotate
