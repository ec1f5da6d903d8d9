// The byte-aligned nearest-neighbour kernels (24 and 8 bits) 15 degrees or
// more from no turn and from a half turn and more than 20 from a quarter
// turn (fast_paths.h).
//
// There the source row or column changes on most pixels, so a run holds no
// stretches worth finding and the plain drawer's per-pixel test of whether
// the row moved is a branch the processor mostly guesses wrong.  Here each
// pixel's source address is formed outright, row times pitch plus column,
// with no branch, and the window is drawn in tiles so that a tile's source
// rows stay cached (tiles.h says why the order does not matter).  Why the bytes
// are the same: each run is the plain drawer's run (run_ends.h), its positions
// stepped by the same additions, and every pixel copies the very source pixel
// the plain drawer copies; positions in a run are positive, so the shifts are
// the truncating divisions.  24-bit pixels move as four bytes where the fourth
// is written over by the next pixel of the run and read from the next source
// column inside the rectangle, three elsewhere.
#include <cstdint>
#include <cstring>

#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"
#include "rotate/tiles.h"

namespace skewmend::rotate {

namespace {

// Bands of kBandRows destination rows, each band's runs found once and then
// drawn kTileColumns columns at a time, so that a tile's source pixels, a
// square of about 90 x 90 at 45 degrees, stay in the first-level cache.
constexpr int kBandRows = 64, kTileColumns = 64;

// Within 15 degrees of a half turn rows run backward through the source in
// long stretches, where the plain drawers' test of the row is well guessed
// and measured faster.
inline bool NearHalfTurn(int deg) { return deg > 165 && deg < 195; }

// Copies pixels [first, last] of a run, the pixel at x_first having the
// position p, into row d.  kWide moves four bytes a pixel.
template <int kBytes, bool kWide>
inline void CopyDirect(unsigned char* d, const unsigned char* src,
                       std::ptrdiff_t origin, std::ptrdiff_t rowbytes,
                       Q15Point p, Q15Point step, int x_first, int first,
                       int last) {
  // Unsigned: positions in a run are positive, and the shifts then need no
  // sign extension.
  unsigned U = static_cast<unsigned>(p.U + (first - x_first) * step.U);
  unsigned V = static_cast<unsigned>(p.V + (first - x_first) * step.V);
  const unsigned dU = static_cast<unsigned>(step.U);
  const unsigned dV = static_cast<unsigned>(step.V);
  d += static_cast<std::ptrdiff_t>(first) * kBytes;
  for (int x = first; x <= last; ++x) {
    const unsigned char* s =
        src + (origin + static_cast<std::ptrdiff_t>(V >> kQ15Shift) * rowbytes +
               static_cast<std::ptrdiff_t>(U >> kQ15Shift) * kBytes);
    if (kBytes == 1) {
      *d = *s;
    } else if (kWide) {
      std::uint32_t pixel;
      std::memcpy(&pixel, s, 4);
      std::memcpy(d, &pixel, 4);
    } else {
      std::memcpy(d, s, 3);
    }
    d += kBytes;
    U += dU;
    V += dV;
  }
}

// A run of one destination row; at 24 bits the pixels wide_first ..
// wide_last may move as four bytes (not the run's last pixel, whose fourth
// byte is not the run's, nor those reading the source's last column, which
// form one end of the run since the column moves one way along it).
struct AnyRun {
  unsigned char* row;
  int x_first, x_last, wide_first, wide_last;
  Q15Point p;
};

template <int kBytes>
void DrawAnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                  const Geometry& g) {
  const Q15Point step = g.ColumnStep();
  // Byte offsets from src.addr: pixel (cu - 1, cv - 1) of a biased position.
  const std::ptrdiff_t origin =
      -static_cast<std::ptrdiff_t>(src.rowbytes) * kNearestBias.y -
      kNearestBias.x * kBytes;
  const int last_cu = g.X1 + kNearestBias.x;
  const SourceBounds inside(g, kNearestBias);
  AnyRun runs[kBandRows];
  Geometry band = g;
  for (band.top = g.top; band.top <= g.bottom; band.top += kBandRows) {
    band.bottom =
        g.bottom - band.top < kBandRows ? g.bottom : band.top + kBandRows - 1;
    int count = 0, left = g.right, right = g.left;
    ForEachRunFound(
        RowSweep(band, kNearestBias), inside,
        [&](int y, int x_first, int x_last, Q15Point p) {
          AnyRun& r = runs[count++];
          r.row = dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
          r.x_first = x_first;
          r.x_last = x_last;
          r.p = p;
          r.wide_first = x_first;
          r.wide_last = x_last - 1;
          auto cu = [&](int x) {
            return (p.U + (x - x_first) * step.U) >> kQ15Shift;
          };
          while (r.wide_last >= r.wide_first && cu(r.wide_last) == last_cu)
            --r.wide_last;
          while (r.wide_first <= r.wide_last && cu(r.wide_first) == last_cu)
            ++r.wide_first;
          if (x_first < left) left = x_first;
          if (x_last > right) right = x_last;
        });
    for (int x0 = left; x0 <= right; x0 += kTileColumns) {
      const int x1 = right - x0 < kTileColumns ? right : x0 + kTileColumns - 1;
      for (int i = 0; i < count; ++i) {
        const AnyRun& r = runs[i];
        const int a = r.x_first > x0 ? r.x_first : x0;
        const int b = r.x_last < x1 ? r.x_last : x1;
        if (a > b) continue;
        if (kBytes == 1) {
          CopyDirect<1, false>(r.row, src.addr, origin, src.rowbytes, r.p, step,
                               r.x_first, a, b);
          continue;
        }
        // Three bytes before and after the pixels that may move four, in
        // the order of the row.
        const int wa = r.wide_first > a ? r.wide_first : a;
        const int wb = r.wide_last < b ? r.wide_last : b;
        if (wa > wb) {
          CopyDirect<3, false>(r.row, src.addr, origin, src.rowbytes, r.p, step,
                               r.x_first, a, b);
          continue;
        }
        CopyDirect<3, false>(r.row, src.addr, origin, src.rowbytes, r.p, step,
                             r.x_first, a, wa - 1);
        CopyDirect<3, true>(r.row, src.addr, origin, src.rowbytes, r.p, step,
                            r.x_first, wa, wb);
        CopyDirect<3, false>(r.row, src.addr, origin, src.rowbytes, r.p, step,
                             r.x_first, wb + 1, b);
      }
    }
  }
}

}  // namespace

void DrawNearest24AnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                           const Geometry& g) {
  if (NearHalfTurn(g.deg))
    DrawNearest24(src, dst, g);
  else
    DrawAnyAngle<3>(src, dst, g);
}
void DrawNearest8AnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                          const Geometry& g) {
  if (NearHalfTurn(g.deg))
    DrawNearest8(src, dst, g);
  else
    DrawAnyAngle<1>(src, dst, g);
}

}  // namespace skewmend::rotate
