// RotateBilinear8Fast: the 8-bit bilinear kernel, eight pixels at a time.
//
// Takes every call RotateBilinear8 takes and writes the same pixels: each
// row's run is solved in closed form instead of searched, which gives the
// same columns, and the window is walked in tiles (see bilinear_walk.h).
// Pixels whose block reaches the last source column or row are blended by
// the plain rule.  The others, the inner stretch, go eight at a time, by
// one of these ways of fetching their blocks:
//  - near 0 or 180 degrees, where the blocks of a group lie side by side in
//    one or two source rows, from two 8-byte loads of each row;
//  - at or near a quarter turn, where they lie one below the other in a
//    column, from nine 2-byte loads, each shared by two blocks (at the
//    quarter turn itself every pixel has the same weights);
//  - otherwise from two 2-byte loads per block.
// The truncated weights are computed in 16-bit lanes and the four products
// summed exactly in 32-bit lanes (see bilinear_sse2.h): the same integers
// as the plain kernel's, so the same bytes.
// This file holds what depends on the pixel; the walk, the group loop, the
// column paths and the choice among the paths are shared with the 24-bit
// kernel (bilinear_bytes_sse2.h).
#include "rotate/bilinear_fast.h"

#if defined(__SSE2__)

#include <cstddef>
#include <cstdint>

#include "rotate/x86/bilinear_bytes_sse2.h"

namespace skewmend::rotate {

namespace {

// The blend of eight blocks whose byte pairs (p00, p10) are the 16-bit
// lanes of top and (p01, p11) those of bottom, into the low eight bytes.
inline __m128i BlendPacked(__m128i top, __m128i bottom,
                           const sse2::Weights& weights) {
  const __m128i zero = _mm_setzero_si128();
  const sse2::WeightPairs w = sse2::Interleave(weights);
  const __m128i lo =
      sse2::BlendPairs(_mm_unpacklo_epi8(top, zero),
                       _mm_unpacklo_epi8(bottom, zero), w.top_lo, w.bottom_lo);
  const __m128i hi =
      sse2::BlendPairs(_mm_unpackhi_epi8(top, zero),
                       _mm_unpackhi_epi8(bottom, zero), w.top_hi, w.bottom_hi);
  const __m128i words = _mm_packs_epi32(lo, hi);
  return _mm_packus_epi16(words, words);
}

// The byte pairs (p00, p10) and (p01, p11) of the blocks of two pixels a
// step apart, the first at p, packed as 16-bit halves; p moves on by a step
// after each pixel where asked.
struct TwoBlocks {
  std::uint32_t top, bottom;
};
inline TwoBlocks LoadTwoBlocks(const bytes_sse2::GroupSteps& steps, Q15Point& p,
                               bool step_first, bool step_second) {
  const unsigned char* s0 = steps.Block<1>(p);
  if (step_first) p += steps.step;
  const unsigned char* s1 = steps.Block<1>(p);
  if (step_second) p += steps.step;
  sse2::Prefetch(s0, steps.ahead);
  sse2::Prefetch(s1, steps.ahead);
  const std::ptrdiff_t down = steps.rowbytes;
  return {
      std::uint32_t{sse2::Load16(s0)} | std::uint32_t{sse2::Load16(s1)} << 16,
      std::uint32_t{sse2::Load16(s0 + down)} |
          std::uint32_t{sse2::Load16(s1 + down)} << 16};
}

// Four 32-bit words as the lanes of a vector, by moves and unpacks.
inline __m128i FourWords(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                         std::uint32_t d) {
  auto word = [](std::uint32_t w) {
    return _mm_cvtsi32_si128(static_cast<int>(w));
  };
  return _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(a), word(b)),
                            _mm_unpacklo_epi32(word(c), word(d)));
}

// Near a turn of 0 degrees the eight blocks of a group mostly lie side by
// side in one or two source rows.  When the columns step by one, with at
// most one repeated, the byte pairs come from two 8-byte loads of each row
// used; a repeated column and a change of row show as the sign of the
// fractions stepped without wrapping, lane by lane.  Near 180 degrees
// (kLeftwards) only groups whose columns step back by one each are taken.
template <bool kLeftwards>
class NearRowGroups {
 public:
  NearRowGroups(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr), rowbytes_(src.rowbytes), step_(g.ColumnStep()) {
    const __m128i order = sse2::LaneOrder();
    lag_step_ = _mm_mullo_epi16(
        order, _mm_set1_epi16(static_cast<short>(kQ15One - step_.U)));
    row_step_ =
        _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(step_.V)));
    row_move_ = step_.V > 0 ? rowbytes_ : -rowbytes_;
  }

  // Blends the group of eight pixels at p into d, when it fits; p is left
  // as it is either way.
  bool Blend(Q15Point p, const sse2::Fractions& fractions,
             unsigned char* d) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    const int span = ((p.U + 7 * step_.U) >> kQ15Shift) - sx0;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    if (kLeftwards ? span != -7 : span < 6) return false;
    const __m128i fx0 =
        _mm_set1_epi16(static_cast<short>(p.U & kQ15FractionMask));
    const __m128i fy0 =
        _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask));
    // Lanes one column behind the first: fx0 - i * (32768 - step) < 0.
    const __m128i lag = _mm_srai_epi16(_mm_sub_epi16(fx0, lag_step_), 15);
    const __m128i lag_bytes = _mm_packs_epi16(lag, lag);
    const unsigned char* upper =
        src_ + static_cast<std::ptrdiff_t>(sy0) * rowbytes_ + sx0;
    __m128i top = Pairs(upper, span, lag_bytes);
    __m128i bottom = Pairs(upper + rowbytes_, span, lag_bytes);
    if (rows != 0) {
      // Lanes in the next row: fy0 + i * step leaves 0..32767.
      const __m128i moved = _mm_srai_epi16(_mm_add_epi16(fy0, row_step_), 15);
      const unsigned char* other = upper + row_move_;
      top = sse2::Select(moved, Pairs(other, span, lag_bytes), top);
      bottom = sse2::Select(moved, Pairs(other + rowbytes_, span, lag_bytes),
                            bottom);
    }
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(d),
        BlendPacked(top, bottom, sse2::BilinearWeights(fractions)));
    return true;
  }

 private:
  // The pairs (p00, p10) of eight blocks in the row at r, the first block's
  // p00 at r[0] and `span` columns from the first block to the last.
  static __m128i Pairs(const unsigned char* r, int span, __m128i lag_bytes) {
    if (kLeftwards) {
      // The blocks run leftwards: load the row from the last one on and
      // reverse the order of the pairs.
      const __m128i pairs = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r - 7)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r - 6)));
      return _mm_shuffle_epi32(
          _mm_shufflehi_epi16(_mm_shufflelo_epi16(pairs, 0x1B), 0x1B), 0x4E);
    }
    const __m128i here = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r));
    if (span == 7) {
      const __m128i next =
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 1));
      return _mm_unpacklo_epi8(here, next);
    }
    // One column repeated: lagging lanes read one byte further back.  Lane 0
    // never lags, so the byte shifted in there is never used.
    const __m128i behind = _mm_slli_si128(here, 1);
    const __m128i ahead = _mm_srli_si128(here, 1);
    return _mm_unpacklo_epi8(sse2::Select(lag_bytes, behind, here),
                             sse2::Select(lag_bytes, here, ahead));
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  __m128i lag_step_, row_step_;
  std::ptrdiff_t row_move_;
};

// The pixel policy of bilinear_bytes_sse2.h for a byte a pixel: the byte
// pairs of a block's rows are 2-byte loads, and the eight pixels of a group
// are blended in the 16-bit halves of 32-bit lanes.
struct Pixels8 {
  static constexpr int kBytes = 1;
  static constexpr InnerMargins kMargins{0, 0};

  template <bool kLeftwards>
  using NearRows = NearRowGroups<kLeftwards>;

  static SKEWMEND_GROUP_INLINE void BlendSteps(
      const bytes_sse2::GroupSteps& steps, Q15Point& p, int n,
      const sse2::Weights& w, unsigned char* d) {
    const TwoBlocks b0 = LoadTwoBlocks(steps, p, 1 < n, 2 < n);
    const TwoBlocks b1 = LoadTwoBlocks(steps, p, 3 < n, 4 < n);
    const TwoBlocks b2 = LoadTwoBlocks(steps, p, 5 < n, 6 < n);
    const TwoBlocks b3 = LoadTwoBlocks(steps, p, 7 < n, n == 8);
    const __m128i top = FourWords(b0.top, b1.top, b2.top, b3.top);
    const __m128i bottom =
        FourWords(b0.bottom, b1.bottom, b2.bottom, b3.bottom);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                     BlendPacked(top, bottom, w));
  }

  // Every pixel's weights are in its own lane, so the same weights need no
  // different handling.
  template <bool kSameWeights>
  static SKEWMEND_GROUP_INLINE void BlendColumn(
      const unsigned char* column, std::ptrdiff_t move, bool down, int last,
      const sse2::Weights& w, std::ptrdiff_t ahead, unsigned char* d) {
    auto row = [&](int j) {
      const unsigned char* at = column + (j < last ? j : last) * move;
      sse2::Prefetch(at, ahead);
      return std::uint32_t{sse2::Load16(at)};
    };
    auto two = [&](int j) { return row(j) | row(j + 1) << 16; };
    const __m128i first8 = FourWords(two(0), two(2), two(4), two(6));
    const __m128i next8 = _mm_insert_epi16(_mm_srli_si128(first8, 2),
                                           static_cast<int>(row(8)), 7);
    _mm_storel_epi64(
        reinterpret_cast<__m128i*>(d),
        down ? BlendPacked(first8, next8, w) : BlendPacked(next8, first8, w));
  }
};

}  // namespace

int RotateBilinear8Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return bytes_sse2::RotateBilinearFast<Pixels8>(src, dst, pos1, pos2, radian);
}

}  // namespace skewmend::rotate

#endif  // __SSE2__; bilinear_fast_plain.cpp otherwise
