// What fnSkewmend checks before it draws, apart from drawing: for the
// export and for a rotation planned to be drawn in bands.
#pragma once

#include "rotate/geometry.h"
#include "skewmend.h"

namespace skewmend {

// Logs the call as fnSkewmend does and returns the kernel that will draw
// it, or null for a depth without one or a call beyond what the kernels
// take safely (fnSkewmend then returns -1).
rotate::Kernel AcceptRotation(const SKEWMEND& rec);

}  // namespace skewmend
