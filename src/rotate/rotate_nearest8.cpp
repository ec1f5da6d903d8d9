// RotateNearest8: 8-bit pixels, nearest-neighbour sampling.
//
// Method: as the 24-bit kernel, one byte per pixel, except within 20 degrees
// of a quarter or three-quarter turn.  There a row of the destination crosses
// a source row on nearly every pixel, so the window is walked column by
// column instead: down a column the source row changes on at most about a third
// of the steps.  Both walks apply the same inside test to the same positions
// and write exactly the same pixels; only the order differs.
#include "rotate/kernels.h"
#include "rotate/nearest_run.h"

namespace skewmend::rotate {

// Within 20 degrees of a quarter or three-quarter turn, bounds included.
bool Nearest8WalksColumns(int deg) {
  return (deg >= 70 && deg <= 110) || (deg >= 250 && deg <= 290);
}

int RotateNearest8(const IMAGEDESC* src, const IMAGEDESC* dst,
                   const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                   double radian) {
  Geometry g;
  if (SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g))
    DrawNearest8(*src, *dst, g);
  return 0;
}

void DrawNearest8(const IMAGEDESC& src, const IMAGEDESC& dst,
                  const Geometry& g) {
  const SourceBounds inside(g, kNearestBias);
  const std::ptrdiff_t dst_rowbytes = dst.rowbytes;

  if (Nearest8WalksColumns(g.deg)) {
    const Sweep columns = ColumnSweep(g, kNearestBias);
    ForEachRun(columns, inside,
               [&](int x, int y_first, int y_last, Q15Point p) {
                 unsigned char* d = dst.addr + y_first * dst_rowbytes + x;
                 CopyNearestRun<1>(d, dst_rowbytes, y_last - y_first + 1, p,
                                   columns.along, src);
               });
  } else {
    const Sweep rows = RowSweep(g, kNearestBias);
    ForEachRun(rows, inside, [&](int y, int x_first, int x_last, Q15Point p) {
      unsigned char* d = dst.addr + y * dst_rowbytes + x_first;
      CopyNearestRun<1>(d, 1, x_last - x_first + 1, p, rows.along, src);
    });
  }
}

}  // namespace skewmend::rotate
