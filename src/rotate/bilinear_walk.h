// The traversal shared by the fast bilinear kernels.
//
// The plain kernels find each row's run by testing positions from the window
// ends inward.  Here the run is solved for in closed form: U and V are affine
// in x, so the columns whose block's top-left pixel lies in the source
// rectangle are the solutions of two pairs of linear inequalities.  (The 8-
// and 1-bit kernels truncate biased positions where the 24-bit one floors;
// with the rectangle at non-negative coordinates, as the boundary ensures,
// both pass the same positions.)  The same solving gives the inner stretch of
// the run whose blocks have all four pixels, and any extra neighbours a vector
// load reads, inside the rectangle.
//
// The window is walked in tiles: a band of rows at a time, each band cut into
// chunks of columns.  Near a quarter turn a destination row runs down a
// source column, touching a new source page at every pixel; a tile keeps the
// pages and cache lines in use few.  Any order gives the same bytes, since
// every destination pixel depends only on its own position.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "rotate/bilinear.h"
#include "rotate/geometry.h"

namespace skewmend::rotate {

// A stretch of one destination row, with the unbiased source position (the
// 24-bit kernel's U, V) of its first pixel.
struct RowSegment {
  int y;
  int first, last;              // the run's pixels in this chunk
  int inner_first, inner_last;  // the inner stretch; empty when first > last
  Q15Point start;               // position at `first`
};

// How far inside the source rectangle a kernel's inner stretch stays: its
// blocks' top-left columns run from X0 + lead to X1 - 1 - trail and their
// rows from Y0 to Y1 - 1, so that every byte its loads touch is in the
// rectangle.
struct InnerMargins {
  int lead, trail;
};

namespace walk_detail {

inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {  // b > 0
  std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}
inline std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {  // b > 0
  return -FloorDiv(-a, b);
}

// Narrows [*k_min, *k_max] to the k with lo <= c + k * a <= hi.
inline void Narrow(std::int64_t c, std::int64_t a, std::int64_t lo,
                   std::int64_t hi, std::int64_t* k_min, std::int64_t* k_max) {
  if (a == 0) {
    if (c < lo || c > hi) *k_max = *k_min - 1;
  } else if (a > 0) {
    *k_min = std::max(*k_min, CeilDiv(lo - c, a));
    *k_max = std::min(*k_max, FloorDiv(hi - c, a));
  } else {
    *k_min = std::max(*k_min, CeilDiv(c - hi, -a));
    *k_max = std::min(*k_max, FloorDiv(c - lo, -a));
  }
}

// The columns of row y, between left and right, whose block's top-left pixel
// (U >> 15, V >> 15) lies in columns u_first..u_last and rows v_first..v_last.
inline void SolveRun(const Geometry& g, int y, int u_first, int u_last,
                     int v_first, int v_last, int* first, int* last) {
  const Q15Point p = g.SourcePosition(kBilinearBias, g.left, y);
  std::int64_t k_min = 0, k_max = std::int64_t{g.right} - g.left;
  Narrow(p.U, g.cosQ, std::int64_t{u_first} * kQ15One,
         std::int64_t{u_last} * kQ15One + kQ15FractionMask, &k_min, &k_max);
  Narrow(p.V, -std::int64_t{g.sinQ}, std::int64_t{v_first} * kQ15One,
         std::int64_t{v_last} * kQ15One + kQ15FractionMask, &k_min, &k_max);
  if (k_min > k_max) {
    *first = 1;
    *last = 0;
    return;
  }
  *first = static_cast<int>(g.left + k_min);
  *last = static_cast<int>(g.left + k_max);
}

}  // namespace walk_detail

constexpr int kBandRows = 32;

// The whole run of row y and its inner stretch, as a segment.
inline RowSegment SolveRowSegment(const Geometry& g, InnerMargins margins,
                                  int y) {
  RowSegment s;
  s.y = y;
  walk_detail::SolveRun(g, y, g.X0, g.X1, g.Y0, g.Y1, &s.first, &s.last);
  s.inner_first = 1;
  s.inner_last = 0;
  const int inner_u_first = g.X0 + margins.lead;
  const int inner_u_last = g.X1 - 1 - margins.trail;
  if (s.first <= s.last && inner_u_first <= inner_u_last && g.Y0 < g.Y1)
    walk_detail::SolveRun(g, y, inner_u_first, inner_u_last, g.Y0, g.Y1 - 1,
                          &s.inner_first, &s.inner_last);
  s.start = g.SourcePosition(kBilinearBias, s.first, y);
  return s;
}

// Calls segment(const RowSegment&) for every non-empty piece of every row's
// run, band by band and chunk by chunk.  For 1-bit pixels chunks start at
// multiples of 8 columns and are a multiple of 8 wide, so a destination byte
// never straddles two chunks.
template <class Segment>
void WalkBilinear(const Geometry& g, InnerMargins margins, int bits_per_pixel,
                  Segment&& segment) {
  // A chunk crosses a few source rows and stays narrow enough for its source
  // and destination rows to stay in the first-level cache while the band's
  // rows pass over them: 8 rows and 128 to 256 columns of bytes, 64 rows
  // and up to 2048 columns of bits.
  const bool bits = bits_per_pixel == 1;
  const int align = bits ? 8 : 1;
  const int sin_abs = std::abs(g.sinQ);
  int chunk = g.right - g.left + 1;
  if (sin_abs > 0)
    chunk = static_cast<int>(std::min<std::int64_t>(
        chunk, std::int64_t{bits ? 64 : 8} * kQ15One / sin_abs));
  chunk = std::min(std::max(chunk, 128), bits ? 2048 : 256);
  chunk = (chunk + align - 1) / align * align;

  const int inner_u_first = g.X0 + margins.lead;
  const int inner_u_last = g.X1 - 1 - margins.trail;
  int first[kBandRows], last[kBandRows];
  int inner_first[kBandRows], inner_last[kBandRows];
  for (int band = g.top; band <= g.bottom; band += kBandRows) {
    const int rows = std::min(kBandRows, g.bottom - band + 1);
    int band_first = g.right + 1, band_last = g.left - 1;
    for (int r = 0; r < rows; ++r) {
      walk_detail::SolveRun(g, band + r, g.X0, g.X1, g.Y0, g.Y1, &first[r],
                            &last[r]);
      if (first[r] > last[r]) continue;
      band_first = std::min(band_first, first[r]);
      band_last = std::max(band_last, last[r]);
      if (inner_u_first <= inner_u_last && g.Y0 < g.Y1) {
        walk_detail::SolveRun(g, band + r, inner_u_first, inner_u_last, g.Y0,
                              g.Y1 - 1, &inner_first[r], &inner_last[r]);
      } else {
        inner_first[r] = 1;
        inner_last[r] = 0;
      }
    }
    if (band_first > band_last) continue;
    for (int cx = band_first / align * align; cx <= band_last; cx += chunk) {
      const int cx_last = cx + chunk - 1;
      for (int r = 0; r < rows; ++r) {
        RowSegment s;
        s.y = band + r;
        s.first = std::max(first[r], cx);
        s.last = std::min(last[r], cx_last);
        if (s.first > s.last) continue;
        s.inner_first = std::max(inner_first[r], s.first);
        s.inner_last = std::min(inner_last[r], s.last);
        s.start = g.SourcePosition(kBilinearBias, s.first, s.y);
        segment(s);
      }
    }
  }
}

// The distance in the source from a block to the block of the pixel one
// band of rows further down the destination, for prefetching: what the next
// band will read, roughly, while this one computes.  bits_per_pixel is 1, 8
// or 24.
inline std::ptrdiff_t BandAhead(const Geometry& g, std::ptrdiff_t rowbytes,
                                int bits_per_pixel) {
  const std::ptrdiff_t columns = (kBandRows * g.sinQ) >> kQ15Shift;
  const std::ptrdiff_t rows = (kBandRows * g.cosQ) >> kQ15Shift;
  return rows * rowbytes + columns * bits_per_pixel / 8;
}

// Within about seven degrees of no turn or a half turn (cosine beyond 7/8,
// sine under 1/8 either way): the blocks of eight consecutive pixels mostly
// lie side by side in one or two source rows.
inline bool NearRowAxis(const Geometry& g) {
  return (g.cosQ > kQ15One - kQ15One / 8 || g.cosQ < kQ15One / 8 - kQ15One) &&
         g.sinQ < kQ15One / 8 && g.sinQ > -kQ15One / 8;
}

// Within about seven degrees of a quarter or three-quarter turn: the blocks
// of eight consecutive pixels mostly lie one below the other in a column.
inline bool NearColumnAxis(const Geometry& g) {
  return g.cosQ < kQ15One / 8 && g.cosQ > -kQ15One / 8;
}

// Where a walk down (or up) a source column from position p starts: the row
// of p's block walking down, the row below it walking up, so that pixel i's
// block has rows i and i + 1 of the walk either way.  The caller adds the
// column's byte.
inline const unsigned char* ColumnTop(const unsigned char* src,
                                      std::ptrdiff_t rowbytes, Q15Point p,
                                      bool down) {
  return src +
         (static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) + (down ? 0 : 1)) *
             rowbytes;
}

// The position of column x of a segment.
inline Q15Point PositionAt(const Geometry& g, const RowSegment& s, int x) {
  return g.SourcePosition(kBilinearBias, x, s.y);
}

// Pixels x_first..x_last of a segment by the plain rule, for the pixels at
// the run's ends whose blocks reach the last column or row or whose
// neighbours a vector load would read from outside the rectangle.
template <int kBytes>
inline void BlendPlainPixels(const Geometry& g, const IMAGEDESC& src,
                             unsigned char* dst_row, const RowSegment& s,
                             int x_first, int x_last) {
  if (x_first > x_last) return;
  const std::ptrdiff_t rowbytes = src.rowbytes;
  const Q15Point step = g.ColumnStep();
  Q15Point p = PositionAt(g, s, x_first);
  unsigned char* d = dst_row + static_cast<std::ptrdiff_t>(x_first) * kBytes;
  for (int x = x_first; x <= x_last; ++x, d += kBytes, p += step) {
    const int sx = p.U >> kQ15Shift;
    const int sy = p.V >> kQ15Shift;
    const BilinearSample sample(p.U & kQ15FractionMask, p.V & kQ15FractionMask,
                                sx == g.X1, sy == g.Y1);
    sample.Blend<kBytes>(src.addr + static_cast<std::ptrdiff_t>(sy) * rowbytes +
                             static_cast<std::ptrdiff_t>(sx) * kBytes,
                         rowbytes, d);
  }
}

}  // namespace skewmend::rotate
