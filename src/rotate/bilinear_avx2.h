// AVX2 inner stretches of the fast bilinear kernels, on x86-64 only and
// only when the processor has AVX2 (checked at run time).  Each writes the
// same bytes as the SSE2 code it stands in for.
#pragma once

#include "rotate/bilinear_walk.h"

namespace skewmend::rotate::avx2 {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SKEWMEND_HAVE_AVX2 1

// Whether this processor runs AVX2 code.
bool Available();

// Whether every block offset of the source, rows and columns, fits the
// 32-bit lanes the gathers index with.
bool OffsetsFit(const Geometry& g, const IMAGEDESC& src, int bytes_per_pixel);

// The 8-bit inner stretch of s into its destination row, for blocks whose
// top-left columns are at least X0 + 2 (the gathers read two bytes before).
void BlendInner8(const Geometry& g, const IMAGEDESC& src, unsigned char* row,
                 const RowSegment& s);

#endif

}  // namespace skewmend::rotate::avx2
