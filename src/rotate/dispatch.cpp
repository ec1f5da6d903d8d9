#include "rotate/dispatch.h"

#include <algorithm>

#include "rotate/bilinear_fast.h"
#include "rotate/fast_paths.h"

namespace skewmend::rotate {

namespace {

using cpu::SimdLevel;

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

// The tables of every level up to the processor's, built once.
const KernelPaths& Paths(KernelIndex kernel) {
  static const SimdLevel active = cpu::ActiveSimdLevel();
  static const PathTable tables[] = {
      BuildPaths(SimdLevel::kNone),
      BuildPaths(std::min(active, SimdLevel::kSse2)), BuildPaths(active)};
  return tables[static_cast<int>(cpu::UsableSimdLevel())].paths[kernel];
}

// The one decision of a call: plain, a whole fast kernel, or the drawer its
// geometry allows.
template <KernelIndex kIndex>
int Rotate(const IMAGEDESC* src, const IMAGEDESC* dst, const IMAGEPOINT* pos1,
           const IMAGEPOINT* pos2, double radian) {
  const KernelPaths& k = Paths(kIndex);
  if (cpu::PlainKernels()) return k.plain(src, dst, pos1, pos2, radian);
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

}  // namespace skewmend::rotate
