// The AVX2 inner stretches: eight pixels at a time, their blocks fetched by
// gathers instead of scalar loads.
//
// Positions, block offsets, fractions and weights are computed in 32-bit
// lanes from the same integers as the scalar code; the weights are the
// truncated ones of bilinear_sse2.h, the four products summed exactly by
// pairwise multiply-adds, so the bytes equal the plain kernels'.  A gather
// reads four bytes ending at the block's right pixel, so the stretch handed
// here starts two columns inside the rectangle.  The functions carry their
// own target attribute and are called only after Available(): nothing else
// in the library is built for AVX2.
#include "rotate/bilinear_avx2.h"

#if defined(SKEWMEND_HAVE_AVX2)

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace skewmend::rotate::avx2 {

bool Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

bool OffsetsFit(const Geometry& g, const IMAGEDESC& src, int bytes_per_pixel) {
  const std::int64_t rows =
      std::max(std::llabs(std::int64_t{g.Y0} * src.rowbytes),
               std::llabs((std::int64_t{g.Y1} + 1) * src.rowbytes));
  const std::int64_t reach =
      rows + (std::int64_t{g.X1} + 2) * bytes_per_pixel + 8;
  return reach < (std::int64_t{1} << 31);
}

namespace {

#define SKEWMEND_AVX2 __attribute__((target("avx2")))

// Positions of eight consecutive pixels in 32-bit lanes.
struct Lanes {
  __m256i U, V;
};

SKEWMEND_AVX2 inline Lanes LanesFrom(Q15Point p, Q15Point step, __m256i order) {
  return {
      _mm256_add_epi32(_mm256_set1_epi32(p.U),
                       _mm256_mullo_epi32(order, _mm256_set1_epi32(step.U))),
      _mm256_add_epi32(_mm256_set1_epi32(p.V),
                       _mm256_mullo_epi32(order, _mm256_set1_epi32(step.V)))};
}

// The blend of eight pixels at positions `at`: their bytes in lane order in
// the low byte of each 32-bit lane.
SKEWMEND_AVX2 inline __m256i Blend8(const unsigned char* src,
                                    std::ptrdiff_t rowbytes, Lanes at) {
  const __m256i fraction = _mm256_set1_epi32(kQ15FractionMask);
  const __m256i offsets = _mm256_add_epi32(
      _mm256_mullo_epi32(_mm256_srai_epi32(at.V, kQ15Shift),
                         _mm256_set1_epi32(static_cast<int>(rowbytes))),
      _mm256_srai_epi32(at.U, kQ15Shift));
  // Four bytes ending at p10: p00 and p10 are bytes 2 and 3.
  const __m256i top =
      _mm256_i32gather_epi32(reinterpret_cast<const int*>(src - 2), offsets, 1);
  const __m256i bottom = _mm256_i32gather_epi32(
      reinterpret_cast<const int*>(src - 2 + rowbytes), offsets, 1);
  const __m256i pairs_order = _mm256_setr_epi8(
      2, -1, 3, -1, 6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1, 2, -1, 3, -1,
      6, -1, 7, -1, 10, -1, 11, -1, 14, -1, 15, -1);
  const __m256i top_pairs = _mm256_shuffle_epi8(top, pairs_order);
  const __m256i bottom_pairs = _mm256_shuffle_epi8(bottom, pairs_order);

  const __m256i fx = _mm256_and_si256(at.U, fraction);
  const __m256i fy = _mm256_and_si256(at.V, fraction);
  const __m256i product = _mm256_madd_epi16(fx, fy);  // fx * fy, exact
  const __m256i q = _mm256_srli_epi32(product, kQ15Shift);
  const __m256i exact = _mm256_cmpeq_epi32(_mm256_and_si256(product, fraction),
                                           _mm256_setzero_si256());
  const __m256i q_r =
      _mm256_add_epi32(_mm256_add_epi32(q, _mm256_set1_epi32(1)), exact);
  const __m256i w00_less_one = _mm256_sub_epi32(_mm256_sub_epi32(q, fx), fy);
  const __m256i w10 = _mm256_sub_epi32(fx, q_r);
  const __m256i w01 = _mm256_sub_epi32(fy, q_r);
  const __m256i top_weights =
      _mm256_blend_epi16(w00_less_one, _mm256_slli_epi32(w10, 16), 0xAA);
  const __m256i bottom_weights = _mm256_or_si256(w01, _mm256_slli_epi32(q, 16));

  const __m256i p00_whole =
      _mm256_srli_epi32(_mm256_slli_epi32(top_pairs, 16), 1);
  const __m256i sum = _mm256_add_epi32(
      _mm256_add_epi32(_mm256_madd_epi16(top_pairs, top_weights),
                       _mm256_madd_epi16(bottom_pairs, bottom_weights)),
      p00_whole);
  return _mm256_srli_epi32(sum, kQ15Shift);
}

// The low bytes of the eight lanes, in order.
SKEWMEND_AVX2 inline std::uint64_t LowBytes(__m256i v) {
  const __m256i order = _mm256_setr_epi8(
      0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8, 12,
      -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const __m256i packed = _mm256_shuffle_epi8(v, order);
  const std::uint32_t lo =
      static_cast<std::uint32_t>(_mm256_cvtsi256_si32(packed));
  const std::uint32_t hi = static_cast<std::uint32_t>(
      _mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1)));
  return lo | std::uint64_t{hi} << 32;
}

}  // namespace

SKEWMEND_AVX2 void BlendInner8(const Geometry& g, const IMAGEDESC& src,
                               unsigned char* row, const RowSegment& s) {
  const Q15Point step = g.ColumnStep();
  const std::ptrdiff_t rowbytes = src.rowbytes;
  const __m256i order = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  Q15Point p = PositionAt(g, s, s.inner_first);
  Lanes at = LanesFrom(p, step, order);
  const __m256i group_u = _mm256_set1_epi32(step.U * 8);
  const __m256i group_v = _mm256_set1_epi32(step.V * 8);
  unsigned char* d = row + s.inner_first;
  int left = s.inner_last - s.inner_first + 1;
  for (; left >= 8; left -= 8, d += 8) {
    const std::uint64_t bytes = LowBytes(Blend8(src.addr, rowbytes, at));
    std::memcpy(d, &bytes, 8);
    at.U = _mm256_add_epi32(at.U, group_u);
    at.V = _mm256_add_epi32(at.V, group_v);
  }
  if (left > 0) {
    // The last pixels, the last block standing in for the missing ones so
    // that nothing past the stretch is read.
    const __m256i clamped =
        _mm256_min_epi32(order, _mm256_set1_epi32(left - 1));
    p = PositionAt(g, s, s.inner_last - left + 1);
    const std::uint64_t bytes =
        LowBytes(Blend8(src.addr, rowbytes, LanesFrom(p, step, clamped)));
    std::memcpy(d, &bytes, static_cast<std::size_t>(left));
  }
}

}  // namespace skewmend::rotate::avx2

#endif
