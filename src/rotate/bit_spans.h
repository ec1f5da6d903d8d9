// The inner loops of the 1-bit fast paths that are built for a wider
// instruction set: plain declarations only, as in spans.h, so that no inline
// function of the shared headers is compiled for that set.
#pragma once

#include <cstddef>

namespace skewmend::rotate::spans {

// Whole destination bytes of a 1-bit nearest run, each from eight pixels at
// positions stepped from (U, V) by (dU, dV), pixel k of the block in bit
// 7 - k % 8 of byte k / 8.  Biased (cu, cv) is source byte
// image[cv * rowbytes + cu / 8 + origin]; every offset so formed, and the
// three bytes after it, lie in the source rectangle's bytes and fit in 32
// bits, signed.
struct SteppedBitBlock {
  unsigned char* d;
  int bytes;  // at least 1
  int U, V, dU, dV;
  const unsigned char* image;
  int rowbytes, origin;
};
using SteppedBitBlockFn = void (*)(const SteppedBitBlock& block);

void SteppedBitsAvx2(const SteppedBitBlock& block);

}  // namespace skewmend::rotate::spans
