// The truncated Q15 bilinear weights of eight pixels at once, in 16-bit
// lanes, and the exact blend of bytes with them.  SSE2 only: it is always
// present on both targets.
//
// With q = floor(fx * fy / 32768) and r = 1 when fx * fy is not a multiple
// of 32768, the truncated weights are exactly
//   w00 = 32768 - fx - fy + q,  w10 = fx - q - r,  w01 = fy - q - r,  w11 = q.
// w00 may be 32768, which a signed 16-bit lane cannot hold, so the blend
// takes w00 - 32768 (never below -32768) and adds p00 * 32768 back:
//   p00 * w00 + ... = p00 << 15 + p00 * (w00 - 32768) + p10 * w10 + ...
// Every product and partial sum is an exact 32-bit integer, so the result
// equals the scalar one.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "rotate/geometry.h"

// For the blends of a group, called from the loops of several paths in one
// kernel: inlined into each, however large the kernel grows, as a call per
// group would cost more than the blend.
#if defined(__GNUC__)
#define SKEWMEND_GROUP_INLINE inline __attribute__((always_inline))
#else
#define SKEWMEND_GROUP_INLINE inline
#endif

namespace skewmend::rotate::sse2 {

struct Weights {
  __m128i w00_less_one;  // w00 - 32768, signed
  __m128i w10, w01, w11;
};

inline Weights BilinearWeights(__m128i fx, __m128i fy) {
  const __m128i fx2 = _mm_add_epi16(fx, fx);
  const __m128i q = _mm_mulhi_epu16(fx2, fy);
  // The low 16 bits of 2 * fx * fy are zero exactly when r is 0.
  const __m128i exact =
      _mm_cmpeq_epi16(_mm_mullo_epi16(fx2, fy), _mm_setzero_si128());
  const __m128i q_r = _mm_add_epi16(_mm_add_epi16(q, _mm_set1_epi16(1)), exact);
  Weights w;
  w.w00_less_one = _mm_sub_epi16(_mm_sub_epi16(q, fx), fy);
  w.w10 = _mm_sub_epi16(fx, q_r);
  w.w01 = _mm_sub_epi16(fy, q_r);
  w.w11 = q;
  return w;
}

// The weights of every pixel of an exact quarter turn, where all have the
// fractions of the window's first pixel.
inline Weights SameWeights(const Geometry& g) {
  const Q15Point p = g.SourcePosition(kBilinearBias, g.left, g.top);
  return BilinearWeights(
      _mm_set1_epi16(static_cast<short>(p.U & kQ15FractionMask)),
      _mm_set1_epi16(static_cast<short>(p.V & kQ15FractionMask)));
}

// The weights of pixels 0..3 (lo) and 4..7 (hi) as the pairs BlendPairs
// takes: (w00 - 32768, w10) in `top`, (w01, w11) in `bottom`.
struct WeightPairs {
  __m128i top_lo, top_hi, bottom_lo, bottom_hi;
};

inline WeightPairs Interleave(const Weights& w) {
  return {_mm_unpacklo_epi16(w.w00_less_one, w.w10),
          _mm_unpackhi_epi16(w.w00_less_one, w.w10),
          _mm_unpacklo_epi16(w.w01, w.w11), _mm_unpackhi_epi16(w.w01, w.w11)};
}

// The fractions (low 15 bits of U and V) of consecutive pixels in 16-bit
// lanes, lane i holding pixel order[i] of each group of eight.  Only sums
// modulo 32768 matter, so the lanes step in 16-bit arithmetic.
class Fractions {
 public:
  Fractions(Q15Point start, Q15Point step, __m128i order) {
    const __m128i u = _mm_set1_epi16(static_cast<short>(start.U));
    const __m128i v = _mm_set1_epi16(static_cast<short>(start.V));
    fx_ = _mm_add_epi16(
        u, _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(step.U))));
    fy_ = _mm_add_epi16(
        v, _mm_mullo_epi16(order, _mm_set1_epi16(static_cast<short>(step.V))));
    group_u_ = _mm_set1_epi16(static_cast<short>(step.U * 8));
    group_v_ = _mm_set1_epi16(static_cast<short>(step.V * 8));
  }
  __m128i fx() const { return _mm_and_si128(fx_, Mask()); }
  __m128i fy() const { return _mm_and_si128(fy_, Mask()); }
  void NextGroup() {
    fx_ = _mm_add_epi16(fx_, group_u_);
    fy_ = _mm_add_epi16(fy_, group_v_);
  }

 private:
  static __m128i Mask() { return _mm_set1_epi16(kQ15FractionMask); }
  __m128i fx_, fy_, group_u_, group_v_;
};

inline Weights BilinearWeights(const Fractions& f) {
  return BilinearWeights(f.fx(), f.fy());
}

// Lanes 0..7 in order.
inline __m128i LaneOrder() { return _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7); }

// The blend of four pixels whose byte pairs (p00, p10) and (p01, p11) are in
// the 16-bit halves of each 32-bit lane of top and bottom, with the weights
// of each lane interleaved the same way ((w00 - 32768, w10), (w01, w11)).
// Returns the four results, 0..255, in 32-bit lanes.
inline __m128i BlendPairs(__m128i top, __m128i bottom, __m128i top_weights,
                          __m128i bottom_weights) {
  const __m128i p00_whole = _mm_srli_epi32(_mm_slli_epi32(top, 16), 1);
  const __m128i sum =
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(top, top_weights),
                                  _mm_madd_epi16(bottom, bottom_weights)),
                    p00_whole);
  return _mm_srli_epi32(sum, kQ15Shift);
}

// The lanes of `if_set` where `mask` is all ones, of `if_clear` elsewhere.
inline __m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set),
                      _mm_andnot_si128(mask, if_clear));
}

// Asks for the cache line `ahead` bytes from p.  The address is formed as a
// number: it may lie outside the image, which a prefetch never reads.
inline void Prefetch(const unsigned char* p, std::ptrdiff_t ahead) {
  _mm_prefetch(
      reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(p) +
                                    static_cast<std::uintptr_t>(ahead)),
      _MM_HINT_T0);
}

inline std::uint16_t Load16(const unsigned char* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace skewmend::rotate::sse2
