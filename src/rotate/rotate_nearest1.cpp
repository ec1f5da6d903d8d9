// RotateNearest1: 1-bit pixels, nearest-neighbour sampling.
//
// Method: the row walk of the 24-bit kernel with a bias of eight pixels in x,
// so that the biased column divided by 8, less one, is the source byte.  Each
// run's pixels are composed eight to a byte and stored a whole byte at a
// time; the bits left and right of the run in its end bytes keep their
// values, and bytes the run does not reach are never touched.  The bits are
// copied without meaning: neither value is treated as ink.
#include <cstddef>

#include "rotate/bit_run.h"
#include "rotate/geometry.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

int RotateNearest1(const IMAGEDESC* src, const IMAGEDESC* dst,
                   const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                   double radian) {
  Geometry g;
  if (SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g))
    DrawNearest1(*src, *dst, g);
  return 0;
}

void DrawNearest1(const IMAGEDESC& src, const IMAGEDESC& dst,
                  const Geometry& g) {
  const Sweep rows = RowSweep(g, kBitBias);
  ForEachRun(rows, SourceBounds(g, kBitBias),
             [&](int y, int x_first, int x_last, Q15Point p) {
               unsigned char* d =
                   dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
               SourceRow row(src, p, rows.along, kBitBias.y);
               StoreBitRun(d, x_first, x_last, [&] {
                 const int cu = p.U >> kQ15Shift;
                 const unsigned byte = row.At(p.V >> kQ15Shift)[(cu >> 3) - 1];
                 p += rows.along;
                 return (byte << (cu & 7)) >> 7 & 1u;
               });
             });
}

}  // namespace skewmend::rotate
