// The byte-aligned nearest-neighbour kernels at an exact quarter or
// three-quarter turn (cosQ = 0, sinQ = -32768 or +32768).
//
// Why the bytes are the same: one column adds -sinQ, a whole pixel, to V and
// nothing to U, and one row adds sinQ to U and nothing to V.  So every
// destination column samples one source row and every destination row one
// source column, each stepping by exactly one pixel, and the pixels that pass
// the inside test form a rectangle.  That rectangle is found in closed form
// and drawn as a transposition of the source, tile by tile, each pixel from
// the very source pixel the plain drawer copies into it.  Positions that
// fail the test have a floor outside the biased bounds just as their
// truncation has, since the bounds are at least one.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rotate/fast_paths.h"
#include "rotate/spans.h"

namespace skewmend::rotate {

namespace {

using std::int64_t;

// dst (x, y) takes the source pixel at column column_at_top + column_step *
// (y - y_first), row row_at_left + row_step * (x - x_first).
struct Transposition {
  int x_first, x_last, y_first, y_last;  // the written rectangle
  int row_at_left, row_step;
  int column_at_top, column_step;
  bool empty() const { return x_first > x_last || y_first > y_last; }
};

// The first and last of the positions p = first..last whose value
// at_first + step * (p - first), step = +-1, lies in [low, high].
void ClipAffine(int64_t at_first, int step, int64_t low, int64_t high,
                int* first, int* last) {
  int64_t from = step > 0 ? low - at_first : at_first - high;
  int64_t to = step > 0 ? high - at_first : at_first - low;
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, int64_t{*last} - *first);
  *last = static_cast<int>(*first + to);
  *first = static_cast<int>(*first + from);
  if (from > to) *last = *first - 1;
}

Transposition Plan(const Geometry& g) {
  const Q15Point p = g.SourcePosition(kNearestBias, g.left, g.top);
  const int s = g.sinQ > 0 ? 1 : -1;
  // Floors of the biased positions at the window's first column and row.
  const int64_t cu_top = p.U >> kQ15Shift;
  const int64_t cv_left = p.V >> kQ15Shift;
  Transposition t;
  t.x_first = g.left;
  t.x_last = g.right;
  t.y_first = g.top;
  t.y_last = g.bottom;
  t.row_step = -s;
  t.column_step = s;
  ClipAffine(cv_left, t.row_step, g.Y0 + kNearestBias.y, g.Y1 + kNearestBias.y,
             &t.x_first, &t.x_last);
  ClipAffine(cu_top, t.column_step, g.X0 + kNearestBias.x,
             g.X1 + kNearestBias.x, &t.y_first, &t.y_last);
  if (t.empty()) return t;
  t.row_at_left = static_cast<int>(
      cv_left + int64_t{t.row_step} * (t.x_first - g.left) - kNearestBias.y);
  t.column_at_top = static_cast<int>(
      cu_top + int64_t{t.column_step} * (t.y_first - g.top) - kNearestBias.x);
  return t;
}

constexpr int kTile = 64;

// One tile of destination columns x0.. and rows y0.., at most kTile each,
// pixel by pixel; rows[i] is the source row of column x0 + i.
template <int kBytes>
void CopyTile(const unsigned char* const rows[], int columns, int y0, int y1,
              int first_column, int column_step, const IMAGEDESC& dst, int x0) {
  for (int y = y0; y <= y1; ++y) {
    const std::ptrdiff_t sx = static_cast<std::ptrdiff_t>(first_column) +
                              std::ptrdiff_t{column_step} * (y - y0);
    unsigned char* d = dst.addr +
                       static_cast<std::ptrdiff_t>(y) * dst.rowbytes +
                       static_cast<std::ptrdiff_t>(x0) * kBytes;
    for (int i = 0; i < columns; ++i)
      std::memcpy(d + i * kBytes, rows[i] + sx * kBytes, kBytes);
  }
}

template <int kBytes, bool kSse2>
void DrawTransposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                    const Geometry& g) {
  const Transposition t = Plan(g);
  if (t.empty()) return;
  const unsigned char* rows[kTile];
  for (int x0 = t.x_first; x0 <= t.x_last; x0 += kTile) {
    const int columns = std::min(kTile, t.x_last - x0 + 1);
    for (int i = 0; i < columns; ++i)
      rows[i] = src.addr + (static_cast<std::ptrdiff_t>(t.row_at_left) +
                            std::ptrdiff_t{t.row_step} * (x0 - t.x_first + i)) *
                               src.rowbytes;
    for (int y0 = t.y_first; y0 <= t.y_last; y0 += kTile) {
      const int y1 = std::min(y0 + kTile - 1, t.y_last);
      const int first_column =
          t.column_at_top + t.column_step * (y0 - t.y_first);
      int done = 0;  // columns of the tile drawn by blocks
#if SKEWMEND_HAVE_SSE2
      if (kSse2 && kBytes == 1) {
        // 16 x 16 blocks: block row r reads source column first + step * r,
        // so the block's lanes start at the lower of its first and last.
        const int full_rows = (y1 - y0 + 1) / 16 * 16;
        done = columns / 16 * 16;
        const bool reversed = t.column_step < 0;
        for (int r0 = 0; r0 < full_rows; r0 += 16) {
          const int lane0 =
              first_column + t.column_step * (reversed ? r0 + 15 : r0);
          for (int c0 = 0; c0 < done; c0 += 16) {
            const unsigned char* lines[16];
            for (int c = 0; c < 16; ++c) lines[c] = rows[c0 + c] + lane0;
            spans::Transpose16x16Sse2(
                lines, reversed,
                dst.addr + static_cast<std::ptrdiff_t>(y0 + r0) * dst.rowbytes +
                    x0 + c0,
                dst.rowbytes);
          }
        }
        // The rows below the last whole block, across the whole tile.
        if (full_rows < y1 - y0 + 1)
          CopyTile<1>(rows, columns, y0 + full_rows, y1,
                      first_column + t.column_step * full_rows, t.column_step,
                      dst, x0);
        if (done < columns && full_rows > 0)
          CopyTile<1>(rows + done, columns - done, y0, y0 + full_rows - 1,
                      first_column, t.column_step, dst, x0 + done);
        continue;
      }
#endif
      CopyTile<kBytes>(rows + done, columns - done, y0, y1, first_column,
                       t.column_step, dst, x0 + done);
    }
  }
}

}  // namespace

void DrawNearest24Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g) {
  DrawTransposed<3, false>(src, dst, g);
}
void DrawNearest8Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                            const Geometry& g) {
  DrawTransposed<1, false>(src, dst, g);
}
#if SKEWMEND_HAVE_SSE2
void DrawNearest8TransposedSse2(const IMAGEDESC& src, const IMAGEDESC& dst,
                                const Geometry& g) {
  DrawTransposed<1, true>(src, dst, g);
}
#endif

}  // namespace skewmend::rotate
