// The whole bytes of 1-bit nearest runs at any angle with AVX2: the eight
// pixels of a destination byte in the eight lanes of a vector, each lane's
// 32-bit source word shifted so that the pixel's bit is its top bit, and
// the eight tops taken as one byte.  A block of one row gathers each lane's
// word at its pixel's byte.  A band of eight rows takes them eight by eight
// bytes: the 64 pixels of a byte column of the band sample at most 12
// consecutive source rows and 18 bits of a 32-bit word of each (their
// positions span 7 steps each way, at most 1.42 pixels a step), so 16 words
// gathered once, the same bytes of 16 rows, serve all 64, each lane taking
// its row's word by a permutation.
// Why the bytes are the same: lane i holds pixel 7 - i of the byte at its
// own stepped position, the one the plain drawer reaches by adding the step
// pixel after pixel, and the bit shifted to its top is that of the
// position's source row and column.  The bytes of a word past the pixel's
// own are read, never used; the caller keeps them in the rectangle, and the
// band's rows past the last it needs are read as the rectangle's last row.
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

void SteppedBitBandAvx2(const SteppedBitBand& band) {
  const __m256i pixel = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  const __m256i lane_u = _mm256_mullo_epi32(pixel, _mm256_set1_epi32(band.dU));
  const __m256i lane_v = _mm256_mullo_epi32(pixel, _mm256_set1_epi32(band.dV));
  const __m256i down_u = _mm256_set1_epi32(band.rU);
  const __m256i down_v = _mm256_set1_epi32(band.rV);
  const __m256i first_rows = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i later_rows = _mm256_setr_epi32(8, 9, 10, 11, 12, 13, 14, 15);
  const __m256i last_row = _mm256_set1_epi32(band.cv_last);
  const __m256i rowbytes = _mm256_set1_epi32(band.rowbytes);
  // The four bytes of each word in reverse: the first at the top.
  const __m256i big_endian =
      _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3,
                       2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const int* const image = reinterpret_cast<const int*>(band.image);
  for (int j = 0; j < band.bytes; ++j) {
    const int U = band.U + 8 * j * band.dU, V = band.V + 8 * j * band.dV;
    // The least row and column of the 64 positions, at one of the corners.
    const int across_u = 7 * band.dU, across_v = 7 * band.dV;
    const int down7_u = 7 * band.rU, down7_v = 7 * band.rV;
    int u_min = U, v_min = V;
    const int us[] = {U + across_u, U + down7_u, U + across_u + down7_u};
    const int vs[] = {V + across_v, V + down7_v, V + across_v + down7_v};
    for (int c = 0; c < 3; ++c) {
      if (us[c] < u_min) u_min = us[c];
      if (vs[c] < v_min) v_min = vs[c];
    }
    const int cv_base = v_min >> 15;
    const int window_byte = (u_min >> 15) >> 3;
    const __m256i base = _mm256_set1_epi32(cv_base);
    const __m256i at = _mm256_set1_epi32(window_byte + band.origin);
    auto words = [&](__m256i rows) {
      const __m256i row =
          _mm256_min_epi32(_mm256_add_epi32(base, rows), last_row);
      const __m256i offset =
          _mm256_add_epi32(_mm256_mullo_epi32(row, rowbytes), at);
      return _mm256_shuffle_epi8(_mm256_i32gather_epi32(image, offset, 1),
                                 big_endian);
    };
    const __m256i first_words = words(first_rows);
    const __m256i later_words = words(later_rows);
    // The positions taken from the window's first row and bit, whole
    // multiples of a pixel, so that the shifts give each lane's word and bit
    // at once; few vectors stay live, which the 32-bit build's eight
    // registers need.
    __m256i u = _mm256_add_epi32(
        _mm256_set1_epi32(
            static_cast<int>(static_cast<unsigned>(U) -
                             (static_cast<unsigned>(8 * window_byte) << 15))),
        lane_u);
    __m256i v = _mm256_add_epi32(
        _mm256_set1_epi32(static_cast<int>(
            static_cast<unsigned>(V) - (static_cast<unsigned>(cv_base) << 15))),
        lane_v);
    unsigned char* d = band.d + j;
    for (int i = 0; i < 8; ++i, d += band.d_rowbytes) {
      const __m256i t = _mm256_srli_epi32(v, 15);
      const __m256i b = _mm256_srli_epi32(u, 15);
      // Rows 8 to 15 from the later words, by the sign of t << 28.
      const __m256i word = _mm256_castps_si256(_mm256_blendv_ps(
          _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(first_words, t)),
          _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(later_words, t)),
          _mm256_castsi256_ps(_mm256_slli_epi32(t, 28))));
      *d = static_cast<unsigned char>(
          _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_sllv_epi32(word, b))));
      u = _mm256_add_epi32(u, down_u);
      v = _mm256_add_epi32(v, down_v);
    }
  }
}

}  // namespace skewmend::rotate::spans
