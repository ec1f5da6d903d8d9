// The run copy of the byte-aligned nearest-neighbour kernels.
#pragma once

#include <cstddef>
#include <cstring>

#include "rotate/geometry.h"

namespace skewmend::rotate {

// Copies `count` pixels of kBytes bytes into d, d moving by d_step per pixel,
// each from the source pixel (cu - 1, cv - 1) of a position that starts at p
// and moves by `step`.  Positions in a run are positive, so cu and cv are
// shifts, and the source row is followed, not multiplied out.
template <int kBytes>
inline void CopyNearestRun(unsigned char* d, std::ptrdiff_t d_step, int count,
                           Q15Point p, Q15Point step, const IMAGEDESC& src) {
  SourceRow row(src, p, step, kNearestBias.y);
  for (; count > 0; --count) {
    const unsigned char* s =
        row.At(p.V >> kQ15Shift) +
        static_cast<std::ptrdiff_t>((p.U >> kQ15Shift) - kNearestBias.x) *
            kBytes;
    std::memcpy(d, s, kBytes);
    d += d_step;
    p += step;
  }
}

}  // namespace skewmend::rotate
