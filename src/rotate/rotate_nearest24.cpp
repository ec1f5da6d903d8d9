// RotateNearest24: 24-bit pixels, nearest-neighbour sampling.
//
// Method: each destination row of the window is searched from both ends for
// the run of pixels whose source position lies in the source rectangle; the
// run is then copied without tests.  Precision: the nearest source pixel,
// halves going to the higher column or row.  Edge rule: destination pixels
// whose position falls outside the source rectangle keep their bytes.
// Cost: additions and shifts per copied pixel, tests only between the window
// ends and the run.
#include "rotate/kernels.h"
#include "rotate/nearest_run.h"

namespace skewmend::rotate {

int RotateNearest24(const IMAGEDESC* src, const IMAGEDESC* dst,
                    const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                    double radian) {
  Geometry g;
  if (SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g))
    DrawNearest24(*src, *dst, g);
  return 0;
}

void DrawNearest24(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const Geometry& g) {
  const Sweep rows = RowSweep(g, kNearestBias);
  ForEachRun(
      rows, SourceBounds(g, kNearestBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        unsigned char* d = dst.addr +
                           static_cast<std::ptrdiff_t>(y) * dst.rowbytes +
                           static_cast<std::ptrdiff_t>(x_first) * 3;
        CopyNearestRun<3>(d, 3, x_last - x_first + 1, p, rows.along, src);
      });
}

}  // namespace skewmend::rotate
