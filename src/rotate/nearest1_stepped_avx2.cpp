// The whole bytes of a 1-bit nearest run at any angle with AVX2: the eight
// pixels of a destination byte in the eight lanes of a vector, their source
// bytes gathered as 32-bit words at byte offsets, each pixel's bit shifted
// to the top of its lane and the eight tops taken as one byte.
// Why the bytes are the same: lane i holds pixel 7 - i of the byte at its
// own stepped position, the one the plain drawer reaches by adding the step
// pixel after pixel; the word's low byte is the pixel's source byte, and its
// bit 7 - cu % 8, shifted left by 24 + cu % 8, is the lane's top bit.  The
// other three bytes of a word are read, never used; the caller keeps them in
// the rectangle.
#include <immintrin.h>

#include "rotate/bit_spans.h"

namespace skewmend::rotate::spans {

void SteppedBitsAvx2(const SteppedBitBlock& block) {
  const __m256i pixel = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  __m256i U =
      _mm256_add_epi32(_mm256_set1_epi32(block.U),
                       _mm256_mullo_epi32(pixel, _mm256_set1_epi32(block.dU)));
  __m256i V =
      _mm256_add_epi32(_mm256_set1_epi32(block.V),
                       _mm256_mullo_epi32(pixel, _mm256_set1_epi32(block.dV)));
  const __m256i next_u = _mm256_set1_epi32(8 * block.dU);
  const __m256i next_v = _mm256_set1_epi32(8 * block.dV);
  const __m256i rowbytes = _mm256_set1_epi32(block.rowbytes);
  const __m256i origin = _mm256_set1_epi32(block.origin);
  const __m256i seven = _mm256_set1_epi32(7);
  const __m256i to_top = _mm256_set1_epi32(24);
  const int* const image = reinterpret_cast<const int*>(block.image);
  unsigned char* d = block.d;
  for (int i = 0; i < block.bytes; ++i) {
    const __m256i offset =
        _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(V, 15), rowbytes),
                         _mm256_add_epi32(_mm256_srli_epi32(U, 18), origin));
    const __m256i words = _mm256_i32gather_epi32(image, offset, 1);
    const __m256i shift = _mm256_add_epi32(
        _mm256_and_si256(_mm256_srli_epi32(U, 15), seven), to_top);
    const __m256i tops = _mm256_sllv_epi32(words, shift);
    d[i] = static_cast<unsigned char>(
        _mm256_movemask_ps(_mm256_castsi256_ps(tops)));
    U = _mm256_add_epi32(U, next_u);
    V = _mm256_add_epi32(V, next_v);
  }
}

}  // namespace skewmend::rotate::spans
