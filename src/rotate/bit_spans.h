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

// Whole destination bytes of eight consecutive rows of 1-bit nearest runs:
// pixel k of row i at (U, V) + k * (dU, dV) + i * (rU, rV), in bit 7 - k % 8
// of byte k / 8 of row i.  Every pixel is in the source rectangle, whose
// last biased row is cv_last, with its biased cu at most the last one less
// 16; offsets formed as for a block fit in 32 bits, signed.
struct SteppedBitBand {
  unsigned char* d;  // row 0
  std::ptrdiff_t d_rowbytes;
  int bytes;  // in each row, at least 1
  int U, V, dU, dV, rU, rV;
  const unsigned char* image;
  int rowbytes, origin;
  int cv_last;
};
using SteppedBitBandFn = void (*)(const SteppedBitBand& band);

void SteppedBitBandAvx2(const SteppedBitBand& band);

}  // namespace skewmend::rotate::spans
