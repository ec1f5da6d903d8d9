// The 1-bit nearest-neighbour kernel at any angle the other fast drawers do
// not take: away from no turn, where a destination row crosses source rows
// every pixel or two, and near (not at) the quarter turns.
//
// Method: the runs of the plain drawer, found in closed form (run_ends.h);
// each pixel's source byte is addressed from its own position, the row
// multiplied out instead of followed, so that no branch depends on whether
// the row changed (at 45 degrees it does at every other pixel, at random as
// far as a branch predictor can tell).  Eight pixels make a byte, stored as
// the plain drawer stores it (bit_run.h).
// Why the bytes are the same: each pixel reads the bit the plain drawer
// reads, from the same position stepped the same way; only the address
// arithmetic differs.
#include <cstddef>

#include "rotate/bit_run.h"
#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"

namespace skewmend::rotate {

void DrawNearest1Stepped(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  const Sweep rows = RowSweep(g, kBitBias);
  const std::ptrdiff_t rowbytes = src.rowbytes;
  // Biased (cu, cv) is source byte (cv - 1) * rowbytes + cu / 8 - 1.
  const std::ptrdiff_t origin = -kBitBias.y * rowbytes - kBitBias.x / 8;
  const unsigned char* const image = src.addr;
  const Q15Point step = rows.along;
  ForEachRunFound(
      rows, SourceBounds(g, kBitBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        int U = p.U, V = p.V;
        auto next = [&] {
          const unsigned byte =
              image[(V >> kQ15Shift) * rowbytes + (U >> 18) + origin];
          const unsigned bit = (byte << ((U >> kQ15Shift) & 7)) >> 7 & 1u;
          U += step.U;
          V += step.V;
          return bit;
        };
        StoreBitRun(dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes,
                    x_first, x_last, next);
      });
}

}  // namespace skewmend::rotate
