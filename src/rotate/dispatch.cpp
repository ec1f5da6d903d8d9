#include "rotate/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "rotate/bilinear_fast.h"
#include "rotate/fast_paths.h"

namespace skewmend::rotate {

namespace {

// The paths of one kernel.  A null fast slot falls back on the plain drawer;
// `whole` is a complete fast kernel that sets up its own geometry, and when
// it is set it takes every call that is not forced plain.
struct KernelPaths {
  Kernel plain;          // the reference, as called by the plain switch
  Drawer reference;      // its drawing, for calls no fast slot takes
  Kernel whole;          // a fast kernel taking all calls, or null
  Drawer forward;        // within 15 degrees of no turn
  Drawer quarter;        // within 20 degrees of a quarter turn
  Drawer exact_quarter;  // exactly a quarter or three-quarter turn
  // The calls no other slot takes, where it is set.
  Drawer elsewhere = nullptr;
};

enum KernelIndex {
  kNearest24,
  kNearest8,
  kNearest1,
  kBilinear24,
  kBilinear8,
  kBilinear1,
  kKernelCount
};

struct PathTable {
  KernelPaths paths[kKernelCount];
};

SimdLevel DetectSimdLevel() {
#if SKEWMEND_HAVE_AVX2
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::kAvx2;
#endif
#if SKEWMEND_HAVE_SSE2
  return SimdLevel::kSse2;
#else
  return SimdLevel::kNone;
#endif
}

PathTable BuildPaths(SimdLevel level) {
  PathTable t = {{
      {RotateNearest24, DrawNearest24, nullptr, DrawNearest24ForwardPortable,
       DrawNearest24Tiled, DrawNearest24Transposed, DrawNearest24AnyAngle},
      {RotateNearest8, DrawNearest8, nullptr, DrawNearest8ForwardPortable,
       DrawNearest8Tiled, DrawNearest8Transposed, DrawNearest8AnyAngle},
      {RotateNearest1, DrawNearest1, nullptr, DrawNearest1Forward, nullptr,
       DrawNearest1Transposed, DrawNearest1Stepped},
      // Fast bilinear kernels go into the `whole` slots.
      {RotateBilinear24, DrawBilinear24, nullptr, nullptr, nullptr, nullptr},
      {RotateBilinear8, DrawBilinear8, nullptr, nullptr, nullptr, nullptr},
      {RotateBilinear1, DrawBilinear1, nullptr, nullptr, nullptr, nullptr},
  }};
#if SKEWMEND_HAVE_SSE2
  if (level == SimdLevel::kSse2 || level == SimdLevel::kAvx2) {
    t.paths[kNearest24].forward = DrawNearest24ForwardSse2;
    t.paths[kNearest8].forward = DrawNearest8ForwardSse2;
    t.paths[kNearest8].exact_quarter = DrawNearest8TransposedSse2;
    t.paths[kBilinear24].whole = RotateBilinear24Fast;
    t.paths[kBilinear8].whole = RotateBilinear8Fast;
    t.paths[kBilinear1].whole = RotateBilinear1Fast;
  }
#endif
#if SKEWMEND_HAVE_AVX2
  if (level == SimdLevel::kAvx2) {
    t.paths[kNearest24].forward = DrawNearest24ForwardAvx2;
    t.paths[kNearest8].forward = DrawNearest8ForwardAvx2;
    t.paths[kNearest1].elsewhere = DrawNearest1SteppedAvx2;
  }
#endif
  (void)level;
  return t;
}

std::atomic<int> simd_level_limit{static_cast<int>(SimdLevel::kAvx2)};

// The tables of every level up to the processor's, built once.
const KernelPaths& Paths(KernelIndex kernel) {
  static const SimdLevel active = ActiveSimdLevel();
  static const PathTable tables[] = {
      BuildPaths(SimdLevel::kNone),
      BuildPaths(std::min(active, SimdLevel::kSse2)), BuildPaths(active)};
  const int level = std::min(static_cast<int>(active),
                             simd_level_limit.load(std::memory_order_relaxed));
  return tables[level].paths[kernel];
}

// -1 until the switch is set or the environment read, then 0 or 1.
std::atomic<int> plain_kernels{-1};

bool PlainFromEnvironment() {
  const char* value = std::getenv("SKEWMEND_PLAIN_KERNELS");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

// The one decision of a call: plain, a whole fast kernel, or the drawer its
// geometry allows.
template <KernelIndex kIndex>
int Rotate(const IMAGEDESC* src, const IMAGEDESC* dst, const IMAGEPOINT* pos1,
           const IMAGEPOINT* pos2, double radian) {
  const KernelPaths& k = Paths(kIndex);
  if (PlainKernels()) return k.plain(src, dst, pos1, pos2, radian);
  if (k.whole != nullptr) return k.whole(src, dst, pos1, pos2, radian);
  Geometry g;
  if (!SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g)) return 0;
  Drawer draw = k.elsewhere != nullptr ? k.elsewhere : k.reference;
  if (ExactQuarterTurn(g) && k.exact_quarter != nullptr) {
    draw = k.exact_quarter;
  } else if (NearQuarterTurn(g.deg)) {
    if (k.quarter != nullptr) draw = k.quarter;
  } else if (NearNoTurn(g.deg) && g.cosQ > 0 && k.forward != nullptr) {
    draw = k.forward;
  }
  draw(*src, *dst, g);
  return 0;
}

}  // namespace

Kernel SelectKernel(int bpp, bool bilinear) {
  switch (bpp) {
    case 24:
      return bilinear ? Rotate<kBilinear24> : Rotate<kNearest24>;
    case 8:
      return bilinear ? Rotate<kBilinear8> : Rotate<kNearest8>;
    case 1:
      return bilinear ? Rotate<kBilinear1> : Rotate<kNearest1>;
    default:
      return nullptr;
  }
}

void SetPlainKernels(bool plain) { plain_kernels.store(plain ? 1 : 0); }

bool PlainKernels() {
  int plain = plain_kernels.load(std::memory_order_relaxed);
  if (plain < 0) {
    int unset = -1;
    plain = PlainFromEnvironment() ? 1 : 0;
    // A switch set meanwhile by another thread wins over the environment.
    if (!plain_kernels.compare_exchange_strong(unset, plain)) plain = unset;
  }
  return plain == 1;
}

void SetSimdLevelLimit(SimdLevel limit) {
  simd_level_limit.store(static_cast<int>(limit));
}

SimdLevel ActiveSimdLevel() {
  static const SimdLevel level = DetectSimdLevel();
  return level;
}

}  // namespace skewmend::rotate
