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
// bytes that eight runs on consecutive lines all fill whole are made as
// bands, sixty-four pixels from sixteen gathered source words, the other
// bytes runs fill whole eight pixels at a time, one per vector lane
// (nearest1_stepped_avx2.cpp), and the runs' ends pixel by pixel.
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

// The vector loops a drawing may use: none, or blocks of whole bytes of a
// row, and bands of eight rows.
struct VectorLoops {
  spans::SteppedBitBlockFn blocks;
  spans::SteppedBitBandFn bands;
};

// A run of the plain search.
struct Run {
  int y, x_first, x_last;
  Q15Point p;
};

// Draws the plain runs, bands of eight consecutive ones through the band
// loop where they overlap, the rest of each run through the block loop and
// pixel by pixel.  A block's and a band's words reach three bytes past a
// pixel's own, so they take the pixels whose source bit lies at least 24
// bits before the rectangle's last: the biased cu at most X1 - 16.  The
// column moves one way along a run, so those pixels form one stretch of it,
// found in closed form.
class SteppedDrawer {
 public:
  SteppedDrawer(const IMAGEDESC& src, const IMAGEDESC& dst, const Geometry& g,
                VectorLoops loops)
      : dst_(dst),
        source_{src.addr, src.rowbytes,
                -kBitBias.y * static_cast<std::ptrdiff_t>(src.rowbytes) -
                    kBitBias.x / 8,
                g.ColumnStep()},
        loops_(loops),
        across_(g.RowStep()),
        vector_u_high_((int64_t{g.X1} - 15) * kQ15One - 1),
        cv_last_(g.Y1 + kBitBias.y) {
    if (!OffsetsFitBlocks(g, source_)) loops_ = VectorLoops{nullptr, nullptr};
  }

  // Takes the runs line by line, top to bottom.
  void Add(const Run& run) {
    if (loops_.bands == nullptr) {
      DrawPart(run, run.x_first, run.x_last);
      return;
    }
    if (held_ > 0 && run.y != band_[held_ - 1].y + 1) Flush();
    band_[held_++] = run;
    if (held_ == kBandRows) DrawBand();
  }

  // Draws the runs still held.
  void Flush() {
    for (int i = 0; i < held_; ++i)
      DrawPart(band_[i], band_[i].x_first, band_[i].x_last);
    held_ = 0;
  }

 private:
  static constexpr int kBandRows = 8;

  unsigned char* Row(int y) const {
    return dst_.addr + static_cast<std::ptrdiff_t>(y) * dst_.rowbytes;
  }
  Q15Point At(const Run& run, int x) const {
    const int k = x - run.x_first;
    return {run.p.U + k * source_.step.U, run.p.V + k * source_.step.V};
  }
  // The pixels of a run the vector loops may take, as [*lo, *hi].
  void VectorStretch(const Run& run, int* lo, int* hi) const {
    int64_t k_lo = 0, k_hi = run.x_last - run.x_first;
    run_ends::Clip(run.p.U, source_.step.U, -(int64_t{1} << 40), vector_u_high_,
                   &k_lo, &k_hi);
    *lo = run.x_first + static_cast<int>(k_lo);
    *hi = run.x_first + static_cast<int>(k_hi);
  }

  // Pixels x_from..x_to of a run: its whole bytes in the vector stretch
  // through the block loop, where there is one, the others one by one.
  void DrawPart(const Run& run, int x_from, int x_to) const {
    unsigned char* row = Row(run.y);
    int lo = x_from, hi = x_from - 1;
    if (loops_.blocks != nullptr) {
      VectorStretch(run, &lo, &hi);
      if (lo < x_from) lo = x_from;
      if (hi > x_to) hi = x_to;
    }
    // From the first byte boundary at or after lo to the last at or before
    // hi + 1.
    const int first = (lo + 7) & ~7;
    const int end = (hi + 1) & ~7;
    if (lo > hi || first >= end) {
      Store(row, run, x_from, x_to);
      return;
    }
    if (first > x_from) Store(row, run, x_from, first - 1);
    const Q15Point p = At(run, first);
    loops_.blocks(spans::SteppedBitBlock{
        row + (first >> 3), (end - first) / 8, p.U, p.V, source_.step.U,
        source_.step.V, source_.image, static_cast<int>(source_.rowbytes),
        static_cast<int>(source_.origin)});
    if (end <= x_to) Store(row, run, end, x_to);
  }

  void Store(unsigned char* row, const Run& run, int x_from, int x_to) const {
    const Q15Point p = At(run, x_from);
    source_.StoreRun(row, x_from, x_to, p.U, p.V);
  }

  // Eight runs on consecutive lines: the whole bytes that all of them cover
  // within their vector stretches through the band loop, the rest of each
  // run as DrawPart draws it.
  void DrawBand() {
    int lo = band_[0].x_first, hi = band_[0].x_last;
    for (const Run& run : band_) {
      int run_lo, run_hi;
      VectorStretch(run, &run_lo, &run_hi);
      if (run_lo > lo) lo = run_lo;
      if (run_hi < hi) hi = run_hi;
    }
    const int first = (lo + 7) & ~7;
    const int end = (hi + 1) & ~7;
    if (lo > hi || first >= end) {
      Flush();
      return;
    }
    const Q15Point p = At(band_[0], first);
    loops_.bands(spans::SteppedBitBand{
        Row(band_[0].y) + (first >> 3), dst_.rowbytes, (end - first) / 8, p.U,
        p.V, source_.step.U, source_.step.V, across_.U, across_.V,
        source_.image, static_cast<int>(source_.rowbytes),
        static_cast<int>(source_.origin), cv_last_});
    for (const Run& run : band_) {
      if (run.x_first < first) DrawPart(run, run.x_first, first - 1);
      if (end <= run.x_last) DrawPart(run, end, run.x_last);
    }
    held_ = 0;
  }

  const IMAGEDESC& dst_;
  const SteppedSource source_;
  VectorLoops loops_;
  const Q15Point across_;
  const int64_t vector_u_high_;
  const int cv_last_;
  Run band_[kBandRows];
  int held_ = 0;
};

void DrawStepped(const IMAGEDESC& src, const IMAGEDESC& dst, const Geometry& g,
                 VectorLoops loops) {
  SteppedDrawer drawer(src, dst, g, loops);
  ForEachRunFound(RowSweep(g, kBitBias), SourceBounds(g, kBitBias),
                  [&](int y, int x_first, int x_last, Q15Point p) {
                    drawer.Add(Run{y, x_first, x_last, p});
                  });
  drawer.Flush();
}

}  // namespace

void DrawNearest1Stepped(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  DrawStepped(src, dst, g, VectorLoops{nullptr, nullptr});
}

#if SKEWMEND_HAVE_AVX2
void DrawNearest1SteppedAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g) {
  DrawStepped(src, dst, g,
              VectorLoops{spans::SteppedBitsAvx2, spans::SteppedBitBandAvx2});
}
#endif

}  // namespace skewmend::rotate
