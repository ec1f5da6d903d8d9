// The forward runs of the byte-aligned nearest-neighbour kernels with SSE2
// copies; see nearest_forward.h for the cases and why the bytes are the same.
#include <emmintrin.h>

#include "rotate/nearest_forward.h"

namespace skewmend::rotate::spans {

namespace {

struct Sse2Vector {
  static constexpr int kBytes = 16;
  static void Move(unsigned char* d, const unsigned char* s) {
    // The load takes all 16 bytes before the store writes any, so d and s may overlap within one
    // move; neither needs alignment.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
  }
  static void MoveShort(unsigned char* d, const unsigned char* s, int n) {
    MoveUpTo15<Sse2Vector>(d, s, n);
  }
};

struct Sse2Copy {
  static void Copy(unsigned char* d, const unsigned char* s, int n, int d_room,
                   int s_room) {
    CopyOverlapping<Sse2Vector>(d, s, n, d_room, s_room);
  }
};

struct Sse2Blocks {
  static constexpr int kWidth = 16;
  static void Move(unsigned char* d, const unsigned char* s) {
    Sse2Vector::Move(d, s);
  }
  static void Blend(unsigned char* d, const unsigned char* a,
                    const unsigned char* b, int k) {
    // The mask is a 16-byte window into one table, sliding back a byte as k grows by one: k = 5
    // loads bytes 27 to 42. A k above 32 would start before the table.
    const __m128i mask =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kBlendMask + 32 - k));
    // SSE2 has no byte blend instruction, so the choice is made bitwise: clear mask bits keep a,
    // set bits take b.
    const __m128i from_a = _mm_andnot_si128(
        mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    const __m128i from_b = _mm_and_si128(
        mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                     _mm_or_si128(from_a, from_b));
  }
};

}  // namespace

void NearestForward8Sse2(const ForwardRun& run) {
  WalkForwardRun<1, Sse2Copy, Sse2Blocks>(run);
}
void NearestForward24Sse2(const ForwardRun& run) {
  // A 16-byte step holds five 3-byte pixels and one byte of the next, so block edges can split a
  // pixel.
  WalkForwardRun<3, Sse2Copy, Sse2Blocks>(run);
}

}  // namespace skewmend::rotate::spans
