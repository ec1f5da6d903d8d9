// The inner loops of the fast paths, one set per processor level.  Each
// takes a run or a block already found by the shared traversal code and
// nothing else: this header holds plain declarations only, so the files that
// implement them may be compiled for a wider instruction set without any
// inline function of the shared headers being compiled with it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skewmend::rotate::spans {

// The reciprocals that give the stretch lengths of a step (stretch.h),
// computed once per drawing: a division per run would cost more than the
// stretches it finds when runs are short.
struct StretchConstants {
  int column_lag;  // 32768 - dU
  int dV;
  std::uint64_t inv_lag, inv_dv;  // ceil(2^32 / lag), ceil(2^32 / |dV|)
};

// A run of a nearest-neighbour kernel walked forward through the source
// (cosQ > 0: the column never decreases from one pixel to the next).  U and
// V are the biased positions of the first pixel, both positive along the
// whole run; row is the source row of that pixel.
struct ForwardRun {
  unsigned char* d;            // first destination pixel of the run
  int count;                   // pixels, at least 1
  int U, V;                    // position of the first pixel
  int dU, dV;                  // one pixel further: 0 < dU <= 32768
  const unsigned char* row;    // source row cv - 1 of the first pixel
  std::ptrdiff_t rowbytes;     // source rows apart, negative bottom-up
  int last_cu;                 // the biased last column of the rectangle
  StretchConstants stretches;  // of dU and dV
};
using ForwardRunFn = void (*)(const ForwardRun& run);

void NearestForward8Portable(const ForwardRun& run);
void NearestForward24Portable(const ForwardRun& run);
void NearestForward8Sse2(const ForwardRun& run);
void NearestForward24Sse2(const ForwardRun& run);
void NearestForward8Avx2(const ForwardRun& run);
void NearestForward24Avx2(const ForwardRun& run);

// Sixteen rows of sixteen bytes (lane r of line c at lines[c] + r) written as
// sixteen destination rows: byte c of destination row r is lane r of line c,
// or lane 15 - r when `reversed`.  d is destination row 0.
void Transpose16x16Sse2(const unsigned char* const lines[16], bool reversed,
                        unsigned char* d, std::ptrdiff_t d_rowbytes);

}  // namespace skewmend::rotate::spans
