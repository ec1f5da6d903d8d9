// The 1-bit nearest-neighbour kernel at any angle the other fast drawers do
// not take: away from no turn, where a destination row crosses source rows
// every pixel or two, and near (not at) the quarter turns.
//
// Method: the runs of the plain drawer, found in closed form (run_ends.h);
// each pixel's source byte is addressed from its own position, the row
// multiplied out instead of followed, so that no branch depends on whether
// the row changed (at 45 degrees it does at every other pixel, at random as
// far as a branch predictor can tell).  Eight pixels make a byte, stored as
// the plain drawer stores it (bit_run.h).  Where the processor has AVX2, the
// bytes a run fills whole are made eight pixels at a time, one per vector
// lane (nearest1_stepped_avx2.cpp), the run's ends pixel by pixel.
// Why the bytes are the same: each pixel reads the bit the plain drawer
// reads, from the position the plain drawer reaches by stepping (a lane's
// position is that of the block's first pixel plus its own count of steps,
// the same sum in 32-bit integers); only the address arithmetic differs.
#include <cstddef>
#include <cstdint>

#include "rotate/bit_run.h"
#include "rotate/bit_spans.h"
#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"

namespace skewmend::rotate {

namespace {

using std::int64_t;

struct SteppedSource {
  const unsigned char* image;
  std::ptrdiff_t rowbytes;
  // Biased (cu, cv) is source byte cv * rowbytes + cu / 8 + origin.
  std::ptrdiff_t origin;
  Q15Point step;

  // Pixels x_first..x_last of a destination row from position p on.
  void StoreRun(unsigned char* row, int x_first, int x_last, int U,
                int V) const {
    auto next = [&] {
      const unsigned byte =
          image[(V >> kQ15Shift) * rowbytes + (U >> 18) + origin];
      const unsigned bit = (byte << ((U >> kQ15Shift) & 7)) >> 7 & 1u;
      U += step.U;
      V += step.V;
      return bit;
    };
    StoreBitRun(row, x_first, x_last, next);
  }
};

// Whether every source offset a block may form, and the three bytes after
// it, fits in 32 bits, signed.
bool OffsetsFitBlocks(const Geometry& g, const SteppedSource& s) {
  const int64_t rows[] = {int64_t{g.Y0} + kBitBias.y,
                          int64_t{g.Y1} + kBitBias.y};
  for (int64_t cv : rows) {
    const int64_t at = cv * s.rowbytes + s.origin;
    const int64_t low = at + ((g.X0 + kBitBias.x) >> 3);
    const int64_t high = at + ((g.X1 + kBitBias.x) >> 3) + 3;
    if (low < INT32_MIN || high > INT32_MAX) return false;
  }
  return true;
}

// The plain runs, each with the whole bytes it can give to `blocks` (null
// for none) drawn there and its other pixels here.  A block's words reach
// three bytes past the pixel's own, so it takes the pixels whose source bit
// lies at least 24 bits before the rectangle's last: the biased cu at most
// X1 - 16.  The column moves one way along a run, so they form one stretch
// of it, found in closed form.
void DrawStepped(const IMAGEDESC& src, const IMAGEDESC& dst, const Geometry& g,
                 spans::SteppedBitBlockFn blocks) {
  const Sweep rows = RowSweep(g, kBitBias);
  const SteppedSource source{
      src.addr, src.rowbytes,
      -kBitBias.y * static_cast<std::ptrdiff_t>(src.rowbytes) - kBitBias.x / 8,
      rows.along};
  if (blocks != nullptr && !OffsetsFitBlocks(g, source)) blocks = nullptr;
  const int64_t block_u_high = (int64_t{g.X1} - 15) * kQ15One - 1;
  const int64_t no_low = -(int64_t{1} << 40);
  const Q15Point step = rows.along;
  ForEachRunFound(
      rows, SourceBounds(g, kBitBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        unsigned char* row =
            dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
        const int count = x_last - x_first + 1;
        int64_t lo = 0, hi = count - 1;
        if (blocks != nullptr)
          run_ends::Clip(p.U, step.U, no_low, block_u_high, &lo, &hi);
        // The block's pixels: from the first byte boundary at or after lo to
        // the last one at or before hi + 1.
        const int first =
            static_cast<int>(lo) + ((8 - ((x_first + lo) & 7)) & 7);
        const int end = static_cast<int>(hi + 1) - ((x_first + hi + 1) & 7);
        if (blocks == nullptr || lo > hi || first >= end) {
          source.StoreRun(row, x_first, x_last, p.U, p.V);
          return;
        }
        if (first > 0)
          source.StoreRun(row, x_first, x_first + first - 1, p.U, p.V);
        spans::SteppedBitBlock block{row + ((x_first + first) >> 3),
                                     (end - first) / 8,
                                     p.U + first * step.U,
                                     p.V + first * step.V,
                                     step.U,
                                     step.V,
                                     src.addr,
                                     static_cast<int>(src.rowbytes),
                                     static_cast<int>(source.origin)};
        blocks(block);
        if (end < count)
          source.StoreRun(row, x_first + end, x_last, p.U + end * step.U,
                          p.V + end * step.V);
      });
}

}  // namespace

void DrawNearest1Stepped(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  DrawStepped(src, dst, g, nullptr);
}

#if SKEWMEND_HAVE_AVX2
void DrawNearest1SteppedAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g) {
  DrawStepped(src, dst, g, spans::SteppedBitsAvx2);
}
#endif

}  // namespace skewmend::rotate
