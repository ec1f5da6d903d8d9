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
#include "rotate/bilinear_fast.h"

#if defined(__SSE2__)

#include <cstddef>
#include <cstring>

#include "rotate/bilinear_sse2.h"
#include "rotate/bilinear_walk.h"

namespace skewmend::rotate {

namespace {

// The byte pairs (p00, p10) and (p01, p11) of the blocks of two consecutive
// pixels, packed as 16-bit halves.
struct TwoBlocks {
  std::uint32_t top, bottom;
};
inline TwoBlocks LoadTwoBlocks(const unsigned char* src,
                               std::ptrdiff_t rowbytes, Q15Point& p,
                               Q15Point step, std::ptrdiff_t ahead) {
  const unsigned char* s0 =
      src + static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) * rowbytes +
      (p.U >> kQ15Shift);
  p += step;
  const unsigned char* s1 =
      src + static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) * rowbytes +
      (p.U >> kQ15Shift);
  p += step;
  sse2::Prefetch(s0, ahead);
  sse2::Prefetch(s1, ahead);
  return {sse2::Load16(s0) | std::uint32_t{sse2::Load16(s1)} << 16,
          sse2::Load16(s0 + rowbytes) |
              std::uint32_t{sse2::Load16(s1 + rowbytes)} << 16};
}

inline sse2::Weights Of(const sse2::Fractions& fractions) {
  return sse2::BilinearWeights(fractions.fx(), fractions.fy());
}

// The blend of eight blocks whose byte pairs (p00, p10) are the 16-bit
// lanes of top and (p01, p11) those of bottom, into the low eight bytes.
inline __m128i BlendPacked(__m128i top, __m128i bottom,
                           const sse2::Weights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = sse2::BlendPairs(_mm_unpacklo_epi8(top, zero),
                                      _mm_unpacklo_epi8(bottom, zero),
                                      _mm_unpacklo_epi16(w.w00_less_one, w.w10),
                                      _mm_unpacklo_epi16(w.w01, w.w11));
  const __m128i hi = sse2::BlendPairs(_mm_unpackhi_epi8(top, zero),
                                      _mm_unpackhi_epi8(bottom, zero),
                                      _mm_unpackhi_epi16(w.w00_less_one, w.w10),
                                      _mm_unpackhi_epi16(w.w01, w.w11));
  const __m128i words = _mm_packs_epi32(lo, hi);
  return _mm_packus_epi16(words, words);
}

inline __m128i PackWords(const std::uint16_t (&w)[8]) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(w));
}

// Blends eight pixels of the inner stretch starting at position p (advanced
// past them) and returns their bytes in the low eight lanes.
inline __m128i BlendEight(const unsigned char* src, std::ptrdiff_t rowbytes,
                          Q15Point& p, Q15Point step,
                          const sse2::Fractions& fractions,
                          std::ptrdiff_t ahead) {
  const TwoBlocks b0 = LoadTwoBlocks(src, rowbytes, p, step, ahead);
  const TwoBlocks b1 = LoadTwoBlocks(src, rowbytes, p, step, ahead);
  const TwoBlocks b2 = LoadTwoBlocks(src, rowbytes, p, step, ahead);
  const TwoBlocks b3 = LoadTwoBlocks(src, rowbytes, p, step, ahead);
  const __m128i top =
      _mm_setr_epi32(static_cast<int>(b0.top), static_cast<int>(b1.top),
                     static_cast<int>(b2.top), static_cast<int>(b3.top));
  const __m128i bottom =
      _mm_setr_epi32(static_cast<int>(b0.bottom), static_cast<int>(b1.bottom),
                     static_cast<int>(b2.bottom), static_cast<int>(b3.bottom));
  return BlendPacked(top, bottom, Of(fractions));
}

// Near a turn of 0 degrees the eight blocks of a group mostly lie side by
// side in one or two source rows.  When the columns step by one, with at
// most one repeated, the byte pairs come from two 8-byte loads of each row
// used; a repeated column and a change of row show as the sign of the
// fractions stepped without wrapping, lane by lane.
class NearRows {
 public:
  NearRows(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr), rowbytes_(src.rowbytes), step_(g.ColumnStep()) {
    const __m128i order = sse2::LaneOrder();
    lag_step_ = _mm_mullo_epi16(
        order, _mm_set1_epi16(static_cast<short>(kQ15One - step_.U)));
    row_step_ =
        _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(step_.V)));
    row_move_ = step_.V > 0 ? rowbytes_ : -rowbytes_;
  }

  // Whether the rotation is near enough to 0 or 180 degrees for groups to
  // fit.
  static bool Suits(const Geometry& g) {
    return (g.cosQ > kQ15One - kQ15One / 8 || g.cosQ < kQ15One / 8 - kQ15One) &&
           g.sinQ < kQ15One / 8 && g.sinQ > -kQ15One / 8;
  }

  // Blends the group of eight pixels at p into d, when it fits; p is left
  // as it is either way.
  bool Blend(Q15Point p, const sse2::Fractions& fractions,
             unsigned char* d) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    const int span = ((p.U + 7 * step_.U) >> kQ15Shift) - sx0;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    // Near 180 degrees the columns step back; only an unbroken step is taken.
    if (span < 6 && span != -7) return false;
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
      top = Select(moved, Pairs(other, span, lag_bytes), top);
      bottom = Select(moved, Pairs(other + rowbytes_, span, lag_bytes), bottom);
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                     BlendPacked(top, bottom, Of(fractions)));
    return true;
  }

 private:
  static __m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set),
                        _mm_andnot_si128(mask, if_clear));
  }

  // The pairs (p00, p10) of eight blocks in the row at r, the first block's
  // p00 at r[0] and `span` columns from the first block to the last.
  static __m128i Pairs(const unsigned char* r, int span, __m128i lag_bytes) {
    if (span == -7) {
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
    return _mm_unpacklo_epi8(Select(lag_bytes, behind, here),
                             Select(lag_bytes, here, ahead));
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  __m128i lag_step_, row_step_;
  std::ptrdiff_t row_move_;
};

// At a quarter turn (sine -1 or +1, cosine 0) a destination row runs down
// one source column, a row per pixel, and every pixel of the window has the
// same fractions: the weights are computed once, and the lower row of each
// block is the upper row of the next, so nine loads serve eight pixels.
class QuarterTurn {
 public:
  QuarterTurn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        down_(g.ColumnStep().V > 0),
        ahead_(BandAhead(g, src.rowbytes, 8)) {
    const Q15Point p = g.SourcePosition(kBilinearBias, g.left, g.top);
    weights_ = sse2::BilinearWeights(
        _mm_set1_epi16(static_cast<short>(p.U & kQ15FractionMask)),
        _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask)));
  }

  static bool Suits(const Geometry& g) {
    return g.cosQ == 0 && (g.sinQ == kQ15One || g.sinQ == -kQ15One);
  }

  // Blends n pixels from position p on into d.
  void Blend(Q15Point p, int n, unsigned char* d) const {
    // Walking down, pixel i's block has rows i and i + 1 of the column from
    // p's row; walking up, rows 1 - i and -i, read from the lower end.
    const std::ptrdiff_t move = down_ ? rowbytes_ : -rowbytes_;
    const unsigned char* column =
        src_ +
        (static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) + (down_ ? 0 : 1)) *
            rowbytes_ +
        (p.U >> kQ15Shift);
    for (; n >= 8; n -= 8, d += 8, column += 8 * move) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d), Group(column, move, 8));
    }
    if (n > 0) {
      unsigned char out[16];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Group(column, move, n));
      std::memcpy(d, out, static_cast<std::size_t>(n));
    }
  }

 private:
  // The bytes of `last` (1..8) pixels down or up a column; rows past the
  // last pixel's block repeat it, so nothing beyond is read.
  __m128i Group(const unsigned char* column, std::ptrdiff_t move,
                int last) const {
    auto row = [&](int j) {
      const unsigned char* at = column + (j < last ? j : last) * move;
      sse2::Prefetch(at, ahead_);
      return std::uint32_t{sse2::Load16(at)};
    };
    auto two = [&](int j) {
      return _mm_cvtsi32_si128(static_cast<int>(row(j) | row(j + 1) << 16));
    };
    const __m128i first8 = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(two(0), two(2)), _mm_unpacklo_epi32(two(4), two(6)));
    const __m128i next8 = _mm_insert_epi16(_mm_srli_si128(first8, 2),
                                           static_cast<int>(row(8)), 7);
    return down_ ? BlendPacked(first8, next8, weights_)
                 : BlendPacked(next8, first8, weights_);
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  bool down_;
  std::ptrdiff_t ahead_;
  sse2::Weights weights_;
};

// Near a quarter turn the blocks of a group mostly lie one below the other
// in one column pair, a row per pixel: then nine 2-byte loads serve the
// eight blocks, each shared by two, as at the exact quarter turn, with each
// pixel's own weights.
class NearColumn {
 public:
  NearColumn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        move_(step_.V > 0 ? rowbytes_ : -rowbytes_),
        ahead_(BandAhead(g, src.rowbytes, 8)) {}

  static bool Suits(const Geometry& g) {
    return g.cosQ < kQ15One / 8 && g.cosQ > -kQ15One / 8;
  }

  // Blends the group of eight pixels at p into d when its blocks share a
  // column and step by one row; p is left as it is either way.
  bool Blend(Q15Point p, const sse2::Fractions& fractions,
             unsigned char* d) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    if (((p.U + 7 * step_.U) >> kQ15Shift) != sx0) return false;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    if (rows != (step_.V > 0 ? 7 : -7)) return false;
    // Walking down, pixel i's block has rows i and i + 1 from p's row;
    // walking up, rows 1 - i and -i, read from the lower end.
    const unsigned char* column =
        src_ +
        (static_cast<std::ptrdiff_t>(sy0) + (step_.V > 0 ? 0 : 1)) * rowbytes_ +
        sx0;
    auto row = [&](int j) {
      const unsigned char* at = column + j * move_;
      sse2::Prefetch(at, ahead_);
      return std::uint32_t{sse2::Load16(at)};
    };
    auto two = [&](int j) {
      return _mm_cvtsi32_si128(static_cast<int>(row(j) | row(j + 1) << 16));
    };
    const __m128i first8 = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(two(0), two(2)), _mm_unpacklo_epi32(two(4), two(6)));
    const __m128i next8 = _mm_insert_epi16(_mm_srli_si128(first8, 2),
                                           static_cast<int>(row(8)), 7);
    const sse2::Weights w = Of(fractions);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d),
                     step_.V > 0 ? BlendPacked(first8, next8, w)
                                 : BlendPacked(next8, first8, w));
    return true;
  }

 private:
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  std::ptrdiff_t move_, ahead_;
};

// Blends pixels inner_first..inner_last of a segment into row, groups that
// `path` (if any) takes by it and the others from a load per block.
template <class GroupPath>
void BlendInner(const Geometry& g, const IMAGEDESC& src, unsigned char* row,
                const RowSegment& s, const GroupPath* path) {
  const Q15Point step = g.ColumnStep();
  const std::ptrdiff_t rowbytes = src.rowbytes;
  Q15Point p = PositionAt(g, s, s.inner_first);
  sse2::Fractions fractions(p, step, sse2::LaneOrder());
  unsigned char* d = row + s.inner_first;
  int left = s.inner_last - s.inner_first + 1;
  const Q15Point group{step.U * 8, step.V * 8};
  const std::ptrdiff_t ahead = BandAhead(g, rowbytes, 8);
  for (; left >= 8; left -= 8, d += 8) {
    if (path && path->Blend(p, fractions, d)) {
      p += group;
    } else {
      _mm_storel_epi64(
          reinterpret_cast<__m128i*>(d),
          BlendEight(src.addr, rowbytes, p, step, fractions, ahead));
    }
    fractions.NextGroup();
  }
  if (left > 0) {
    // The last pixels by the same blend, the last block standing in for the
    // missing ones so that nothing past the stretch is read.
    std::uint16_t top[8], bottom[8];
    for (int i = 0; i < 8; ++i) {
      const unsigned char* b =
          src.addr + static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) * rowbytes +
          (p.U >> kQ15Shift);
      top[i] = sse2::Load16(b);
      bottom[i] = sse2::Load16(b + rowbytes);
      if (i + 1 < left) p += step;
    }
    unsigned char out[16];
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(out),
        BlendPacked(PackWords(top), PackWords(bottom), Of(fractions)));
    std::memcpy(d, out, static_cast<std::size_t>(left));
  }
}

}  // namespace

int RotateBilinear8Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  Geometry g;
  if (!SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g)) return 0;
  const bool near = NearRows::Suits(g);
  const NearRows near_rows(g, *src);
  const bool quarter = QuarterTurn::Suits(g);
  const QuarterTurn quarter_turn(g, *src);
  const bool near_column = !quarter && NearColumn::Suits(g);
  const NearColumn column(g, *src);
  WalkBilinear(g, InnerMargins{0, 0}, 8, [&](const RowSegment& s) {
    unsigned char* row =
        dst->addr + static_cast<std::ptrdiff_t>(s.y) * dst->rowbytes;
    if (s.inner_first > s.inner_last) {
      BlendPlainPixels<1>(g, *src, row, s, s.first, s.last);
      return;
    }
    BlendPlainPixels<1>(g, *src, row, s, s.first, s.inner_first - 1);
    if (quarter) {
      quarter_turn.Blend(PositionAt(g, s, s.inner_first),
                         s.inner_last - s.inner_first + 1, row + s.inner_first);
    } else if (near_column) {
      BlendInner(g, *src, row, s, &column);
    } else {
      BlendInner(g, *src, row, s, near ? &near_rows : nullptr);
    }
    BlendPlainPixels<1>(g, *src, row, s, s.inner_last + 1, s.last);
  });
  return 0;
}

}  // namespace skewmend::rotate

#else  // no SSE2: the plain kernel

namespace skewmend::rotate {
int RotateBilinear8Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return RotateBilinear8(src, dst, pos1, pos2, radian);
}
}  // namespace skewmend::rotate

#endif
