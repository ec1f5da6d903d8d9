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
#include "rotate/bilinear_fast.h"

#if defined(__SSE2__)

#include <cstddef>
#include <cstring>

#include "rotate/bilinear_sse2.h"
#include "rotate/bilinear_walk.h"

namespace skewmend::rotate {

namespace {

// The block of a 24-bit pixel reads p00 and p10 as six bytes; the load takes
// eight, reaching two bytes into the pixel after p10.
constexpr InnerMargins kMargins{0, 1};

// The byte pairs (p00, p10) of the three bytes of a pixel, zero-extended into
// 16-bit halves of 32-bit lanes 0..2 (lane 3 is junk).  s[0..7] is read.
inline __m128i BytePairs(const unsigned char* s) {
  const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
  return _mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 3)),
                           _mm_setzero_si128());
}

// Pixel i of a group of four: its weight pairs sit in lane i of top_weights
// ((w00 - 32768, w10)) and bottom_weights ((w01, w11)).
template <int i>
inline __m128i BlendPixel(const unsigned char* s, std::ptrdiff_t rowbytes,
                          __m128i top_weights, __m128i bottom_weights) {
  constexpr int kLane = i * 0x55;
  return sse2::BlendPairs(BytePairs(s), BytePairs(s + rowbytes),
                          _mm_shuffle_epi32(top_weights, kLane),
                          _mm_shuffle_epi32(bottom_weights, kLane));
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

inline const unsigned char* BlockAt(const unsigned char* src,
                                    std::ptrdiff_t rowbytes, Q15Point p) {
  return src + static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) * rowbytes +
         static_cast<std::ptrdiff_t>(p.U >> kQ15Shift) * 3;
}

// Blends the eight pixels whose blocks start at s[0..7] into 24 bytes.
inline void BlendEight(const unsigned char* const (&s)[8],
                       std::ptrdiff_t rowbytes,
                       const sse2::Fractions& fractions, __m128i (&out)[2]) {
  const sse2::Weights w = sse2::BilinearWeights(fractions.fx(), fractions.fy());
  const __m128i top_lo = _mm_unpacklo_epi16(w.w00_less_one, w.w10);
  const __m128i top_hi = _mm_unpackhi_epi16(w.w00_less_one, w.w10);
  const __m128i bottom_lo = _mm_unpacklo_epi16(w.w01, w.w11);
  const __m128i bottom_hi = _mm_unpackhi_epi16(w.w01, w.w11);
  out[0] = PackFour(BlendPixel<0>(s[0], rowbytes, top_lo, bottom_lo),
                    BlendPixel<1>(s[1], rowbytes, top_lo, bottom_lo),
                    BlendPixel<2>(s[2], rowbytes, top_lo, bottom_lo),
                    BlendPixel<3>(s[3], rowbytes, top_lo, bottom_lo));
  out[1] = PackFour(BlendPixel<0>(s[4], rowbytes, top_hi, bottom_hi),
                    BlendPixel<1>(s[5], rowbytes, top_hi, bottom_hi),
                    BlendPixel<2>(s[6], rowbytes, top_hi, bottom_hi),
                    BlendPixel<3>(s[7], rowbytes, top_hi, bottom_hi));
}

inline void StoreTwelve(unsigned char* d, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(d), v);
  const int last4 = _mm_cvtsi128_si32(_mm_srli_si128(v, 8));
  std::memcpy(d + 8, &last4, 4);
}

// Near 0 degrees a group of eight blocks often lies side by side in one or
// two source rows, columns stepping by one.  Then the 24 bytes of p00 and
// of p10 are contiguous, and the group is blended as 24 single bytes, byte
// k with the weights of pixel k / 3: whole-row loads instead of one per
// pixel, and every lane of the products in use.
class NearRows {
 public:
  NearRows(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        ahead_(BandAhead(g, src.rowbytes, 24)) {
    leftwards_ = step_.U < 0;
    // Lanes in memory order: pixel i, or near 180 degrees pixel 7 - i.
    order_ =
        leftwards_ ? _mm_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0) : sse2::LaneOrder();
    row_step_ =
        _mm_mullo_epi16(order_, _mm_set1_epi16(static_cast<short>(step_.V)));
    row_move_ = step_.V > 0 ? rowbytes_ : -rowbytes_;
  }

  // Whether the rotation is near enough to 0 or 180 degrees for groups to
  // fit.
  static bool Suits(const Geometry& g) {
    return (g.cosQ > kQ15One - kQ15One / 8 || g.cosQ < kQ15One / 8 - kQ15One) &&
           g.sinQ < kQ15One / 8 && g.sinQ > -kQ15One / 8;
  }

  // Blends the group of eight pixels at p into d when its columns step by
  // one; p is left as it is either way.
  bool Blend(Q15Point p, const sse2::Fractions& fractions,
             unsigned char* d) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    if (((p.U + 7 * step_.U) >> kQ15Shift) - sx0 != (leftwards_ ? -7 : 7))
      return false;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    // Blocks are taken in memory order; leftwards that starts at the last.
    const unsigned char* upper =
        src_ + static_cast<std::ptrdiff_t>(sy0) * rowbytes_ +
        static_cast<std::ptrdiff_t>(leftwards_ ? sx0 - 7 : sx0) * 3;
    // The next band's rows, which walking up the source (near 180
    // degrees) no earlier row has brought in.
    sse2::Prefetch(upper, ahead_);
    sse2::Prefetch(upper + rowbytes_, ahead_);
    RowPairs top(upper), bottom(upper + rowbytes_);
    if (rows != 0) {
      // Pixels in the next row: fy0 + i * step leaves 0..32767.
      const __m128i fy0 =
          _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask));
      const __m128i moved = _mm_srai_epi16(_mm_add_epi16(fy0, row_step_), 15);
      const __m128i lo = _mm_unpacklo_epi16(moved, moved);
      const __m128i hi = _mm_unpackhi_epi16(moved, moved);
      const RowPairs masks{_mm_packs_epi32(Spread<0>(lo), Spread<1>(lo)),
                           _mm_packs_epi32(Spread<2>(lo), Spread<0>(hi)),
                           _mm_packs_epi32(Spread<1>(hi), Spread<2>(hi))};
      top.Take(masks, RowPairs(upper + row_move_));
      bottom.Take(masks, RowPairs(upper + row_move_ + rowbytes_));
    }
    const sse2::Fractions in_memory_order(p, step_, order_);
    const sse2::Fractions& f = leftwards_ ? in_memory_order : fractions;
    const sse2::Weights w = sse2::BilinearWeights(f.fx(), f.fy());
    const __m128i top_lo = _mm_unpacklo_epi16(w.w00_less_one, w.w10);
    const __m128i top_hi = _mm_unpackhi_epi16(w.w00_less_one, w.w10);
    const __m128i bottom_lo = _mm_unpacklo_epi16(w.w01, w.w11);
    const __m128i bottom_hi = _mm_unpackhi_epi16(w.w01, w.w11);
    const __m128i zero = _mm_setzero_si128();
    auto blend = [&](__m128i t, __m128i b, __m128i tw, __m128i bw) {
      return sse2::BlendPairs(t, b, tw, bw);
    };
    const __m128i r0 = blend(_mm_unpacklo_epi8(top.first, zero),
                             _mm_unpacklo_epi8(bottom.first, zero),
                             Spread<0>(top_lo), Spread<0>(bottom_lo));
    const __m128i r1 = blend(_mm_unpackhi_epi8(top.first, zero),
                             _mm_unpackhi_epi8(bottom.first, zero),
                             Spread<1>(top_lo), Spread<1>(bottom_lo));
    const __m128i r2 = blend(_mm_unpacklo_epi8(top.middle, zero),
                             _mm_unpacklo_epi8(bottom.middle, zero),
                             Spread<2>(top_lo), Spread<2>(bottom_lo));
    const __m128i r3 = blend(_mm_unpackhi_epi8(top.middle, zero),
                             _mm_unpackhi_epi8(bottom.middle, zero),
                             Spread<0>(top_hi), Spread<0>(bottom_hi));
    const __m128i r4 = blend(_mm_unpacklo_epi8(top.last, zero),
                             _mm_unpacklo_epi8(bottom.last, zero),
                             Spread<1>(top_hi), Spread<1>(bottom_hi));
    const __m128i r5 = blend(_mm_unpackhi_epi8(top.last, zero),
                             _mm_unpackhi_epi8(bottom.last, zero),
                             Spread<2>(top_hi), Spread<2>(bottom_hi));
    __m128i out[6] = {r0, r1, r2, r3, r4, r5};
    // In memory order the pixels come last first: turned round here.
    if (leftwards_) {
      ReversePixels(r3, r4, r5, &out[0], &out[1], &out[2]);
      ReversePixels(r0, r1, r2, &out[3], &out[4], &out[5]);
    }
    const __m128i words45 = _mm_packs_epi32(out[4], out[5]);
    const __m128i first16 = _mm_packus_epi16(_mm_packs_epi32(out[0], out[1]),
                                             _mm_packs_epi32(out[2], out[3]));
    const __m128i last8 = _mm_packus_epi16(words45, words45);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), first16);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 16), last8);
    return true;
  }

 private:
  // The byte pairs (p00, p10) of the 24 bytes of eight blocks side by side
  // whose first p00 is r[0], in three vectors of eight pairs.  Reads
  // r[0..26], the last byte of the last block's p10.
  struct RowPairs {
    __m128i first, middle, last;

    RowPairs(__m128i a, __m128i b, __m128i c) : first(a), middle(b), last(c) {}
    explicit RowPairs(const unsigned char* r) {
      const __m128i p00 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
      const __m128i p10 =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + 3));
      first = _mm_unpacklo_epi8(p00, p10);
      middle = _mm_unpackhi_epi8(p00, p10);
      last = _mm_unpacklo_epi8(
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 16)),
          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(r + 19)));
    }
    // Takes the pairs of `other` where `masks` is set.
    void Take(const RowPairs& masks, const RowPairs& other) {
      first = Select(masks.first, other.first, first);
      middle = Select(masks.middle, other.middle, middle);
      last = Select(masks.last, other.last, last);
    }
  };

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

  static __m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set),
                        _mm_andnot_si128(mask, if_clear));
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

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  std::ptrdiff_t ahead_;
  bool leftwards_;
  __m128i order_, row_step_;
  std::ptrdiff_t row_move_;
};

// At a quarter turn (sine -1 or +1, cosine 0) a destination row runs down
// one source column, a row per pixel, and every pixel of the window has the
// same fractions: the weights are computed once, and the lower row of each
// block is the upper row of the next, so nine loads serve eight pixels.
class QuarterTurn {
 public:
  QuarterTurn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr), rowbytes_(src.rowbytes), down_(g.ColumnStep().V > 0) {
    const Q15Point p = g.SourcePosition(kBilinearBias, g.left, g.top);
    const sse2::Weights w = sse2::BilinearWeights(
        _mm_set1_epi16(static_cast<short>(p.U & kQ15FractionMask)),
        _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask)));
    top_weights_ = _mm_unpacklo_epi16(w.w00_less_one, w.w10);
    ahead_ = BandAhead(g, rowbytes_, 24);
    bottom_weights_ = _mm_unpacklo_epi16(w.w01, w.w11);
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
        static_cast<std::ptrdiff_t>(p.U >> kQ15Shift) * 3;
    for (; n >= 4; n -= 4, d += 12, column += 4 * move)
      StoreTwelve(d, Group(column, move, 4));
    if (n > 0) {
      unsigned char out[16];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Group(column, move, n));
      std::memcpy(d, out, static_cast<std::size_t>(n) * 3);
    }
  }

 private:
  // The twelve bytes of `last` (1..4) pixels down or up a column; rows past
  // the last pixel's block repeat it, so nothing beyond is read.
  __m128i Group(const unsigned char* column, std::ptrdiff_t move,
                int last) const {
    __m128i rows[5];
    for (int j = 0; j < 5; ++j) {
      const unsigned char* at = column + (j < last ? j : last) * move;
      sse2::Prefetch(at, ahead_);
      rows[j] = BytePairs(at);
    }
    __m128i r[4];
    for (int i = 0; i < 4; ++i)
      r[i] = down_ ? sse2::BlendPairs(rows[i], rows[i + 1], top_weights_,
                                      bottom_weights_)
                   : sse2::BlendPairs(rows[i + 1], rows[i], top_weights_,
                                      bottom_weights_);
    return PackFour(r[0], r[1], r[2], r[3]);
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  bool down_;
  std::ptrdiff_t ahead_;
  __m128i top_weights_, bottom_weights_;
};

// Near a quarter turn the blocks of a group mostly lie one below the other
// in one column pair, a row per pixel: then nine row loads serve the eight
// blocks, each shared by two, as at the exact quarter turn, with each
// pixel's own weights.
class NearColumn {
 public:
  NearColumn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        move_(step_.V > 0 ? rowbytes_ : -rowbytes_),
        ahead_(BandAhead(g, src.rowbytes, 24)) {}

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
        static_cast<std::ptrdiff_t>(sx0) * 3;
    const sse2::Weights w =
        sse2::BilinearWeights(fractions.fx(), fractions.fy());
    const __m128i top_lo = _mm_unpacklo_epi16(w.w00_less_one, w.w10);
    const __m128i top_hi = _mm_unpackhi_epi16(w.w00_less_one, w.w10);
    const __m128i bottom_lo = _mm_unpacklo_epi16(w.w01, w.w11);
    const __m128i bottom_hi = _mm_unpackhi_epi16(w.w01, w.w11);
    const bool down = step_.V > 0;
    auto rows_at = [&](int j) {
      const unsigned char* at = column + j * move_;
      sse2::Prefetch(at, ahead_);
      return BytePairs(at);
    };
    __m128i above = rows_at(0);
    __m128i r[8];
    auto pixel = [&](int i, __m128i tw, __m128i bw) {
      const __m128i below = rows_at(i + 1);
      r[i] = down ? sse2::BlendPairs(above, below, tw, bw)
                  : sse2::BlendPairs(below, above, tw, bw);
      above = below;
    };
    pixel(0, _mm_shuffle_epi32(top_lo, 0x00),
          _mm_shuffle_epi32(bottom_lo, 0x00));
    pixel(1, _mm_shuffle_epi32(top_lo, 0x55),
          _mm_shuffle_epi32(bottom_lo, 0x55));
    pixel(2, _mm_shuffle_epi32(top_lo, 0xAA),
          _mm_shuffle_epi32(bottom_lo, 0xAA));
    pixel(3, _mm_shuffle_epi32(top_lo, 0xFF),
          _mm_shuffle_epi32(bottom_lo, 0xFF));
    pixel(4, _mm_shuffle_epi32(top_hi, 0x00),
          _mm_shuffle_epi32(bottom_hi, 0x00));
    pixel(5, _mm_shuffle_epi32(top_hi, 0x55),
          _mm_shuffle_epi32(bottom_hi, 0x55));
    pixel(6, _mm_shuffle_epi32(top_hi, 0xAA),
          _mm_shuffle_epi32(bottom_hi, 0xAA));
    pixel(7, _mm_shuffle_epi32(top_hi, 0xFF),
          _mm_shuffle_epi32(bottom_hi, 0xFF));
    StoreTwelve(d, PackFour(r[0], r[1], r[2], r[3]));
    StoreTwelve(d + 12, PackFour(r[4], r[5], r[6], r[7]));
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
  unsigned char* d = row + static_cast<std::ptrdiff_t>(s.inner_first) * 3;
  const std::ptrdiff_t ahead = BandAhead(g, rowbytes, 24);
  const unsigned char* blocks[8];
  __m128i out[2];
  int left = s.inner_last - s.inner_first + 1;
  const Q15Point group{step.U * 8, step.V * 8};
  for (; left >= 8; left -= 8, d += 24) {
    if (path && path->Blend(p, fractions, d)) {
      p += group;
      fractions.NextGroup();
      continue;
    }
    for (const unsigned char*& b : blocks) {
      b = BlockAt(src.addr, rowbytes, p);
      sse2::Prefetch(b, ahead);
      p += step;
    }
    BlendEight(blocks, rowbytes, fractions, out);
    StoreTwelve(d, out[0]);
    StoreTwelve(d + 12, out[1]);
    fractions.NextGroup();
  }
  if (left > 0) {
    // The last pixels by the same blend, the last block standing in for the
    // missing ones so that nothing past the stretch is read.
    for (int i = 0; i < 8; ++i) {
      blocks[i] = BlockAt(src.addr, rowbytes, p);
      if (i + 1 < left) p += step;
    }
    BlendEight(blocks, rowbytes, fractions, out);
    unsigned char bytes[32];
    StoreTwelve(bytes, out[0]);
    StoreTwelve(bytes + 12, out[1]);
    std::memcpy(d, bytes, static_cast<std::size_t>(left) * 3);
  }
}

}  // namespace

int RotateBilinear24Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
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
  WalkBilinear(g, kMargins, 24, [&](const RowSegment& s) {
    unsigned char* row =
        dst->addr + static_cast<std::ptrdiff_t>(s.y) * dst->rowbytes;
    if (s.inner_first > s.inner_last) {
      BlendPlainPixels<3>(g, *src, row, s, s.first, s.last);
      return;
    }
    BlendPlainPixels<3>(g, *src, row, s, s.first, s.inner_first - 1);
    if (quarter)
      quarter_turn.Blend(PositionAt(g, s, s.inner_first),
                         s.inner_last - s.inner_first + 1,
                         row + static_cast<std::ptrdiff_t>(s.inner_first) * 3);
    else if (near_column)
      BlendInner(g, *src, row, s, &column);
    else
      BlendInner(g, *src, row, s, near ? &near_rows : nullptr);
    BlendPlainPixels<3>(g, *src, row, s, s.inner_last + 1, s.last);
  });
  return 0;
}

}  // namespace skewmend::rotate

#else  // no SSE2: the plain kernel

namespace skewmend::rotate {
int RotateBilinear24Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian) {
  return RotateBilinear24(src, dst, pos1, pos2, radian);
}
}  // namespace skewmend::rotate

#endif
