// The one place where a call picks the code that draws it.
//
// Every kernel has a plain reference (kernels.h) and may have fast paths that
// write exactly the same bytes in another order or with wider moves.  The
// choice is made once per call, never inside a pixel loop: by the processor
// (looked up once per process), by the plain switch, and by the angle band
// of the call (rows away from quarter turns, tiles near them).
#pragma once

#include "cpu.h"
#include "rotate/geometry.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

// The kernel for a depth and sampling mode, or nullptr for a depth without
// one.  The returned function picks its path per call as described above,
// within what the processor-level switch of cpu.h allows.
Kernel SelectKernel(int bpp, bool bilinear);

// Within 20 degrees of a quarter or three-quarter turn, bounds included:
// there a destination row crosses a source row on nearly every pixel.
inline bool NearQuarterTurn(int deg) {
  return (deg >= 70 && deg <= 110) || (deg >= 250 && deg <= 290);
}

}  // namespace skewmend::rotate
