// The 1-bit nearest-neighbour kernel within 15 degrees of no turn, where
// rows run forward through the source (cosQ > 0).
//
// Each row's run is found by the shared run search and stored byte by byte
// as the plain drawer stores it, with the same bytes at both ends.  A byte
// that the run fills whole, and whose eight pixels step by one column and
// keep one source row, is the eight consecutive source bits from the first
// pixel's column: one shifted 16-bit window of the source row.  If the row
// changes once within the byte, its first pixels are the high bits of that
// window and the others the low bits of the same window of the next row.
// Every bit so read is the one the plain drawer reads: same column, same
// row.  Whether the eight pixels qualify follows from the closed-form
// stretch lengths (stretch.h); the other bytes take their pixels one by one,
// as the plain drawer does.
#include "rotate/bit_run.h"
#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"
#include "rotate/stretch.h"

namespace skewmend::rotate {

namespace {

// The sampling position along a run with its source row and the stretches
// left in it.
class BitWalk {
 public:
  BitWalk(const IMAGEDESC& src, Q15Point start, Q15Point step,
          const Stretches& stretches)
      : stretches_(stretches),
        step_(step),
        p_(start),
        image_(src.addr),
        row_((static_cast<std::ptrdiff_t>(start.V >> kQ15Shift) - kBitBias.y) *
             src.rowbytes),
        row_move_(step.V > 0 ? src.rowbytes
                             : -static_cast<std::ptrdiff_t>(src.rowbytes)),
        row_left_(stretches.SameRow(start.V)),
        rising_left_(stretches.Rising(start.U)),
        one_row_change_per_byte_(8 * (step.V < 0 ? -step.V : step.V) <=
                                 kQ15One) {}

  unsigned Next() {
    const int cu = p_.U >> kQ15Shift;
    const unsigned byte = image_[row_ + ((cu >> 3) - 1)];
    Advance(1);
    return (byte << (cu & 7)) >> 7 & 1u;
  }

  unsigned NextByte() {
    if (rising_left_ >= 8) {
      const int cu = p_.U >> kQ15Shift;
      if (row_left_ >= 8) {
        const unsigned byte = Window(image_ + row_, cu);
        Advance(8);
        return byte;
      }
      if (one_row_change_per_byte_) {
        // The first pixels from this row, the others from the next, the
        // columns rising by one throughout.
        const int first = row_left_;
        const unsigned upper = Window(image_ + row_, cu);
        Advance(first);
        const unsigned low_mask = (1u << (8 - first)) - 1;
        const unsigned byte =
            (upper & ~low_mask) | (Window(image_ + row_, cu) & low_mask);
        Advance(8 - first);
        return byte;
      }
    }
    return NextByteBitByBit();
  }

  unsigned operator()() { return Next(); }

 private:
  // Kept out of line, so that the common cases above stay small.
  [[gnu::noinline]] unsigned NextByteBitByBit() {
    return ComposeBits(0, 7, 0, *this);
  }

  // Source columns cu - 8 .. cu - 1 of a row as one byte, the first in bit
  // 7; the second byte is read only when the bits straddle it, and it then
  // holds a pixel of the run.
  static unsigned Window(const unsigned char* row, int cu) {
    const unsigned char* s = row + ((cu >> 3) - 1);
    const int shift = cu & 7;
    unsigned window = static_cast<unsigned>(s[0]) << 8;
    if (shift != 0) window |= s[1];
    return (window << shift) >> 8 & 0xFFu;
  }

  // n pixels on, n no more than either stretch left.
  void Advance(int n) {
    p_.U += n * step_.U;
    p_.V += n * step_.V;
    row_left_ -= n;
    rising_left_ -= n;
    if (row_left_ == 0) {
      row_ += row_move_;
      row_left_ = stretches_.SameRow(p_.V);
    }
    if (rising_left_ == 0) rising_left_ = stretches_.Rising(p_.U);
  }

  const Stretches& stretches_;
  Q15Point step_, p_;
  const unsigned char* image_;
  // The current row as an offset from the image: after a run's last pixel
  // it may name a row outside the image, which is never read.
  std::ptrdiff_t row_;
  std::ptrdiff_t row_move_;
  int row_left_, rising_left_;
  // Whether a row, once entered, lasts at least eight pixels.
  bool one_row_change_per_byte_;
};

}  // namespace

void DrawNearest1Forward(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  const Sweep rows = RowSweep(g, kBitBias);
  const Stretches stretches(rows.along.U, rows.along.V);
  ForEachRunFound(rows, SourceBounds(g, kBitBias),
                  [&](int y, int x_first, int x_last, Q15Point p) {
                    unsigned char* d =
                        dst.addr +
                        static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
                    BitWalk walk(src, p, rows.along, stretches);
                    StoreBitRunBytewise(
                        d, x_first, x_last, [&] { return walk.Next(); },
                        [&] { return walk.NextByte(); });
                  });
}

}  // namespace skewmend::rotate
