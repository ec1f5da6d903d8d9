// RotateBilinear1Fast: the 1-bit bilinear kernel, a destination byte at a
// time.
//
// Takes every call RotateBilinear1 takes.  The pixels written are the same:
// the run of each row is solved in closed form instead of searched, which
// gives the same columns (see bilinear_walk.h).  A destination byte whose
// eight pixels all have blocks inside the source rectangle, with the byte
// after each block's first byte still in it, is computed in one go: the
// four bits of each block are picked from 16-bit windows of the two source
// rows, the truncated weights of the eight pixels computed in 16-bit lanes,
// and the weights of the set bits summed.  A block's value is 255 times that
// sum shifted right by 15, so it reaches 128 exactly when the sum is 16449
// or more; that comparison gives the eight bits, the same the plain sampler
// gives.  Every other byte of a run is composed pixel by pixel with the
// plain sampler.  Bits outside the run keep their values.
#include "rotate/bilinear_fast.h"

#if defined(__SSE2__)

#include <cstddef>
#include <cstdint>

#include "rotate/bilinear.h"
#include "rotate/bilinear_sse2.h"
#include "rotate/bilinear_walk.h"

namespace skewmend::rotate {

namespace {

// The least sum of the set pixels' weights that gives a set bit:
// 255 * 16448 >> 15 is 127, 255 * 16449 >> 15 is 128.
constexpr int kSetWeight = 16449;

// The four bits of the block at p: p00 in bit 3, p10 in bit 2, p01 in bit 1,
// p11 in bit 0.  Reads the block's first byte and the one after it in both
// rows.
inline int BlockBits(const unsigned char* src, std::ptrdiff_t rowbytes,
                     Q15Point p) {
  const int sx = p.U >> kQ15Shift;
  const unsigned char* top =
      src + static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) * rowbytes +
      (sx >> 3);
  const unsigned char* bottom = top + rowbytes;
  const unsigned shift = 14 - (sx & 7);
  const unsigned top2 = ((top[0] << 8 | top[1]) >> shift) & 3u;
  const unsigned bottom2 = ((bottom[0] << 8 | bottom[1]) >> shift) & 3u;
  return static_cast<int>(top2 << 2 | bottom2);
}

// The sign of each 16-bit lane of `bits` shifted up by `bit`, as a mask.
inline __m128i BitMask(__m128i bits, int shift) {
  return _mm_srai_epi16(_mm_slli_epi16(bits, shift), 15);
}

class FastBytes {
 public:
  FastBytes(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr), rowbytes_(src.rowbytes), step_(g.ColumnStep()) {}

  // The destination byte of the eight pixels from position p on, advancing
  // p past them.  Lane 7 - i holds pixel i, so the sign bits come out in
  // the destination's order, the first pixel in bit 7.
  unsigned Byte(Q15Point& p) const {
    sse2::Fractions fractions(p, step_, ReversedOrder());
    int codes[8];
    for (int& code : codes) {
      code = BlockBits(src_, rowbytes_, p);
      p += step_;
    }
    const __m128i bits = _mm_setr_epi16(
        static_cast<short>(codes[7]), static_cast<short>(codes[6]),
        static_cast<short>(codes[5]), static_cast<short>(codes[4]),
        static_cast<short>(codes[3]), static_cast<short>(codes[2]),
        static_cast<short>(codes[1]), static_cast<short>(codes[0]));
    const sse2::Weights w =
        sse2::BilinearWeights(fractions.fx(), fractions.fy());
    // w00 itself, 0..32768, read as unsigned; the sum of any of the four
    // weights stays within 0..32768.
    const __m128i w00 = _mm_add_epi16(w.w00_less_one, _mm_set1_epi16(-32768));
    __m128i sum = _mm_and_si128(w00, BitMask(bits, 12));
    sum = _mm_add_epi16(sum, _mm_and_si128(w.w10, BitMask(bits, 13)));
    sum = _mm_add_epi16(sum, _mm_and_si128(w.w01, BitMask(bits, 14)));
    sum = _mm_add_epi16(sum, _mm_and_si128(w.w11, BitMask(bits, 15)));
    // sum - 16449 lies in -16449..16319: its sign is the clear bit.
    const __m128i margin = _mm_sub_epi16(sum, _mm_set1_epi16(kSetWeight));
    const int clear = _mm_movemask_epi8(_mm_packs_epi16(margin, margin));
    return ~static_cast<unsigned>(clear) & 0xFFu;
  }

 private:
  static __m128i ReversedOrder() {
    return _mm_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0);
  }
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
};

// The plain sampler's bit for a pixel at unbiased position p.
class PlainBits {
 public:
  PlainBits(const Geometry& g, const IMAGEDESC& src)
      : last_row_(g.Y1 + kBitBias.y),
        last_column_(g.X1 + kBitBias.x),
        row_step_(src.rowbytes),
        row_base_(reinterpret_cast<std::uintptr_t>(src.addr) -
                  static_cast<std::uintptr_t>(row_step_) - 1) {}

  unsigned Bit(Q15Point p) const {
    const int value = SampleBilinear1(last_row_, p.U + kBitBias.x * kQ15One,
                                      p.V + kBitBias.y * kQ15One, row_base_,
                                      row_step_, last_column_);
    return static_cast<unsigned>(value) >> 7;
  }

 private:
  int last_row_, last_column_;
  std::ptrdiff_t row_step_;
  std::uintptr_t row_base_;
};

}  // namespace

int RotateBilinear1Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  Geometry g;
  if (!SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g)) return 0;
  const Q15Point step = g.ColumnStep();
  const FastBytes fast(g, *src);
  const PlainBits plain(g, *src);
  // The window of each block reaches into the byte after its first one,
  // which must lie in the rectangle's last byte or before it.
  const InnerMargins margins{0, g.X1 & 7};
  WalkBilinear(g, margins, 8, [&](const RowSegment& s) {
    unsigned char* row =
        dst->addr + static_cast<std::ptrdiff_t>(s.y) * dst->rowbytes;
    Q15Point p = s.start;
    for (int x = s.first; x <= s.last;) {
      const int byte_first = x & ~7;
      unsigned char* d = row + (x >> 3);
      if (x == byte_first && x + 7 <= s.last && x >= s.inner_first &&
          x + 7 <= s.inner_last) {
        *d = static_cast<unsigned char>(fast.Byte(p));
        x += 8;
        continue;
      }
      // A byte at an end of the run or of its inner stretch: its pixels in
      // the run one by one, the others kept.
      const int end = byte_first + 7 < s.last ? byte_first + 7 : s.last;
      unsigned byte = *d;
      for (; x <= end; ++x, p += step) {
        const unsigned bit = 0x80u >> (x & 7);
        byte = plain.Bit(p) ? byte | bit : byte & ~bit;
      }
      *d = static_cast<unsigned char>(byte);
    }
  });
  return 0;
}

int RotateBilinear1Sse2(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return RotateBilinear1Fast(src, dst, pos1, pos2, radian);
}

}  // namespace skewmend::rotate

#else  // no SSE2: the plain kernel

namespace skewmend::rotate {
int RotateBilinear1Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return RotateBilinear1(src, dst, pos1, pos2, radian);
}
int RotateBilinear1Sse2(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return RotateBilinear1(src, dst, pos1, pos2, radian);
}
}  // namespace skewmend::rotate

#endif
