// The forward run of the byte-aligned nearest-neighbour kernels as a chain
// of plain copies, shared by the portable, SSE2 and AVX2 files.
//
// Cases: a run whose column never decreases (cosQ > 0), which holds within
// 90 degrees of no turn.  Why the bytes are the same: with 0 < dU <= 32768
// the column rises by one or stays from pixel to pixel, and the row moves by
// at most one.  Where both the row stays and the column rises by one the
// pixels are consecutive source bytes, so a stretch of them is one copy of
// the very bytes the per-pixel loop would move.  The end of a stretch is
// found in closed form from the fractions of U and V (stretch.h).
// Copies may write past a stretch into the rest of the run, which later
// stretches overwrite, and read past it only within the source rectangle.
//
// Only templates over the including file's own copy policy live here, so
// each instruction set gets its own instances.
#pragma once

#include <cstddef>

#include "rotate/spans.h"
#include "rotate/stretch.h"

namespace skewmend::rotate::spans {

// Copy policy: Wide::kBytes, Wide::Copy(d, s, n, d_room, s_room) copies n
// bytes and may touch up to d_room bytes at d and s_room bytes at s.
template <int kPixelBytes, class Wide>
inline void WalkForwardRun(const ForwardRun& run) {
  const Stretches stretches(run.stretches);
  const std::ptrdiff_t row_move = run.dV > 0 ? run.rowbytes : -run.rowbytes;
  unsigned char* d = run.d;
  const unsigned char* row = run.row;
  int left = run.count;
  int U = run.U, V = run.V;
  int row_left = stretches.SameRow(V);
  int rising_left = stretches.Rising(U);
  for (;;) {
    int n = left < row_left ? left : row_left;
    if (rising_left < n) n = rising_left;
    const int cu = U >> 15;
    Wide::Copy(d, row + static_cast<std::ptrdiff_t>(cu - 1) * kPixelBytes,
               n * kPixelBytes, left * kPixelBytes,
               (run.last_cu - cu + 1) * kPixelBytes);
    left -= n;
    if (left == 0) return;
    d += n * kPixelBytes;
    U += n * run.dU;
    V += n * run.dV;
    row_left -= n;
    rising_left -= n;
    if (row_left == 0) {
      row += row_move;
      row_left = stretches.SameRow(V);
    }
    if (rising_left == 0) rising_left = stretches.Rising(U);
  }
}

// The copy of n bytes with vectors of kWidth bytes, the tail overlapping
// the body or, where both rooms allow, running past n.
template <class Vector>
inline void CopyOverlapping(unsigned char* d, const unsigned char* s, int n,
                            int d_room, int s_room) {
  constexpr int kWidth = Vector::kBytes;
  if (n > kWidth) {
    int k = 0;
    for (; k + kWidth < n; k += kWidth) Vector::Move(d + k, s + k);
    Vector::Move(d + n - kWidth, s + n - kWidth);
  } else if (d_room >= kWidth && s_room >= kWidth) {
    Vector::Move(d, s);
  } else {
    Vector::MoveShort(d, s, n);
  }
}

}  // namespace skewmend::rotate::spans
