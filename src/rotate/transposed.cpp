// The nearest-neighbour kernels at an exact quarter or three-quarter turn
// (cosQ = 0, sinQ = -32768 or +32768).
//
// Why the bytes are the same: one column adds -sinQ, a whole pixel, to V and
// nothing to U, and one row adds sinQ to U and nothing to V.  So every
// destination column samples one source row and every destination row one
// source column, each stepping by exactly one pixel, and the pixels that pass
// the inside test form a rectangle.  That rectangle is found in closed form
// and drawn as a transposition of the source, block by block, each pixel
// from the very source pixel the plain drawer copies into it: 16 x 16 bytes
// through SSE2 unpacks, eight 24-bit pixels of eight source rows as three
// 8-byte words (six 4-byte ones on a 32-bit build), 8 x 8 bits by a bit-matrix
// transposition, the rest pixel by pixel.  Positions that fail the test have a
// floor outside the biased bounds just as their truncation has, since the
// bounds are at least one.  Bytes of 1-bit rows that the rectangle only partly
// covers are stored as the plain drawer stores them, keeping the bits outside
// it.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "rotate/bit_run.h"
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

Transposition Plan(const Geometry& g, Bias bias) {
  const Q15Point p = g.SourcePosition(bias, g.left, g.top);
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
  ClipAffine(cv_left, t.row_step, g.Y0 + bias.y, g.Y1 + bias.y, &t.x_first,
             &t.x_last);
  ClipAffine(cu_top, t.column_step, g.X0 + bias.x, g.X1 + bias.x, &t.y_first,
             &t.y_last);
  if (t.empty()) return t;
  t.row_at_left = static_cast<int>(
      cv_left + int64_t{t.row_step} * (t.x_first - g.left) - bias.y);
  t.column_at_top = static_cast<int>(
      cu_top + int64_t{t.column_step} * (t.y_first - g.top) - bias.x);
  return t;
}

constexpr int kTile = 64;

// One tile of destination columns x0.. and rows y0.., at most kTile each,
// pixel by pixel; rows[i] is the source row of column x0 + i.
template <int kBytes>
void CopyTile(const unsigned char* const rows[], int columns, int y0, int y1,
              int first_column, int column_step, const IMAGEDESC& dst, int x0) {
  for (int y = y0; y <= y1; ++y) {
    const int column = first_column + column_step * (y - y0);
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(column) * kBytes;
    unsigned char* d = dst.addr +
                       static_cast<std::ptrdiff_t>(y) * dst.rowbytes +
                       static_cast<std::ptrdiff_t>(x0) * kBytes;
    for (int i = 0; i < columns; ++i)
      std::memcpy(d + i * kBytes, rows[i] + offset, kBytes);
  }
}

// 24-bit pixels: a tile is drawn eight source rows at a time, each group
// walked down the tile's destination rows, where its eight pixels are 24
// consecutive bytes written as three 8-byte words (six 4-byte
// words on a 32-bit build).  A pixel is read as four
// bytes and masked, except in the source's last column, where the fourth
// byte may lie past the rectangle.  Columns left over at the rectangle's
// right end go one pixel at a time.

// A 32-bit build keeps a pixel in a 4-byte word and writes 4-byte words: an
// 8-byte word there is two registers, and every shift across it a pair.
#if UINTPTR_MAX <= 0xFFFFFFFFu
using PixelWord = std::uint32_t;
#else
using PixelWord = std::uint64_t;
#endif

inline PixelWord Pixel24(const unsigned char* s) {
  std::uint32_t v;
  std::memcpy(&v, s, 4);
  return v & 0xFFFFFFu;
}
inline PixelWord Pixel24InLastColumn(const unsigned char* s) {
  return s[0] | unsigned{s[1]} << 8 | unsigned{s[2]} << 16;
}

inline void StoreWord(unsigned char* d, PixelWord v) {
  std::memcpy(d, &v, sizeof v);
}

// Destination rows of eight pixels from eight source rows, each stepping by
// s_step bytes.
template <PixelWord (*kRead)(const unsigned char*)>
inline void CopyEightDown(const unsigned char* const rows[8],
                          std::ptrdiff_t s_step, unsigned char* d,
                          std::ptrdiff_t d_step, int n) {
  const unsigned char* s[8];
  for (int i = 0; i < 8; ++i) s[i] = rows[i];
  for (; n > 0; --n, d += d_step) {
#if UINTPTR_MAX <= 0xFFFFFFFFu
    // Four pixels at a time, twelve bytes as three words, so that few
    // values stay live in the few registers.
    for (int half = 0; half < 8; half += 4) {
      unsigned char* q = d + 3 * half;
      PixelWord p[4];
      for (int i = 0; i < 4; ++i) {
        p[i] = kRead(s[half + i]);
        s[half + i] += s_step;
      }
      StoreWord(q, p[0] | p[1] << 24);
      StoreWord(q + 4, p[1] >> 8 | p[2] << 16);
      StoreWord(q + 8, p[2] >> 16 | p[3] << 8);
    }
#else
    PixelWord p[8];
    for (int i = 0; i < 8; ++i) {
      p[i] = kRead(s[i]);
      s[i] += s_step;
    }
    StoreWord(d, p[0] | p[1] << 24 | p[2] << 48);
    StoreWord(d + 8, p[2] >> 16 | p[3] << 8 | p[4] << 32 | p[5] << 56);
    StoreWord(d + 16, p[5] >> 8 | p[6] << 16 | p[7] << 40);
#endif
  }
}

// Down one destination column, one pixel at a time.
inline void CopyOneDown(const unsigned char* s, std::ptrdiff_t s_step,
                        unsigned char* d, std::ptrdiff_t d_step, int n) {
  for (; n > 0; --n, s += s_step, d += d_step) std::memcpy(d, s, 3);
}

// Measured on A4 pages: tall tiles keep each source row's reads long enough
// for the prefetchers, narrow ones keep the tile's lines in the L2 cache.
constexpr int kTile24Width = 32, kTile24Height = 1024;

class Transposed24 {
 public:
  Transposed24(const IMAGEDESC& src, const IMAGEDESC& dst, const Geometry& g,
               const Transposition& t)
      : src_(src), dst_(dst), t_(t) {
    // The one destination row, if any, that reads the source's last column.
    edge_row_ = t.column_step > 0 ? t.y_first + (g.X1 - t.column_at_top)
                                  : t.y_first + (t.column_at_top - g.X1);
  }

  void Tile(int x0, int x1, int y0, int y1) const {
    const std::ptrdiff_t s_step = 3 * std::ptrdiff_t{t_.column_step};
    const std::ptrdiff_t d_step = dst_.rowbytes;
    // Rows y0 .. split - 1 and split + 1 .. y1 read whole words.
    const bool edge = edge_row_ >= y0 && edge_row_ <= y1;
    const int split = edge ? edge_row_ : y1 + 1;
    const int above = split - y0, below = edge ? y1 - split : 0;
    int x = x0;
    for (; x + 7 <= x1; x += 8) {
      const unsigned char* rows[8];
      for (int i = 0; i < 8; ++i) rows[i] = SourceAt(x + i, y0);
      unsigned char* d = DestinationAt(x, y0);
      CopyEightDown<Pixel24>(rows, s_step, d, d_step, above);
      if (!edge) continue;
      for (int i = 0; i < 8; ++i) rows[i] += above * s_step;
      CopyEightDown<Pixel24InLastColumn>(rows, s_step, d + above * d_step,
                                         d_step, 1);
      for (int i = 0; i < 8; ++i) rows[i] += s_step;
      CopyEightDown<Pixel24>(rows, s_step, d + (above + 1) * d_step, d_step,
                             below);
    }
    for (; x <= x1; ++x)
      CopyOneDown(SourceAt(x, y0), s_step, DestinationAt(x, y0), d_step,
                  y1 - y0 + 1);
  }

 private:
  const unsigned char* SourceAt(int x, int y) const {
    return src_.addr +
           (static_cast<std::ptrdiff_t>(t_.row_at_left) +
            std::ptrdiff_t{t_.row_step} * (x - t_.x_first)) *
               src_.rowbytes +
           (static_cast<std::ptrdiff_t>(t_.column_at_top) +
            std::ptrdiff_t{t_.column_step} * (y - t_.y_first)) *
               3;
  }
  unsigned char* DestinationAt(int x, int y) const {
    return dst_.addr + static_cast<std::ptrdiff_t>(y) * dst_.rowbytes +
           static_cast<std::ptrdiff_t>(x) * 3;
  }

  const IMAGEDESC& src_;
  const IMAGEDESC& dst_;
  const Transposition& t_;
  int edge_row_;
};

void DrawTransposed24(const IMAGEDESC& src, const IMAGEDESC& dst,
                      const Geometry& g) {
  const Transposition t = Plan(g, kNearestBias);
  if (t.empty()) return;
  const Transposed24 draw(src, dst, g, t);
  for (int y0 = t.y_first; y0 <= t.y_last; y0 += kTile24Height)
    for (int x0 = t.x_first; x0 <= t.x_last; x0 += kTile24Width)
      draw.Tile(x0, std::min(x0 + kTile24Width - 1, t.x_last), y0,
                std::min(y0 + kTile24Height - 1, t.y_last));
}

template <int kBytes, bool kSse2>
void DrawTransposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                    const Geometry& g) {
  const Transposition t = Plan(g, kNearestBias);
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

// Source columns c .. c + 7 of a 1-bit row as one byte, column c in bit 7;
// the second byte is read only when the bits straddle it.
inline unsigned BitWindow(const unsigned char* row, int c) {
  const unsigned char* s = row + (c >> 3);
  const int shift = c & 7;
  unsigned window = static_cast<unsigned>(s[0]) << 8;
  if (shift != 0) window |= s[1];
  return (window << shift) >> 8 & 0xFFu;
}

// The 1-bit kernel: whole destination bytes of eight rows at once by an 8 x 8
// bit transposition of eight source-row windows; the bytes at the ends of
// the rectangle's rows, which keep the bits outside it, and the rows below
// the last group of eight, pixel by pixel with the plain byte store.
void DrawBitsTransposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g) {
  const Transposition t = Plan(g, kBitBias);
  if (t.empty()) return;
  auto source_row = [&](int x) {
    return src.addr + (static_cast<std::ptrdiff_t>(t.row_at_left) +
                       std::ptrdiff_t{t.row_step} * (x - t.x_first)) *
                          src.rowbytes;
  };
  auto column = [&](int y) {
    return t.column_at_top + t.column_step * (y - t.y_first);
  };
  auto store_pixels = [&](int y, int x_first, int x_last) {
    const int c = column(y);
    int x = x_first;
    StoreBitRun(dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes,
                x_first, x_last, [&] {
                  const unsigned byte = source_row(x++)[c >> 3];
                  return (byte << (c & 7)) >> 7 & 1u;
                });
  };

  // Whole destination bytes x_whole .. x_end - 1, rows in groups of eight.
  const int x_whole = (t.x_first + 7) & ~7;
  const int x_end = (t.x_last + 1) & ~7;
  const int groups = (t.y_last - t.y_first + 1) / 8;
  const bool reversed = t.column_step < 0;
  for (int x0 = x_whole; x0 < x_end; x0 += 8) {
    const unsigned char* rows[8];
    for (int i = 0; i < 8; ++i) rows[i] = source_row(x0 + i);
    unsigned char* d = dst.addr + (x0 >> 3);
    for (int k = 0; k < groups; ++k) {
      const int y0 = t.y_first + 8 * k;
      // The eight rows' columns, lowest first.
      const int c = reversed ? column(y0 + 7) : column(y0);
      unsigned lines[8], columns[8];
      for (int i = 0; i < 8; ++i) lines[i] = BitWindow(rows[i], c);
      TransposeBits8x8(lines, columns);
      // columns[j] holds source column c + j of the eight rows.
      for (int j = 0; j < 8; ++j)
        d[static_cast<std::ptrdiff_t>(y0 + j) * dst.rowbytes] =
            static_cast<unsigned char>(columns[reversed ? 7 - j : j]);
    }
  }
  for (int y = t.y_first; y <= t.y_last; ++y) {
    if (x_whole >= x_end || y >= t.y_first + 8 * groups) {
      store_pixels(y, t.x_first, t.x_last);
      continue;
    }
    if (t.x_first < x_whole) store_pixels(y, t.x_first, x_whole - 1);
    if (x_end <= t.x_last) store_pixels(y, x_end, t.x_last);
  }
}

}  // namespace

void DrawNearest1Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                            const Geometry& g) {
  DrawBitsTransposed(src, dst, g);
}

void DrawNearest24Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g) {
  DrawTransposed24(src, dst, g);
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
