// The forward runs of the byte-aligned nearest-neighbour kernels with SSE2
// copies; see nearest_forward.h for the cases and why the bytes are the same.
#include <emmintrin.h>

#include <cstring>

#include "rotate/nearest_forward.h"

namespace skewmend::rotate::spans {

namespace {

// Up to 15 bytes exactly: two overlapping moves of the largest size that fits.
inline void MoveUpTo15(unsigned char* d, const unsigned char* s, int n) {
  // Both loads come before the stores; for n = 11 the second move covers bytes 3 to 10, so bytes 3
  // to 7 are written twice with equal values.
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else {
    for (int i = 0; i < n; ++i) d[i] = s[i];
  }
}

struct Sse2Vector {
  static constexpr int kBytes = 16;
  static void Move(unsigned char* d, const unsigned char* s) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  }
  // n is at most 15 here, since CopyOverlapping moves a whole vector when both rooms reach 16 and
  // neither room is below n.
  static void MoveShort(unsigned char* d, const unsigned char* s, int n) {
    MoveUpTo15(d, s, n);
  }
};

struct Sse2Copy {
  static void Copy(unsigned char* d, const unsigned char* s, int n, int d_room,
                   int s_room) {
    CopyOverlapping<Sse2Vector>(d, s, n, d_room, s_room);
  }
};

// At 24 bits a step passes five pixels, 15 bytes, and the sixteenth byte written is rewritten by
// what follows.
struct Sse2Blocks {
  static constexpr int kWidth = 16;
  static void Move(unsigned char* d, const unsigned char* s) {
    Sse2Vector::Move(d, s);
  }
  static void Blend(unsigned char* d, const unsigned char* a,
                    const unsigned char* b, int k) {
    // With k = 6 the load starts at entry 26, giving six zero bytes, then ten set ones.
    // VectorSteps keeps k within 0 .. 15.
    const __m128i mask =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlendMask + 32 - k));
    // The andnot inverts the mask, not the pixels, so a survives below k.
    const __m128i from_a = _mm_andnot_si128(
        mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    const __m128i from_b = _mm_and_si128(
        mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(from_a, from_b));
  }
};

}  // namespace

// Vector steps run for |dV| from 128 to 1927; other slopes go by stretches alone.
void NearestForward8Sse2(const ForwardRun& run) {
  WalkForwardRun<1, Sse2Copy, Sse2Blocks>(run);
}
// Here a vector touches six pixels, so the range is 410 to 4681.
void NearestForward24Sse2(const ForwardRun& run) {
  WalkForwardRun<3, Sse2Copy, Sse2Blocks>(run);
}

}  // namespace skewmend::rotate::spans
