// RotateBilinear24Fast: the 24-bit bilinear kernel with vector blends.
//
// Takes every call RotateBilinear24 takes and writes the same pixels: the
// run of each row is solved in closed form where the plain kernel tests
// every pixel, which gives the same columns, and the window is walked in
// tiles (see bilinear_walk.h).  Pixels whose block reaches the last source
// column or row, or whose eight-byte loads would reach past it, are blended
// by the plain rule.  The others, the inner stretch:
//  - near 0 or 180 degrees, a group of eight blocks side by side in one or
//    two source rows is blended as 24 single bytes from whole-row loads,
//    byte k with the weights of the pixel whose block holds it (near 180
//    degrees the pixels come out last first and are turned round in
//    registers);
//  - at or near a quarter turn, where the blocks of a group lie one below
//    the other in a column, each block's rows come from loads shared with
//    the next pixel's block (at the quarter turn itself every pixel has the
//    same weights);
//  - otherwise each pixel's three bytes are blended in the 32-bit lanes of
//    one register, the weights of eight pixels computed at once.
// The truncated weights are computed in 16-bit lanes and the four products
// summed exactly (see bilinear_sse2.h): the same integers as the plain
// kernel's, so the same bytes.
// This file holds what depends on the pixel; the walk, the group loop, the
// column paths and the choice among the paths are shared with the 8-bit
// kernel (bilinear_bytes_sse2.h).
#include "rotate/bilinear_fast.h"

#if defined(__SSE2__)

#include <cstddef>
#include <cstring>

#include "rotate/x86/bilinear_bytes_sse2.h"

namespace skewmend::rotate {

namespace {

// The byte pairs (p00, p10) of the three bytes of a pixel, zero-extended into
// 16-bit halves of 32-bit lanes 0..2 (lane 3 is junk).  s[0..7] is read.
inline __m128i BytePairs(const unsigned char* s) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 3)),
                           _mm_setzero_si128());
}

// The weight pairs of pixel i of a group, spread over the four lanes, from
// lane i % 4 of pairs 0..3 (lo) or 4..7 (hi).
template <int i>
inline __m128i PixelWeights(__m128i lo, __m128i hi) {
  return _mm_shuffle_epi32(i < 4 ? lo : hi, (i % 4) * 0x55);
}

// Four results of 32-bit lanes (b0, b1, b2, junk) as twelve packed bytes.
inline __m128i PackFour(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  const __m128i bytes =
      _mm_packus_epi16(_mm_packs_epi32(r0, r1), _mm_packs_epi32(r2, r3));
  // Per 64 bits: pixel a's three bytes, then pixel b's moved down onto the
  // junk byte.
  const __m128i first3 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF);
  const __m128i second3 = _mm_slli_epi64(first3, 32);
  const __m128i pairs =
      _mm_or_si128(_mm_and_si128(bytes, first3),
                   _mm_srli_epi64(_mm_and_si128(bytes, second3), 8));
  return _mm_or_si128(_mm_move_epi64(pairs),
                      _mm_slli_si128(_mm_srli_si128(pairs, 8), 6));
}

inline void StoreTwelve(unsigned char* d, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
  const int last4 = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(d + 8, &last4, 4);
}

// Eight results of 32-bit lanes (b0, b1, b2, junk) as 24 bytes at d.
inline void StoreEight(const __m128i (&r)[8], unsigned char* d) {
  StoreTwelve(d, PackFour(r[0], r[1], r[2], r[3]));
  StoreTwelve(d + 12, PackFour(r[4], r[5], r[6], r[7]));
}

// Near 0 degrees a group of eight blocks often lies side by side in one or
// two source rows, columns stepping by one.  Then the 24 bytes of p00 and
// of p10 are contiguous, and the group is blended as 24 single bytes, byte
// k with the weights of the pixel whose block holds it: whole-row loads
// instead of one per pixel, and every lane of the products in use.  Near
// 180 degrees (kLeftwards) the blocks are taken in memory order, last pixel
// first, and the results turned round in registers.
template <bool kLeftwards>
class NearRowGroups {
 public:
  NearRowGroups(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        ahead_(BandAhead(g, src.rowbytes, 24)),
        order_(kLeftwards ? _mm_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0)
                          : sse2::LaneOrder()),
        row_step_(_mm_mullo_epi16(order_,
                                  _mm_set1_epi16(static_cast<short>(step_.V)))),
        row_move_(step_.V > 0 ? rowbytes_ : -rowbytes_) {}

  // Blends the group of eight pixels at p into d when its columns step by
  // one; p is left as it is either way.
  bool Blend(Q15Point p, const sse2::Fractions& fractions,
             unsigned char* d) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    if (((p.U + 7 * step_.U) >> kQ15Shift) - sx0 != (kLeftwards ? -7 : 7))
      return false;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    const unsigned char* upper =
        src_ + static_cast<std::ptrdiff_t>(sy0) * rowbytes_ +
        static_cast<std::ptrdiff_t>(kLeftwards ? sx0 - 7 : sx0) * 3;
    // The next band's rows, which walking up the source (near 180
    // degrees) no earlier row has brought in.
    sse2::Prefetch(upper, ahead_);
    sse2::Prefetch(upper + rowbytes_, ahead_);
    if (rows == 0) {
      BlendRows(upper, Rows<false>{}, fractions, rowbytes_, d);
    } else {
      // Pixels in the next row: fy0 + i * step leaves 0..32767.
      const __m128i fy0 =
          _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask));
      const __m128i moved = _mm_srai_epi16(_mm_add_epi16(fy0, row_step_), 15);
      const __m128i lo = _mm_unpacklo_epi16(moved, moved);
      const __m128i hi = _mm_unpackhi_epi16(moved, moved);
      BlendRows(upper,
                Rows<true>{row_move_,
                           {_mm_packs_epi32(Spread<0>(lo), Spread<1>(lo)),
                            _mm_packs_epi32(Spread<2>(lo), Spread<0>(hi)),
                            _mm_packs_epi32(Spread<1>(hi), Spread<2>(hi))}},
                fractions, rowbytes_, d);
    }
    return true;
  }

 private:
  // Where the byte pairs of a group's blocks come from: one source row, or
  // (kMoves) for the pixels whose lanes of `masks` are set the row `move`
  // bytes further.  A vector of pairs holds those of eight bytes, the 24 of
  // the group in three (kVector 0..2); the pairs of a row whose first p00 is
  // at r read r[0..26], the last byte of the last block's p10.
  template <bool kMoves>
  struct Rows {
    std::ptrdiff_t move;
    __m128i masks[3];

    template <int kVector>
    __m128i Pairs(const unsigned char* r) const {
      const __m128i here = PairsAt<kVector>(r);
      if (!kMoves) return here;
      return sse2::Select(masks[kVector], PairsAt<kVector>(r + move), here);
    }
  };

  template <int kVector>
  static __m128i PairsAt(const unsigned char* r) {
    if (kVector == 2)
      return _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 16)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 19)));
    const __m128i p00 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
    const __m128i p10 =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3));
    return kVector == 0 ? _mm_unpacklo_epi8(p00, p10)
                        : _mm_unpackhi_epi8(p00, p10);
  }

  // The group whose upper row of blocks starts at `upper`, into d.
  template <class Source>
  static SKEWMEND_GROUP_INLINE void BlendRows(const unsigned char* upper,
                                              const Source& rows,
                                              const sse2::Fractions& fractions,
                                              std::ptrdiff_t rowbytes,
                                              unsigned char* d) {
    // The weights of pixels 0..3 and 4..7; in memory order near 180 degrees
    // the pixels come 7..4 and 3..0, which the spreading takes care of.
    const sse2::WeightPairs w =
        sse2::Interleave(sse2::BilinearWeights(fractions));
    const __m128i tw_first = kLeftwards ? w.top_hi : w.top_lo;
    const __m128i bw_first = kLeftwards ? w.bottom_hi : w.bottom_lo;
    const __m128i tw_second = kLeftwards ? w.top_lo : w.top_hi;
    const __m128i bw_second = kLeftwards ? w.bottom_lo : w.bottom_hi;
    // A vector of pairs at a time, few of them live at once (the 32-bit
    // build has eight vector registers).
    const __m128i t0 = rows.template Pairs<0>(upper);
    const __m128i b0 = rows.template Pairs<0>(upper + rowbytes);
    const __m128i r0 = Blend<0, false>(t0, b0, tw_first, bw_first);
    const __m128i r1 = Blend<1, true>(t0, b0, tw_first, bw_first);
    const __m128i t1 = rows.template Pairs<1>(upper);
    const __m128i b1 = rows.template Pairs<1>(upper + rowbytes);
    const __m128i r2 = Blend<2, false>(t1, b1, tw_first, bw_first);
    const __m128i r3 = Blend<0, true>(t1, b1, tw_second, bw_second);
    const __m128i t2 = rows.template Pairs<2>(upper);
    const __m128i b2 = rows.template Pairs<2>(upper + rowbytes);
    const __m128i r4 = Blend<1, false>(t2, b2, tw_second, bw_second);
    const __m128i r5 = Blend<2, true>(t2, b2, tw_second, bw_second);
    __m128i out[6] = {r0, r1, r2, r3, r4, r5};
    // In memory order the pixels come last first: turned round here.
    if (kLeftwards) {
      ReversePixels(r3, r4, r5, &out[0], &out[1], &out[2]);
      ReversePixels(r0, r1, r2, &out[3], &out[4], &out[5]);
    }
    const __m128i words45 = _mm_packs_epi32(out[4], out[5]);
    const __m128i first16 = _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]),
                                             _mm_packs_epi32(out[2], out[3]));
    const __m128i last8 = _mm_packus_epi16(words45, words45);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), last8);
  }

  // Four bytes of the group from the low (or high) four byte pairs of top
  // and bottom, each with the weights of its pixel: part kPart of the
  // weights of four pixels in tw and bw (see Spread), in memory order.
  template <int kPart, bool kHigh>
  static __m128i Blend(__m128i top, __m128i bottom, __m128i tw, __m128i bw) {
    const __m128i zero = _mm_setzero_si128();
    return sse2::BlendPairs(
        kHigh ? _mm_unpackhi_epi8(top, zero) : _mm_unpacklo_epi8(top, zero),
        kHigh ? _mm_unpackhi_epi8(bottom, zero)
              : _mm_unpacklo_epi8(bottom, zero),
        SpreadWeights<kPart>(tw), SpreadWeights<kPart>(bw));
  }

  // Twelve bytes of four pixels, one byte per 32-bit lane over a, b and c,
  // in the order of pixels 3, 2, 1, 0: the same bytes in the order 0..3.
  // Byte k of the twelve is lane k % 4 of vector k / 4.
  static void ReversePixels(__m128i a, __m128i b, __m128i c, __m128i* x0,
                            __m128i* x1, __m128i* x2) {
    // x0 = (c1, c2, c3, b2), x1 = (b3, c0, a3, b0), x2 = (b1, a0, a1, a2).
    *x0 = _mm_or_si128(_mm_srli_si128(c, 4),
                       _mm_slli_si128(_mm_srli_si128(b, 8), 12));
    *x2 = _mm_or_si128(_mm_slli_si128(a, 4),
                       _mm_srli_si128(_mm_slli_si128(b, 8), 12));
    const __m128i b2_a2_b3_a3 = _mm_unpackhi_epi32(b, a);
    const __m128i c0_b0_c1_b1 = _mm_unpacklo_epi32(c, b);
    const __m128i b3_a3_c0_b0 =
        _mm_unpacklo_epi64(_mm_srli_si128(b2_a2_b3_a3, 8), c0_b0_c1_b1);
    *x1 = _mm_shuffle_epi32(b3_a3_c0_b0, _MM_SHUFFLE(3, 1, 2, 0));
  }

  // Spreads one 32-bit value per pixel over the pixels' bytes, four bytes
  // per vector: of pixels 0..3 in v, bytes 0..3 (part 0), 4..7 (part 1) and
  // 8..11 (part 2); likewise for pixels 4..7.
  template <int kPart>
  static __m128i Spread(__m128i v) {
    if (kPart == 0) return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 0, 0));
    if (kPart == 1) return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 2, 1, 1));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 2));
  }

  // Spread for the weights of four pixels, which in memory order near 180
  // degrees stand in v the other way round: lane 3 first.
  template <int kPart>
  static __m128i SpreadWeights(__m128i v) {
    if (!kLeftwards) return Spread<kPart>(v);
    if (kPart == 0) return _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 3, 3));
    if (kPart == 1) return _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 2, 2));
    return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 0, 0, 1));
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  std::ptrdiff_t ahead_;
  __m128i order_, row_step_;
  std::ptrdiff_t row_move_;
};

// The pixel policy of bilinear_bytes_sse2.h for three bytes a pixel.  Each
// pixel's three bytes are blended in the 32-bit lanes of one register.
struct Pixels24 {
  static constexpr int kBytes = 3;
  // A block reads p00 and p10 as six bytes; the load takes eight, reaching
  // two bytes into the pixel after p10.
  static constexpr InnerMargins kMargins{0, 1};

  template <bool kLeftwards>
  using NearRows = NearRowGroups<kLeftwards>;

  static SKEWMEND_GROUP_INLINE void BlendSteps(
      const bytes_sse2::GroupSteps& steps, Q15Point& p, int n,
      const sse2::Weights& weights, unsigned char* d) {
    const unsigned char* s[8];
    for (int i = 0; i < 8; ++i) {
      s[i] = steps.Block<3>(p);
      sse2::Prefetch(s[i], steps.ahead);
      if (i + 1 < n || n == 8) p += steps.step;
    }
    const std::ptrdiff_t rowbytes = steps.rowbytes;
    const sse2::WeightPairs w = sse2::Interleave(weights);
    const __m128i r[8] = {
        BlockPixel<0>(s, rowbytes, w), BlockPixel<1>(s, rowbytes, w),
        BlockPixel<2>(s, rowbytes, w), BlockPixel<3>(s, rowbytes, w),
        BlockPixel<4>(s, rowbytes, w), BlockPixel<5>(s, rowbytes, w),
        BlockPixel<6>(s, rowbytes, w), BlockPixel<7>(s, rowbytes, w)};
    StoreEight(r, d);
  }

  template <bool kSameWeights>
  static SKEWMEND_GROUP_INLINE void BlendColumn(
      const unsigned char* column, std::ptrdiff_t move, bool down, int last,
      const sse2::Weights& weights, std::ptrdiff_t ahead, unsigned char* d) {
    const sse2::WeightPairs w = sse2::Interleave(weights);
    __m128i rows[9];
    for (int j = 0; j < 9; ++j) {
      const unsigned char* at = column + (j < last ? j : last) * move;
      sse2::Prefetch(at, ahead);
      rows[j] = BytePairs(at);
    }
    const __m128i r[8] = {ColumnPixel<0, kSameWeights>(rows, w, down),
                          ColumnPixel<1, kSameWeights>(rows, w, down),
                          ColumnPixel<2, kSameWeights>(rows, w, down),
                          ColumnPixel<3, kSameWeights>(rows, w, down),
                          ColumnPixel<4, kSameWeights>(rows, w, down),
                          ColumnPixel<5, kSameWeights>(rows, w, down),
                          ColumnPixel<6, kSameWeights>(rows, w, down),
                          ColumnPixel<7, kSameWeights>(rows, w, down)};
    StoreEight(r, d);
  }

 private:
  // Pixel i of a group whose blocks start at s[0..7].
  template <int i>
  static __m128i BlockPixel(const unsigned char* const (&s)[8],
                            std::ptrdiff_t rowbytes,
                            const sse2::WeightPairs& w) {
    return sse2::BlendPairs(BytePairs(s[i]), BytePairs(s[i] + rowbytes),
                            PixelWeights<i>(w.top_lo, w.top_hi),
                            PixelWeights<i>(w.bottom_lo, w.bottom_hi));
  }

  // Pixel i of a group down or up a column, its block in rows i and i + 1
  // of the walk; with the same weights for all, lane 0's serve every pixel.
  template <int i, bool kSameWeights>
  static __m128i ColumnPixel(const __m128i (&rows)[9],
                             const sse2::WeightPairs& w, bool down) {
    const __m128i tw =
        kSameWeights ? w.top_lo : PixelWeights<i>(w.top_lo, w.top_hi);
    const __m128i bw =
        kSameWeights ? w.bottom_lo : PixelWeights<i>(w.bottom_lo, w.bottom_hi);
    return down ? sse2::BlendPairs(rows[i], rows[i + 1], tw, bw)
                : sse2::BlendPairs(rows[i + 1], rows[i], tw, bw);
  }
};

}  // namespace

int RotateBilinear24Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian) {
  return bytes_sse2::RotateBilinearFast<Pixels24>(src, dst, pos1, pos2, radian);
}

}  // namespace skewmend::rotate

#endif  // __SSE2__; bilinear_fast_plain.cpp otherwise
