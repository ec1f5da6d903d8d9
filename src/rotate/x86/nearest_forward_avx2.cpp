// The forward runs of the byte-aligned nearest-neighbour kernels with AVX2
// copies; see nearest_forward.h for the cases and why the bytes are the same.
// Compiled for AVX2 and called only when the processor has it.
#include <immintrin.h>

#include "rotate/nearest_forward.h"

namespace skewmend::rotate::spans {

namespace {

// 16-byte moves for the short copies.
struct Sse2Vector {
  static void Move(unsigned char* d, const unsigned char* s) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  }
  static void MoveShort(unsigned char* d, const unsigned char* s, int n) {
    MoveUpTo15<Sse2Vector>(d, s, n);
  }
};

struct Avx2Vector {
  static constexpr int kBytes = 32;
  static void Move(unsigned char* d, const unsigned char* s) {
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(d),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
  }
  // Below 32 bytes: 16-byte moves where the rooms allow them.
  static void MoveShort(unsigned char* d, const unsigned char* s, int n) {
    if (n >= 16) {
      Sse2Vector::Move(d, s);
      Sse2Vector::Move(d + n - 16, s + n - 16);
    } else {
      Sse2Vector::MoveShort(d, s, n);
    }
  }
};

struct Avx2Copy {
  static void Copy(unsigned char* d, const unsigned char* s, int n, int d_room,
                   int s_room) {
    if (n <= 16 && d_room >= 16 && s_room >= 16)
      Sse2Vector::Move(d, s);
    else
      CopyOverlapping<Avx2Vector>(d, s, n, d_room, s_room);
  }
};

// Vector steps of 16 bytes for 8-bit runs, whose stretches are shorter than
// 32 pixels from two degrees on, and of 32 bytes for 24-bit runs.
struct Sse2Blocks {
  static constexpr int kWidth = 16;
  static void Move(unsigned char* d, const unsigned char* s) {
    Sse2Vector::Move(d, s);
  }
  static void Blend(unsigned char* d, const unsigned char* a,
                    const unsigned char* b, int k) {
    const __m128i mask =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlendMask + 32 - k));
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(d),
        _mm_blendv_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)),
                        mask));
  }
};

struct Avx2Blocks {
  static constexpr int kWidth = 32;
  static void Move(unsigned char* d, const unsigned char* s) {
    Avx2Vector::Move(d, s);
  }
  static void Blend(unsigned char* d, const unsigned char* a,
                    const unsigned char* b, int k) {
    const __m256i mask = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(kBlendMask + 32 - k));
    _mm256_storeu_si256(
        reinterpret_cast<__m256i*>(d),
        _mm256_blendv_epi8(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)),
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), mask));
  }
};

}  // namespace

void NearestForward8Avx2(const ForwardRun& run) {
  WalkForwardRun<1, Avx2Copy, Sse2Blocks>(run);
}
void NearestForward24Avx2(const ForwardRun& run) {
  WalkForwardRun<3, Avx2Copy, Avx2Blocks>(run);
}

}  // namespace skewmend::rotate::spans
