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
// Where stretches are longer than a vector's pixels (a few degrees from no
// turn), the run goes by vectors instead: a vector's whole pixels a step,
// their bytes (and the first bytes of the pixel after, rewritten by the next
// step) from one source row, or where the row changes inside the vector
// from two, blended at the byte where the change falls.  Both rows are rows
// of the run at the same columns, so the reads stay inside the source
// rectangle; a step whose pixels do not all rise by one column, and the
// run's last pixels, go by stretches as above.
//
// Only templates over the including file's own copy policy live here, so
// each instruction set gets its own instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rotate/spans.h"
#include "rotate/stretch.h"

namespace skewmend::rotate::spans {

// Asks for the source line `ahead` bytes from p (either way), in a row the
// walk has just entered.  A row is read a piece per destination row while a
// hundred others are, too many streams for the processor to follow; the
// lines the next destination rows read from it are asked for early.  A prefetch
// reads nothing and cannot fault, wherever the address falls; it is formed as
// an integer.
inline void PrefetchAhead(const unsigned char* p, std::ptrdiff_t ahead) {
  __builtin_prefetch(
      reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p) +
                                    static_cast<std::uintptr_t>(ahead)));
}

// A copy policy without vector steps.
struct NoBlocks {
  static constexpr int kWidth = 0;
  static void Move(unsigned char*, const unsigned char*) {}
  static void Blend(unsigned char*, const unsigned char*, const unsigned char*,
                    int) {}
};

// Bytes 0 .. 31 zero, 32 .. 63 set: at kBlendMask + 32 - k, a vector's mask
// of its bytes k and on.
alignas(64) constexpr unsigned char kBlendMask[64] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Vector steps along a run from the pixel at (U, V), whose source row is
// `row`, over at most `left` pixels: Block::kWidth bytes written a step and
// as many whole pixels passed.  Positions are byte offsets from d, and the
// source of the bytes at d + i is d + i + delta until the next row change,
// where delta moves by a row.  A step with a column repeat among its pixels
// ends the steps.  Returns the pixels passed and leaves `row` at the source
// row of the first one not passed.
template <int kPixelBytes, class Block>
inline int VectorSteps(const Stretches& stretches, unsigned char* d,
                       const unsigned char*& row, int U, int V, int dV,
                       int left, std::ptrdiff_t row_move,
                       std::ptrdiff_t ahead) {
  constexpr int kWidth = Block::kWidth;
  constexpr int kStepBytes = kWidth / kPixelBytes * kPixelBytes;
  const int end = left * kPixelBytes;
  // The first pixels in a new row and repeating a column, as offsets; any
  // offset past `end` stands for none in the run.
  int change_at = end + 1, repeat_at = end + 1;
  const int rising = stretches.Rising(U);
  if (rising < left) repeat_at = rising * kPixelBytes;
  // Stretches after a change: with |dV| = 32768 / length, whole and
  // remainder, one of `length` + 1 pixels when the distance g of the first
  // one's V from the row edge it crossed is below the remainder, else one of
  // `length`, and the next one's distance follows from g alone.  (This is
  // SameRow of that V, without the multiplication on the loop's path.)
  const int abs_dV = dV < 0 ? -dV : dV;
  int length = 0, remainder = 0, g = 0;
  const int same_row = stretches.SameRow(V);
  if (abs_dV > 0 && same_row < left) {
    change_at = same_row * kPixelBytes;
    const int crossed = (V + same_row * dV) & 32767;
    g = dV > 0 ? crossed : 32767 - crossed;
    length = 32768 / abs_dV;
    remainder = 32768 - length * abs_dV;
  }
  std::ptrdiff_t delta =
      row + static_cast<std::ptrdiff_t>((U >> 15) - 1) * kPixelBytes - d;
  int at = 0;
  // A step without a change in its whole pixels is one move (a change in
  // the bytes beyond them is the next step's); past the run's end the
  // change offset only grows.
  for (; at + kWidth <= end && repeat_at >= at + kWidth; at += kStepBytes) {
    unsigned char* p = d + at;
    const unsigned char* s = p + delta;
    if (change_at >= at + kStepBytes) {
      Block::Move(p, s);
      continue;
    }
    Block::Blend(p, s, s + row_move, change_at - at);
    PrefetchAhead(s + row_move, ahead);
    delta += row_move;
    row += row_move;
    const bool longer = g < remainder;
    change_at += (length + (longer ? 1 : 0)) * kPixelBytes;
    g += (longer ? abs_dV : 0) - remainder;
  }
  // A change may fall on the first pixel not passed, in the bytes the last
  // step wrote beyond its pixels.
  if (change_at == at) row += row_move;
  return at / kPixelBytes;
}

// Where a walk along a run stands, and what stays the same along it.
struct WalkState {
  unsigned char* d;
  const unsigned char* row;  // the source row of the pixel at d
  int left, U, V;
};
struct WalkSteps {
  int dU, dV, last_cu;
  std::ptrdiff_t row_move;
  std::ptrdiff_t ahead;  // of PrefetchAhead
};

// Stretches from the state given until the run ends (true) or, when
// kBounded, at least `budget` pixels have passed (false).
template <int kPixelBytes, class Wide, bool kBounded>
inline bool StretchSteps(const Stretches& stretches, const WalkSteps& c,
                         WalkState& w, int budget) {
  int row_left = stretches.SameRow(w.V);
  int rising_left = stretches.Rising(w.U);
  for (;;) {
    int n = w.left < row_left ? w.left : row_left;
    if (rising_left < n) n = rising_left;
    const int cu = w.U >> 15;
    Wide::Copy(w.d, w.row + static_cast<std::ptrdiff_t>(cu - 1) * kPixelBytes,
               n * kPixelBytes, w.left * kPixelBytes,
               (c.last_cu - cu + 1) * kPixelBytes);
    w.left -= n;
    if (w.left == 0) return true;
    w.d += n * kPixelBytes;
    w.U += n * c.dU;
    w.V += n * c.dV;
    row_left -= n;
    rising_left -= n;
    if (row_left == 0) {
      w.row += c.row_move;
      row_left = stretches.SameRow(w.V);
      PrefetchAhead(
          w.row + static_cast<std::ptrdiff_t>((w.U >> 15) - 1) * kPixelBytes,
          c.ahead);
    }
    if (rising_left == 0) rising_left = stretches.Rising(w.U);
    if (kBounded && (budget -= n) <= 0) return false;
  }
}

// Copy policy: Wide::Copy(d, s, n, d_room, s_room) copies n bytes and may
// touch up to d_room bytes at d and s_room bytes at s.  Block policy:
// Block::kWidth bytes a vector (0 for none, at most 32), Block::Move(d, s)
// copies one, Block::Blend(d, a, b, k) writes bytes 0 .. k - 1 of a and
// k .. kWidth - 1 of b.
template <int kPixelBytes, class Wide, class Block = NoBlocks>
inline void WalkForwardRun(const ForwardRun& run) {
  const Stretches stretches(run.stretches);
  // Copies: the stores through d could alias the run's fields.
  const int abs_dV = run.dV < 0 ? -run.dV : run.dV;
  // A source row is read a piece per destination row, each piece a stretch
  // further on against the direction the rows move along a run: to the
  // left when the row rises along it.  Distances measured on A4 pages.
  const std::ptrdiff_t distance =
      kPixelBytes == 3 && abs_dV <= 4096 ? 512 : 256;
  const std::ptrdiff_t ahead = run.dV > 0 ? -distance : distance;
  const WalkSteps c{run.dU, run.dV, run.last_cu,
                    run.dV > 0 ? run.rowbytes : -run.rowbytes, ahead};
  WalkState w{run.d, run.row, run.count, run.U, run.V};
  // Vector steps where a stretch after a row change, at least
  // floor(32768 / |dV|) pixels, outlasts the pixels a vector touches (then
  // a step sees one row change at most) and is short enough that the
  // stretches' bookkeeping outweighs the steps' (beyond about 256 pixels at
  // 8 bits and 80 at 24, measured, whole stretches are faster).
  constexpr int kTouched = (Block::kWidth + kPixelBytes - 1) / kPixelBytes;
  constexpr int kLongest = kPixelBytes == 1 ? 256 : 80;
  const bool blocks = Block::kWidth > 0 && abs_dV * (kTouched + 1) <= 32768 &&
                      abs_dV * kLongest >= 32768;
  if (!blocks) {
    StretchSteps<kPixelBytes, Wide, false>(stretches, c, w, 0);
    return;
  }
  for (;;) {
    const int done = VectorSteps<kPixelBytes, Block>(
        stretches, w.d, w.row, w.U, w.V, c.dV, w.left, c.row_move, c.ahead);
    w.left -= done;
    if (w.left == 0) return;
    w.d += done * kPixelBytes;
    w.U += done * c.dU;
    w.V += done * c.dV;
    // Past the step that ended the vector steps, or to the run's end.
    if (StretchSteps<kPixelBytes, Wide, true>(stretches, c, w, kTouched))
      return;
  }
}

// Up to 15 bytes exactly, for the copies shorter than a 16-byte vector: two
// overlapping moves of the largest size that fits.  A template over the
// calling file's policy, so that each instruction set keeps its own
// instance.
template <class Vector>
inline void MoveUpTo15(unsigned char* d, const unsigned char* s, int n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else {
    for (int i = 0; i < n; ++i) d[i] = s[i];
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
