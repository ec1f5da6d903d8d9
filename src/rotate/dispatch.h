// The one place where a call picks the code that draws it.
//
// Every kernel has a plain reference (kernels.h) and may have fast paths that
// write exactly the same bytes in another order or with wider moves.  The
// choice is made once per call, never inside a pixel loop: by the processor
// (looked up once per process), by the plain switch, and by the angle band
// of the call (rows away from quarter turns, tiles near them).
#pragma once

#include "rotate/geometry.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

// The kernel for a depth and sampling mode, or nullptr for a depth without
// one.  The returned function picks its path per call as described above.
Kernel SelectKernel(int bpp, bool bilinear);

// The plain switch: true makes every call run the plain reference kernels,
// false lets calls take their fast paths.  It also keeps the deskew's
// background plain: the border estimate and the colour fill one pixel at a
// time, and the whole fill before the page.  Without a call to it, the
// environment variable SKEWMEND_PLAIN_KERNELS, read at the first rotation,
// decides: "1" forces the plain kernels, anything else or nothing does not.
// Meant for tests and benchmarks; safe to call from any thread.
void SetPlainKernels(bool plain);
bool PlainKernels();

// Within 20 degrees of a quarter or three-quarter turn, bounds included:
// there a destination row crosses a source row on nearly every pixel.
inline bool NearQuarterTurn(int deg) {
  return (deg >= 70 && deg <= 110) || (deg >= 250 && deg <= 290);
}

// The processor level the fast paths use: SSE2 on every x86 build, AVX2
// where the processor has it (not on 64-bit Windows), none elsewhere.
enum class SimdLevel { kNone, kSse2, kAvx2 };
SimdLevel ActiveSimdLevel();

// Caps the level the fast paths use, so that a test holds the paths of a
// lesser processor to the plain kernels too: calls take the paths of the
// lower of `limit` and ActiveSimdLevel().  No cap until set; kAvx2 lifts
// it.  Meant for tests; safe to call from any thread.
void SetSimdLevelLimit(SimdLevel limit);

}  // namespace skewmend::rotate
