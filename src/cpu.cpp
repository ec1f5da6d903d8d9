/*
 * Chooses between plain and fast code: the processor's level is detected once and cached, a
 * settable cap is applied at each query, and a separate three-state switch selects the plain code.
 */
#include "cpu.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace skewmend::cpu {

namespace {

SimdLevel DetectSimdLevel() {
#if SKEWMEND_HAVE_AVX2
  // Needed in case the first query comes from a static initialiser, before the runtime has filled
  // in the processor data.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
#if SKEWMEND_HAVE_SSE2
  return SimdLevel::kSse2;
#else
  return SimdLevel::kNone;
#endif
}

std::atomic<int> simd_level_limit{static_cast<int>(SimdLevel::kAvx2)};

// -1 until the switch is set or the environment read, then 0 or 1.
std::atomic<int> plain_kernels{-1};

bool PlainFromEnvironment() {
  const char* value = std::getenv("SKEWMEND_PLAIN_KERNELS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace

void SetPlainKernels(bool plain) { plain_kernels.store(plain ? 1 : 0); }

bool PlainKernels() {
  int plain = plain_kernels.load(std::memory_order_relaxed);
  if (plain < 0) {
    // A failed exchange stores the value it found here, so the loser of a race returns the
    // winner's 0 or 1.
    int unset = -1;
    plain = PlainFromEnvironment() ? 1 : 0;
    // A switch set meanwhile by another thread wins over the environment.
    if (!plain_kernels.compare_exchange_strong(unset, plain)) plain = unset;
  }
  return plain == 1;
}

SimdLevel ActiveSimdLevel() {
  static const SimdLevel level = DetectSimdLevel();
  return level;
}

void SetSimdLevelLimit(SimdLevel limit) {
  simd_level_limit.store(static_cast<int>(limit));
}

SimdLevel UsableSimdLevel() {
  // Relies on the enumerators ascending with capability: detected kAvx2 (2) under a kSse2 (1) cap
  // gives 1, kSse2.
  return static_cast<SimdLevel>(
      std::min(static_cast<int>(ActiveSimdLevel()),
               simd_level_limit.load(std::memory_order_relaxed)));
}

}  // namespace skewmend::cpu
