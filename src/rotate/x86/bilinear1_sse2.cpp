// RotateBilinear1Fast: the 1-bit bilinear kernel, a destination byte at a
// time.
//
// Takes every call RotateBilinear1 takes and writes the same pixels: each
// row's run is solved in closed form instead of searched, which gives the
// same columns, and the window is walked eight rows at a time.  Eight
// bytes one above the other whose blocks all lie in a box of source bits
// that is all clear or all set are settled by that box alone.  A
// destination byte whose eight pixels all have blocks inside the source
// rectangle, with the byte after each block's first byte still in it, is
// computed in one go.  The four bits of each block come
//  - near 0 degrees, for blocks side by side in one or two source rows,
//    as whole bytes cut from one 16-bit window per row;
//  - at a quarter turn, for the same byte of eight rows, from one 9 x 9
//    square of source bits turned by two 8 x 8 transposes; for other bytes
//    from nine rows of one column pair;
//  - near a quarter turn, for the same byte of eight rows, from one square
//    of at most 10 x 10 source bits turned into column words by the sign
//    bits of bytes, each pixel's row and column picked by the signs of its
//    stepped fractions;
//  - otherwise from the 16-bit windows of the rows of the box around the
//    byte's blocks.
// A byte of blocks all clear or all set is settled by that alone.  Else the
// truncated weights of the eight pixels are computed in 16-bit lanes and the
// weights of the set bits summed: a block's value is 255 times that sum
// shifted right by 15, so it reaches 128 exactly when the sum is 16449 or
// more, and that comparison gives the bits the plain sampler gives.  Every
// other byte of a run is composed pixel by pixel with the plain sampler.
// Bits outside the run keep their values.
#include "rotate/bilinear_fast.h"

#if defined(__SSE2__)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rotate/bilinear.h"
#include "rotate/bilinear_walk.h"
#include "rotate/bit_run.h"
#include "rotate/fast_paths.h"
#include "rotate/x86/bilinear_sse2.h"

namespace skewmend::rotate {

namespace {

// The least sum of the set pixels' weights that gives a set bit:
// 255 * 16448 >> 15 is 127, 255 * 16449 >> 15 is 128.
constexpr int kSetWeight = 16449;

inline std::uint64_t SwapBytes(std::uint64_t v) {
  v = (v & 0x00FF00FF00FF00FFull) << 8 | (v >> 8 & 0x00FF00FF00FF00FFull);
  v = (v & 0x0000FFFF0000FFFFull) << 16 | (v >> 16 & 0x0000FFFF0000FFFFull);
  return v << 32 | v >> 32;
}

// The sign of each 16-bit lane of `bits` shifted up by `bit`, as a mask.
inline __m128i BitMask(__m128i bits, int shift) {
  return _mm_srai_epi16(_mm_slli_epi16(bits, shift), 15);
}

// Lane 7 - i of a group holds pixel i, so that sign bits come out in the
// destination's order, the first pixel in bit 7.
inline __m128i ReversedOrder() {
  return _mm_setr_epi16(7, 6, 5, 4, 3, 2, 1, 0);
}

// The destination byte of eight blocks from masks of their set pixels.
inline unsigned ThresholdByte(__m128i p00, __m128i p10, __m128i p01,
                              __m128i p11, const sse2::Weights& w) {
  // w00 itself, 0..32768, read as unsigned; the sum of any of the four
  // weights stays within 0..32768.
  const __m128i w00 = _mm_add_epi16(w.w00_less_one, _mm_set1_epi16(-32768));
  __m128i sum = _mm_and_si128(w00, p00);
  sum = _mm_add_epi16(sum, _mm_and_si128(w.w10, p10));
  sum = _mm_add_epi16(sum, _mm_and_si128(w.w01, p01));
  sum = _mm_add_epi16(sum, _mm_and_si128(w.w11, p11));
  // sum - 16449 lies in -16449..16319: its sign is the clear bit.
  const __m128i margin = _mm_sub_epi16(sum, _mm_set1_epi16(kSetWeight));
  const int clear = _mm_movemask_epi8(_mm_packs_epi16(margin, margin));
  return ~static_cast<unsigned>(clear) & 0xFFu;
}

// A destination byte of bits spread over the lanes as masks.
inline __m128i LaneMasks(unsigned bits) {
  const __m128i lane_bits = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
  const __m128i all = _mm_set1_epi16(static_cast<short>(bits));
  return _mm_cmpeq_epi16(_mm_and_si128(all, lane_bits), lane_bits);
}

// The rows of source bits around the eight blocks of a destination byte.
struct BlockBox {
  int left, top;      // its first column and row
  unsigned high_bit;  // of column `left` in each row
  unsigned rows[12];  // columns left.. from high_bit down
};

class FastBytes {
 public:
  FastBytes(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        ahead_(BandAhead(g, src.rowbytes, 1)) {}

  // Columns and rows move monotonically along the byte, so the box of the
  // first and last pixels' blocks holds all eight: at most nine columns,
  // one 16-bit window per row.  All clear or all set, it settles the byte
  // (0 or 0xFF); otherwise the result is above 0xFF and `box` holds the
  // rows for Byte.
  unsigned Settled(Q15Point p, BlockBox* box) const {
    const int u_first = p.U >> kQ15Shift;
    const int u_last = (p.U + 7 * step_.U) >> kQ15Shift;
    const int v_first = p.V >> kQ15Shift;
    const int v_last = (p.V + 7 * step_.V) >> kQ15Shift;
    const int left = std::min(u_first, u_last);
    const int columns = std::max(u_first, u_last) + 2 - left;  // 1..9
    const int top = std::min(v_first, v_last);
    const int rows = std::max(v_first, v_last) + 2 - top;
    const unsigned mask = (0xFFFFu << (16 - columns)) & 0xFFFFu;
    const unsigned shift = static_cast<unsigned>(left & 7);
    const unsigned char* first =
        src_ + static_cast<std::ptrdiff_t>(top) * rowbytes_ + (left >> 3);
    sse2::Prefetch(first, ahead_);
    sse2::Prefetch(first + (rows - 1) * rowbytes_, ahead_);
    box->left = left;
    box->top = top;
    box->high_bit = 15;
    unsigned any = 0, all = mask;
    for (int i = 0; i < rows; ++i) {
      const unsigned char* r = first + i * rowbytes_;
      const unsigned window =
          ((static_cast<unsigned>(r[0]) << 8 | r[1]) << shift) & 0xFFFFu;
      box->rows[i] = window;
      any |= window & mask;
      all &= window;
    }
    if (any == 0) return 0;
    return (all & mask) == mask ? 0xFFu : 0x100u;
  }

  // The destination byte of the eight pixels from position p on, from the
  // box Settled filled, advancing p past them.
  unsigned Byte(Q15Point& p, const BlockBox& box) const {
    sse2::Fractions fractions(p, step_, ReversedOrder());
    // Pixels 2k and 2k + 1 in one 32-bit word, lanes 7 - 2k and 6 - 2k.
    std::uint32_t pairs[4];
    unsigned any = 0, all = 15;
    for (std::uint32_t& pair : pairs) {
      const unsigned first = BlockBits(box, p);
      p += step_;
      const unsigned second = BlockBits(box, p);
      p += step_;
      any |= first | second;
      all &= first & second;
      pair = second | first << 16;
    }
    // Eight blocks all clear or all set settle the byte without weights.
    if (any == 0) return 0;
    if (all == 15) return 0xFF;
    const __m128i bits = _mm_unpacklo_epi64(
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pairs[3])),
                           _mm_cvtsi32_si128(static_cast<int>(pairs[2]))),
        _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int>(pairs[1])),
                           _mm_cvtsi32_si128(static_cast<int>(pairs[0]))));
    return ThresholdByte(BitMask(bits, 12), BitMask(bits, 13),
                         BitMask(bits, 14), BitMask(bits, 15),
                         sse2::BilinearWeights(fractions));
  }

 private:
  // The four bits of the block at p: p00 in bit 3, p10 in bit 2, p01 in
  // bit 1, p11 in bit 0.
  static unsigned BlockBits(const BlockBox& box, Q15Point p) {
    const int row = (p.V >> kQ15Shift) - box.top;
    const unsigned shift =
        box.high_bit - 1 - static_cast<unsigned>((p.U >> kQ15Shift) - box.left);
    return (box.rows[row] >> shift & 3u) << 2 |
           (box.rows[row + 1] >> shift & 3u);
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  std::ptrdiff_t ahead_;
};

// Near 0 degrees the eight blocks of a destination byte mostly lie side by
// side in one or two source rows, columns stepping by one with at most one
// repeated.  Then each of p00, p10, p01 and p11 of the eight blocks is a
// byte cut from a 16-bit window of a source row; a repeated column and a
// change of row show as the sign of the fractions stepped without wrapping.
class NearRows {
 public:
  NearRows(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr), rowbytes_(src.rowbytes), step_(g.ColumnStep()) {
    const __m128i order = ReversedOrder();
    lag_step_ = _mm_mullo_epi16(
        order, _mm_set1_epi16(static_cast<short>(kQ15One - step_.U)));
    row_step_ =
        _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(step_.V)));
    row_move_ = step_.V > 0 ? rowbytes_ : -rowbytes_;
  }

  static bool Suits(const Geometry& g) { return NearRowAxis(g) && g.cosQ > 0; }

  // The destination byte of the eight pixels at p, when they fit; p is
  // left as it is either way.
  bool Byte(Q15Point p, unsigned* byte) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    const int sx7 = (p.U + 7 * step_.U) >> kQ15Shift;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    if (sx7 - sx0 < 6) return false;
    const int first_byte = sx0 >> 3;
    // The byte after the first is read only when a block reaches it.
    const bool two_bytes = ((sx7 + 1) >> 3) > first_byte;
    const unsigned shift = static_cast<unsigned>(sx0 & 7);
    unsigned lag = 0;
    if (sx7 - sx0 == 6) {
      // Pixels one column behind: fx0 - i * (32768 - step) < 0.
      const __m128i fx0 =
          _mm_set1_epi16(static_cast<short>(p.U & kQ15FractionMask));
      lag = SignBits(_mm_sub_epi16(fx0, lag_step_));
    }
    // The bits of p00 and p10 (or p01 and p11) of the eight blocks in a row.
    struct Bits {
      unsigned left, right;
    };
    auto cut = [&](const unsigned char* row) {
      const unsigned window = (static_cast<unsigned>(row[first_byte]) << 8 |
                               (two_bytes ? row[first_byte + 1] : 0u))
                              << shift;
      const unsigned here = window >> 8 & 0xFFu;   // columns sx0 + i
      const unsigned ahead = window >> 7 & 0xFFu;  // columns sx0 + 1 + i
      return Bits{(here & ~lag) | (here >> 1 & lag),
                  (ahead & ~lag) | (here & lag)};
    };
    const unsigned char* upper =
        src_ + static_cast<std::ptrdiff_t>(sy0) * rowbytes_;
    Bits top = cut(upper);
    Bits bottom = cut(upper + rowbytes_);
    if (rows != 0) {
      // Pixels in the next row: fy0 + i * step leaves 0..32767.
      const __m128i fy0 =
          _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask));
      const unsigned moved = SignBits(_mm_add_epi16(fy0, row_step_));
      const Bits top_moved = cut(upper + row_move_);
      const Bits bottom_moved = cut(upper + row_move_ + rowbytes_);
      top.left = (top.left & ~moved) | (top_moved.left & moved);
      top.right = (top.right & ~moved) | (top_moved.right & moved);
      bottom.left = (bottom.left & ~moved) | (bottom_moved.left & moved);
      bottom.right = (bottom.right & ~moved) | (bottom_moved.right & moved);
    }
    // A block of four equal bits gives that bit whatever its weights (set,
    // they sum to at least 32766): on a page most bytes are settled here.
    const unsigned mixed = (top.left ^ top.right) | (top.left ^ bottom.left) |
                           (top.left ^ bottom.right);
    if (mixed == 0) {
      *byte = top.left;
      return true;
    }
    const sse2::Fractions fractions(p, step_, ReversedOrder());
    *byte = ThresholdByte(LaneMasks(top.left), LaneMasks(top.right),
                          LaneMasks(bottom.left), LaneMasks(bottom.right),
                          sse2::BilinearWeights(fractions));
    return true;
  }

 private:
  // The sign bits of eight 16-bit lanes as a destination byte.
  static unsigned SignBits(__m128i v) {
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(v, v))) &
           0xFFu;
  }

  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  __m128i lag_step_, row_step_;
  std::ptrdiff_t row_move_;
};

// At a quarter turn (sine -1 or +1, cosine 0) a destination row runs down
// one source column pair, a row per pixel, and every pixel of the window has
// the same fractions: the weights are computed once, and the lower row of
// each block is the upper row of the next, so nine rows serve a byte.
class QuarterTurn {
 public:
  QuarterTurn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        down_(g.ColumnStep().V > 0),
        ahead_(BandAhead(g, src.rowbytes, 1)),
        weights_(sse2::SameWeights(g)) {}

  // The destination byte of the eight pixels from position p on.
  unsigned Byte(Q15Point p) const {
    const int sx = p.U >> kQ15Shift;
    const unsigned shift = 14 - static_cast<unsigned>(sx & 7);
    // Walking down, pixel i's block has rows i and i + 1 of the column from
    // p's row; walking up, rows 1 - i and -i, read from the lower end.
    const std::ptrdiff_t move = down_ ? rowbytes_ : -rowbytes_;
    const unsigned char* column =
        ColumnTop(src_, rowbytes_, p, down_) + (sx >> 3);
    // Row j's bits of columns sx and sx + 1 land in bit 8 - j.
    unsigned left = 0, right = 0;
    for (int j = 0; j < 9; ++j) {
      const unsigned char* r = column + j * move;
      sse2::Prefetch(r, ahead_);
      const unsigned two = ((r[0] << 8 | r[1]) >> shift) & 3u;
      left = left << 1 | two >> 1;
      right = right << 1 | (two & 1u);
    }
    const unsigned upper_left = down_ ? left >> 1 : left & 0xFFu;
    const unsigned upper_right = down_ ? right >> 1 : right & 0xFFu;
    const unsigned lower_left = down_ ? left & 0xFFu : left >> 1 & 0xFFu;
    const unsigned lower_right = down_ ? right & 0xFFu : right >> 1 & 0xFFu;
    const unsigned mixed = (upper_left ^ upper_right) |
                           (upper_left ^ lower_left) |
                           (upper_left ^ lower_right);
    if (mixed == 0) return upper_left;
    return ThresholdByte(LaneMasks(upper_left), LaneMasks(upper_right),
                         LaneMasks(lower_left), LaneMasks(lower_right),
                         weights_);
  }

 private:
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  bool down_;
  std::ptrdiff_t ahead_;
  sse2::Weights weights_;
};

// The 8 x 8 transpose of a square of bits held in eight bytes: byte j of
// rows (bits 8j..8j+7) holds row j, column m in bit 7 - m; byte m of the
// result holds column m, row j in bit 7 - j.
inline std::uint64_t TransposeBits(std::uint64_t rows) {
  std::uint64_t x = SwapBytes(rows);
  std::uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return SwapBytes(x);
}

// At a quarter turn, eight destination rows at once: their bytes over the
// same eight columns read nine source rows of nine columns, a square of
// bits that a transpose turns into the block bits of all 64 pixels.
class QuarterTurnRows {
 public:
  QuarterTurnRows(const Geometry& g, const IMAGEDESC& src)
      : g_(g),
        src_(src.addr),
        rowbytes_(src.rowbytes),
        down_(g.ColumnStep().V > 0),
        weights_(sse2::SameWeights(g)) {}

  // Writes the destination bytes of pixels x_first..x_last (whole bytes,
  // inner for all eight rows) of rows y..y + 7.
  void Bytes(const IMAGEDESC& dst, int y, int x_first, int x_last) const {
    unsigned char* row0 =
        dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
    for (int x = x_first; x <= x_last; x += 8) {
      const Q15Point p = g_.SourcePosition(kBilinearBias, x, y);
      const int sx0 = p.U >> kQ15Shift;
      // Walking down (a quarter turn clockwise of the picture), row k of the
      // eight reads columns sx0 - k and sx0 - k + 1, pixel i rows sy0 + i
      // and sy0 + i + 1 (sy0 the row of p's block); walking up, columns
      // sx0 + k and sx0 + k + 1, rows sy0 - i and sy0 - i + 1.  Source row j
      // of the nine is rows[j].
      const int column0 = down_ ? sx0 - 7 : sx0;
      const std::ptrdiff_t move = down_ ? rowbytes_ : -rowbytes_;
      const unsigned char* square =
          ColumnTop(src_, rowbytes_, p, down_) + (column0 >> 3);
      const unsigned shift = static_cast<unsigned>(column0 & 7);
      unsigned ninth = 0;  // column 8, row j in bit 8 - j
#if UINTPTR_MAX <= 0xFFFFFFFFu
      // A 64-bit word costs two registers and a carry at every shift here,
      // so the square stays in bytes and turns in 32-bit halves.
      unsigned first8[9];
      for (int j = 0; j < 9; ++j) {
        const unsigned char* r = square + j * move;
        // Columns 0..8 of the nine in bits 15..7.
        const unsigned window = (static_cast<unsigned>(r[0]) << 8 | r[1])
                                << shift;
        first8[j] = window >> 8 & 0xFFu;
        ninth = ninth << 1 | (window >> 7 & 1u);
      }
      // Column m over rows 0..7 (a) and rows 1..8 (b), row j in bit 7 - j.
      unsigned a[8], b[8];
      TransposeBits8x8(first8, a);
      TransposeBits8x8(first8 + 1, b);
      auto a_column = [&](int m) { return m < 8 ? a[m] : ninth >> 1; };
      auto b_column = [&](int m) { return m < 8 ? b[m] : ninth & 0xFFu; };
#else
      std::uint64_t upper8 = 0, lower8 = 0;  // rows 0..7 and 1..8
      for (int j = 0; j < 9; ++j) {
        const unsigned char* r = square + j * move;
        // Columns 0..8 of the nine in bits 15..7.
        const unsigned window = (static_cast<unsigned>(r[0]) << 8 | r[1])
                                << shift;
        const std::uint64_t first8 = window >> 8 & 0xFFu;
        if (j < 8) upper8 |= first8 << (8 * j);
        if (j > 0) lower8 |= first8 << (8 * (j - 1));
        ninth = ninth << 1 | (window >> 7 & 1u);
      }
      // Column m over rows 0..7 (a) and rows 1..8 (b), row j in bit 7 - j.
      const std::uint64_t a = TransposeBits(upper8);
      const std::uint64_t b = TransposeBits(lower8);
      auto a_column = [&](int m) {
        return m < 8 ? static_cast<unsigned>(a >> (8 * m)) & 0xFFu : ninth >> 1;
      };
      auto b_column = [&](int m) {
        return m < 8 ? static_cast<unsigned>(b >> (8 * m)) & 0xFFu
                     : ninth & 0xFFu;
      };
#endif
      unsigned char* d = row0 + (x >> 3);
      for (int k = 0; k < 8; ++k, d += dst.rowbytes) {
        unsigned p00, p10, p01, p11;
        if (down_) {
          p00 = a_column(7 - k);
          p10 = a_column(8 - k);
          p01 = b_column(7 - k);
          p11 = b_column(8 - k);
        } else {
          p00 = b_column(k);
          p10 = b_column(k + 1);
          p01 = a_column(k);
          p11 = a_column(k + 1);
        }
        const unsigned mixed = (p00 ^ p10) | (p00 ^ p01) | (p00 ^ p11);
        *d = static_cast<unsigned char>(
            mixed == 0
                ? p00
                : ThresholdByte(LaneMasks(p00), LaneMasks(p10), LaneMasks(p01),
                                LaneMasks(p11), weights_));
      }
    }
  }

 private:
  const Geometry& g_;
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  bool down_;
  sse2::Weights weights_;
};

// The columns and rows of the blocks of an 8 x 8 square of destination
// pixels: U and V are affine in the pixel and floor keeps order, so the
// corners bound them, and which corner gives which bound is the same for
// every square of a call.
struct SquareBox {
  int u_min, u_max, v_min, v_max;
};

class SquareBounds {
 public:
  explicit SquareBounds(const Geometry& g) {
    const Q15Point along = g.ColumnStep(), across = g.RowStep();
    u_low_ = std::min(0, 7 * along.U) + std::min(0, 7 * across.U);
    u_high_ = std::max(0, 7 * along.U) + std::max(0, 7 * across.U);
    v_low_ = std::min(0, 7 * along.V) + std::min(0, 7 * across.V);
    v_high_ = std::max(0, 7 * along.V) + std::max(0, 7 * across.V);
  }

  // The box of the square whose first pixel has position p.
  SquareBox Of(Q15Point p) const {
    return SquareBox{(p.U + u_low_) >> kQ15Shift, (p.U + u_high_) >> kQ15Shift,
                     (p.V + v_low_) >> kQ15Shift, (p.V + v_high_) >> kQ15Shift};
  }

 private:
  int u_low_, u_high_, v_low_, v_high_;
};

// At any angle the blocks of eight bytes one above the other lie in a box
// of at most 12 x 12 source bits, one 24-bit window per row: all clear or
// all set, it settles the eight bytes at once.  On a page most of the
// paper settles so, at a row load per eight pixels or fewer.
class SettledSquares {
 public:
  // Fetches ahead by one band of eight rows.
  SettledSquares(const Geometry& g, const IMAGEDESC& src)
      : bounds_(g),
        src_(src.addr),
        rowbytes_(src.rowbytes),
        ahead_(BandAhead(g, src.rowbytes, 1) / (kBandRows / 8)) {}

  // Every block of a square, and the three bytes read from the first of
  // each row of its box, must lie in the rectangle.
  static InnerMargins Margins(const Geometry& g) {
    return InnerMargins{0, (g.X1 & 7) + 8};
  }

  // 0 or 0xFF when the square from position p settles, otherwise above
  // 0xFF, with the rows of its box in `box`.
  unsigned Settled(Q15Point p, BlockBox* box_rows) const {
    const SquareBox box = bounds_.Of(p);
    const int columns = box.u_max + 2 - box.u_min;  // at most 12
    const int rows = box.v_max + 2 - box.v_min;
    const unsigned used = (0xFFFFFFu << (24 - columns)) & 0xFFFFFFu;
    const unsigned shift = static_cast<unsigned>(box.u_min & 7);
    const unsigned char* first =
        src_ + static_cast<std::ptrdiff_t>(box.v_min) * rowbytes_ +
        (box.u_min >> 3);
    sse2::Prefetch(first, ahead_);
    sse2::Prefetch(first + (rows - 1) * rowbytes_, ahead_);
    box_rows->left = box.u_min;
    box_rows->top = box.v_min;
    box_rows->high_bit = 23;
    unsigned any = 0, all = used;
    for (int j = 0; j < rows; ++j) {
      const unsigned char* r = first + j * rowbytes_;
      const unsigned w = ((static_cast<unsigned>(r[0]) << 16 |
                           static_cast<unsigned>(r[1]) << 8 | r[2])
                          << shift) &
                         0xFFFFFFu;
      box_rows->rows[j] = w;
      any |= w & used;
      all &= w;
    }
    if (any == 0) return 0;
    return (all & used) == used ? 0xFFu : 0x100u;
  }

 private:
  SquareBounds bounds_;
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  std::ptrdiff_t ahead_;
};

// Within about eight degrees of a quarter turn, eight destination rows at a
// time: the 64 pixels of eight bytes, one above the other, have their blocks
// in a square of at most 10 x 10 source bits.  Its rows are read once,
// turned into column words by the sign bits of bytes, and each destination
// row's four block bits are cut from the words of its column and the next.
// Along a row a block moves one source row a pixel, now and then staying on
// its row ("lag"), and its column changes at most once in the byte
// ("shift"); the signs of the fractions stepped without wrapping say which
// pixels do either.
class NearQuarterTurnRows {
 public:
  NearQuarterTurnRows(const Geometry& g, const IMAGEDESC& src)
      : g_(g),
        bounds_(g),
        src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        across_(g.RowStep()),
        down_(step_.V > 0),
        column_move_(g.cosQ > 0 ? 1 : -1) {
    const __m128i order = ReversedOrder();
    column_steps_ =
        _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(g.cosQ)));
    // A row a pixel taken off: what is left is the lag.
    const int row_rest = step_.V - (down_ ? kQ15One : -kQ15One);
    row_steps_ =
        _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(row_rest)));
  }

  // Off the quarter turn itself, and near enough that seven steps along a
  // row move less than one column, so that the stepped fractions stay
  // within 16 bits.
  static bool Suits(const Geometry& g) {
    return g.cosQ != 0 && 7 * std::abs(g.cosQ) < kQ15One;
  }

  // A tile reads three bytes from the first of its square, so its blocks
  // stop eight columns short of the rectangle's last byte.
  static InnerMargins Margins(const Geometry& g) {
    return InnerMargins{0, (g.X1 & 7) + 8};
  }

  // Writes the destination bytes of pixels x_first..x_last (whole bytes,
  // whose blocks lie inside the rectangle for all eight rows, reading at
  // most three bytes from the first) of rows y..y + 7.
  void Bytes(const IMAGEDESC& dst, int y, int x_first, int x_last) const {
    unsigned char* row0 =
        dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
    const Q15Point eight{step_.U * 8, step_.V * 8};
    Q15Point square = g_.SourcePosition(kBilinearBias, x_first, y);
    for (int x = x_first; x <= x_last; x += 8, square += eight) {
      const Q15Point p = square;
      const SquareBox box = bounds_.Of(p);
      const int u_min = box.u_min, u_max = box.u_max;
      const int v_min = box.v_min, v_max = box.v_max;
      const int columns = u_max + 2 - u_min;  // 2..10
      const int rows = v_max + 2 - v_min;     // 2..10
      // Square row j is source row v_min + j walking down, v_max + 1 - j
      // walking up: either way a pixel's block moves one square row down.
      const int row0_source = down_ ? v_min : v_max + 1;
      const std::ptrdiff_t move = down_ ? rowbytes_ : -rowbytes_;
      const unsigned char* square =
          src_ + static_cast<std::ptrdiff_t>(row0_source) * rowbytes_ +
          (u_min >> 3);
      const unsigned shift = static_cast<unsigned>(u_min & 7);
      const unsigned used = (0xFFFFu << (16 - columns)) & 0xFFFFu;
      // Columns 0..15 of square row j in bits 15..0; rows past the last
      // repeat it, so nothing beyond is read.
      unsigned window[10];
      unsigned any = 0, all = used;
      for (int j = 0; j < 10; ++j) {
        const unsigned char* r = square + std::min(j, rows - 1) * move;
        const unsigned w = ((static_cast<unsigned>(r[0]) << 16 |
                             static_cast<unsigned>(r[1]) << 8 | r[2])
                                << shift >>
                            8) &
                           0xFFFFu;
        window[j] = w;
        any |= w & used;
        all &= w;
      }
      unsigned char* d = row0 + (x >> 3);
      if (any == 0 || all == used) {
        const unsigned char settled = any == 0 ? 0 : 0xFF;
        for (int k = 0; k < 8; ++k, d += dst.rowbytes) *d = settled;
        continue;
      }
      // Column m over the square's rows, row j in bit 15 - j.
      std::uint16_t words[12];  // words[m + 1]; words[0] for column -1
      ColumnWords(window, words + 1);
      words[0] = 0;
      Q15Point pk = p;
      for (int k = 0; k < 8; ++k, d += dst.rowbytes, pk += across_) {
        const int c = (pk.U >> kQ15Shift) - u_min;
        const int r00 = down_ ? (pk.V >> kQ15Shift) - v_min
                              : v_max + 1 - (pk.V >> kQ15Shift);
        const int r01 = down_ ? r00 + 1 : r00 - 1;
        const __m128i fx = _mm_add_epi16(
            _mm_set1_epi16(static_cast<short>(pk.U & kQ15FractionMask)),
            column_steps_);
        const __m128i fy = _mm_add_epi16(
            _mm_set1_epi16(static_cast<short>(pk.V & kQ15FractionMask)),
            row_steps_);
        const unsigned signs =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(fx, fy)));
        const unsigned shifted = signs & 0xFFu;
        const unsigned lag = signs >> 8;
        // Rows r..r + 7 of a column word, pixel i in bit 7 - i, lagging
        // pixels a row back.
        auto cut = [lag](unsigned word, int r) {
          return ((word >> (8 - r) & ~lag) | (word >> (9 - r) & lag)) & 0xFFu;
        };
        const unsigned own = words[c + 1], next = words[c + 2];
        unsigned p00, p10, p01, p11;
        if (shifted == 0) {
          p00 = cut(own, r00);
          p10 = cut(next, r00);
          p01 = cut(own, r01);
          p11 = cut(next, r01);
        } else {
          const unsigned moved = words[c + 1 + column_move_];
          const unsigned moved_next = words[c + 2 + column_move_];
          auto pick = [shifted](unsigned a, unsigned b) {
            return (a & ~shifted) | (b & shifted);
          };
          p00 = pick(cut(own, r00), cut(moved, r00));
          p10 = pick(cut(next, r00), cut(moved_next, r00));
          p01 = pick(cut(own, r01), cut(moved, r01));
          p11 = pick(cut(next, r01), cut(moved_next, r01));
        }
        const unsigned mixed = (p00 ^ p10) | (p00 ^ p01) | (p00 ^ p11);
        if (mixed == 0) {
          *d = static_cast<unsigned char>(p00);
          continue;
        }
        const sse2::Fractions fractions(pk, step_, ReversedOrder());
        *d = static_cast<unsigned char>(
            ThresholdByte(LaneMasks(p00), LaneMasks(p10), LaneMasks(p01),
                          LaneMasks(p11), sse2::BilinearWeights(fractions)));
      }
    }
  }

 private:
  // The words of columns 0..10 from the windows of square rows 0..9: the
  // rows' bytes sit in reverse order in two vectors, so that the sign bits
  // of the bytes, shifted up a column at a time, give a column's rows.
  static void ColumnWords(const unsigned (&window)[10], std::uint16_t* words) {
    __m128i low = _mm_setzero_si128(), high = _mm_setzero_si128();
    // Row j goes to word 7 - j of `low` (j < 8) or 15 - j of `high`.
    low = _mm_insert_epi16(low, static_cast<int>(window[0]), 7);
    low = _mm_insert_epi16(low, static_cast<int>(window[1]), 6);
    low = _mm_insert_epi16(low, static_cast<int>(window[2]), 5);
    low = _mm_insert_epi16(low, static_cast<int>(window[3]), 4);
    low = _mm_insert_epi16(low, static_cast<int>(window[4]), 3);
    low = _mm_insert_epi16(low, static_cast<int>(window[5]), 2);
    low = _mm_insert_epi16(low, static_cast<int>(window[6]), 1);
    low = _mm_insert_epi16(low, static_cast<int>(window[7]), 0);
    high = _mm_insert_epi16(high, static_cast<int>(window[8]), 7);
    high = _mm_insert_epi16(high, static_cast<int>(window[9]), 6);
    // Byte 15 - j of `left` holds columns 0..7 of row j, of `right`
    // columns 8..15.
    __m128i left =
        _mm_packus_epi16(_mm_srli_epi16(high, 8), _mm_srli_epi16(low, 8));
    const __m128i byte_mask = _mm_set1_epi16(0xFF);
    __m128i right = _mm_packus_epi16(_mm_and_si128(high, byte_mask),
                                     _mm_and_si128(low, byte_mask));
    for (int m = 0; m < 8; ++m) {
      words[m] = static_cast<std::uint16_t>(_mm_movemask_epi8(left));
      left = _mm_add_epi8(left, left);
    }
    for (int m = 8; m < 11; ++m) {
      words[m] = static_cast<std::uint16_t>(_mm_movemask_epi8(right));
      right = _mm_add_epi8(right, right);
    }
  }

  const Geometry& g_;
  SquareBounds bounds_;
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_, across_;
  bool down_;
  int column_move_;
  __m128i column_steps_, row_steps_;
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
  const bool near = NearRows::Suits(g);
  const NearRows near_rows(g, *src);
  const bool quarter = ExactQuarterTurn(g);
  const QuarterTurn quarter_turn(g, *src);
  const PlainBits plain(g, *src);
  // The window of each block reaches into the byte after its first one,
  // which must lie in the rectangle's last byte or before it.
  const InnerMargins margins{0, g.X1 & 7};
  // The byte of eight pixels from position p whose blocks are inner.
  auto fast_byte = [&](Q15Point p) {
    if (quarter) return quarter_turn.Byte(p);
    BlockBox box;
    unsigned byte;
    if ((byte = fast.Settled(p, &box)) <= 0xFFu ||
        (near && near_rows.Byte(p, &byte)))
      return byte;
    return fast.Byte(p, box);
  };
  auto row_segment = [&](const RowSegment& s) {
    unsigned char* row =
        dst->addr + static_cast<std::ptrdiff_t>(s.y) * dst->rowbytes;
    Q15Point p = s.start;
    for (int x = s.first; x <= s.last;) {
      const int byte_first = x & ~7;
      unsigned char* d = row + (x >> 3);
      if (x == byte_first && x + 7 <= s.last && x >= s.inner_first &&
          x + 7 <= s.inner_last) {
        *d = static_cast<unsigned char>(fast_byte(p));
        p += Q15Point{step.U * 8, step.V * 8};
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
  };
  // Eight rows at a time: the whole bytes inner to all eight by squares of
  // source bits, the rest of each row as above.
  const bool near_quarter = !quarter && NearQuarterTurnRows::Suits(g);
  const QuarterTurnRows rows8(g, *src);
  const NearQuarterTurnRows near_rows8(g, *src);
  const SettledSquares squares(g, *src);
  const InnerMargins square_margins = quarter ? margins
                                      : near_quarter
                                          ? NearQuarterTurnRows::Margins(g)
                                          : SettledSquares::Margins(g);
  const Q15Point across = g.RowStep();
  for (int y0 = g.top; y0 <= g.bottom; y0 += 8) {
    const int rows = std::min(8, g.bottom - y0 + 1);
    RowSegment runs[8];
    int shared_first = g.left, shared_last = g.right;
    for (int k = 0; k < rows; ++k) {
      runs[k] = SolveRowSegment(g, margins, y0 + k);
      const RowSegment square =
          quarter ? runs[k] : SolveRowSegment(g, square_margins, y0 + k);
      shared_first = std::max(shared_first, square.inner_first);
      shared_last = std::min(shared_last, square.inner_last);
    }
    shared_first = (shared_first + 7) & ~7;
    shared_last = ((shared_last + 1) & ~7) - 1;
    if (rows < 8 || shared_first > shared_last) {
      for (int k = 0; k < rows; ++k)
        if (runs[k].first <= runs[k].last) row_segment(runs[k]);
      continue;
    }
    if (quarter) {
      rows8.Bytes(*dst, y0, shared_first, shared_last);
    } else if (near_quarter) {
      near_rows8.Bytes(*dst, y0, shared_first, shared_last);
    } else {
      unsigned char* row0 =
          dst->addr + static_cast<std::ptrdiff_t>(y0) * dst->rowbytes;
      const Q15Point eight{step.U * 8, step.V * 8};
      Q15Point square = g.SourcePosition(kBilinearBias, shared_first, y0);
      for (int x = shared_first; x <= shared_last; x += 8, square += eight) {
        Q15Point p = square;
        unsigned char* d = row0 + (x >> 3);
        BlockBox box;
        const unsigned settled = squares.Settled(p, &box);
        for (int k = 0; k < 8; ++k, d += dst->rowbytes, p += across) {
          unsigned byte = settled;
          if (byte > 0xFFu && !(near && near_rows.Byte(p, &byte))) {
            Q15Point q = p;
            byte = fast.Byte(q, box);
          }
          *d = static_cast<unsigned char>(byte);
        }
      }
    }
    for (const RowSegment& run : runs) {
      RowSegment before = run, after = run;
      before.last = shared_first - 1;
      after.first = shared_last + 1;
      after.start = PositionAt(g, run, after.first);
      if (before.first <= before.last) row_segment(before);
      if (after.first <= after.last) row_segment(after);
    }
  }
  return 0;
}

}  // namespace skewmend::rotate

#endif  // __SSE2__; bilinear_fast_plain.cpp otherwise
