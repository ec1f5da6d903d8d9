// A 16 x 16 byte transposition with SSE2 unpacks, for the 8-bit
// nearest-neighbour kernel at exact quarter turns (transposed.cpp).
#include <emmintrin.h>

#include "rotate/spans.h"

namespace skewmend::rotate::spans {

void Transpose16x16Sse2(const unsigned char* const lines[16], bool reversed,
                        unsigned char* d, std::ptrdiff_t d_rowbytes) {
  __m128i a[16];
  for (int c = 0; c < 16; ++c)
    a[c] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lines[c]));
  // Pairs of lines, rows 0-7 and 8-15: t1[2p + h].
  __m128i t1[16];
  for (int p = 0; p < 8; ++p) {
    t1[2 * p] = _mm_unpacklo_epi8(a[2 * p], a[2 * p + 1]);
    t1[2 * p + 1] = _mm_unpackhi_epi8(a[2 * p], a[2 * p + 1]);
  }
  // Quads of lines, rows in fours: t2[4q + g] holds rows 4g..4g+3.
  __m128i t2[16];
  for (int q = 0; q < 4; ++q)
    for (int h = 0; h < 2; ++h) {
      const __m128i x = t1[2 * (2 * q) + h], y = t1[2 * (2 * q + 1) + h];
      t2[4 * q + 2 * h] = _mm_unpacklo_epi16(x, y);
      t2[4 * q + 2 * h + 1] = _mm_unpackhi_epi16(x, y);
    }
  // Eights of lines, rows in pairs: t3[8o + g] holds rows 2g, 2g + 1.
  __m128i t3[16];
  for (int o = 0; o < 2; ++o)
    for (int g = 0; g < 4; ++g) {
      const __m128i x = t2[4 * (2 * o) + g], y = t2[4 * (2 * o + 1) + g];
      t3[8 * o + 2 * g] = _mm_unpacklo_epi32(x, y);
      t3[8 * o + 2 * g + 1] = _mm_unpackhi_epi32(x, y);
    }
  for (int g = 0; g < 8; ++g) {
    const __m128i rows[2] = {_mm_unpacklo_epi64(t3[g], t3[8 + g]),
                             _mm_unpackhi_epi64(t3[g], t3[8 + g])};
    for (int k = 0; k < 2; ++k) {
      const int r = 2 * g + k;
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(d + (reversed ? 15 - r : r) * d_rowbytes),
          rows[k]);
    }
  }
}

}  // namespace skewmend::rotate::spans
