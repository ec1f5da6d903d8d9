// RotateBilinear24Fast: the 24-bit bilinear kernel with vector blends.
//
// Takes every call RotateBilinear24 takes.  The pixels written are the same:
// the run of each row is solved in closed form where the plain kernel tests
// every pixel, which gives the same columns (see bilinear_walk.h).  Pixels
// whose block reaches the last source column or row, or whose eight-byte
// loads would reach past it, are blended by the plain rule.  For the others
// the truncated weights of eight pixels are computed at once in 16-bit lanes
// and each pixel's three bytes blended in the 32-bit lanes of one register,
// the four products summed exactly (see bilinear_sse2.h), so every byte
// equals the plain kernel's.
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

// Blends pixels inner_first..inner_last of a segment into row.
void BlendInner(const Geometry& g, const IMAGEDESC& src, unsigned char* row,
                const RowSegment& s) {
  const Q15Point step = g.ColumnStep();
  const std::ptrdiff_t rowbytes = src.rowbytes;
  Q15Point p = PositionAt(g, s, s.inner_first);
  sse2::Fractions fractions(p, step, sse2::LaneOrder());
  unsigned char* d = row + static_cast<std::ptrdiff_t>(s.inner_first) * 3;
  const unsigned char* blocks[8];
  __m128i out[2];
  int left = s.inner_last - s.inner_first + 1;
  for (; left >= 8; left -= 8, d += 24) {
    for (const unsigned char*& b : blocks) {
      b = BlockAt(src.addr, rowbytes, p);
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
  WalkBilinear(g, kMargins, 1, [&](const RowSegment& s) {
    unsigned char* row =
        dst->addr + static_cast<std::ptrdiff_t>(s.y) * dst->rowbytes;
    if (s.inner_first > s.inner_last) {
      BlendPlainPixels<3>(g, *src, row, s, s.first, s.last);
      return;
    }
    BlendPlainPixels<3>(g, *src, row, s, s.first, s.inner_first - 1);
    BlendInner(g, *src, row, s);
    BlendPlainPixels<3>(g, *src, row, s, s.inner_last + 1, s.last);
  });
  return 0;
}

int RotateBilinear24Sse2(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian) {
  return RotateBilinear24Fast(src, dst, pos1, pos2, radian);
}

}  // namespace skewmend::rotate

#else  // no SSE2: the plain kernel

namespace skewmend::rotate {
int RotateBilinear24Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian) {
  return RotateBilinear24(src, dst, pos1, pos2, radian);
}
int RotateBilinear24Sse2(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian) {
  return RotateBilinear24(src, dst, pos1, pos2, radian);
}
}  // namespace skewmend::rotate

#endif
