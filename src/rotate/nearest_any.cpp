// The byte-aligned nearest-neighbour kernels (24 and 8 bits) at every angle
// the other fast drawers leave: more than 15 degrees from no turn and from
// a half turn, and not near a quarter turn.
//
// There the source row or column changes on most pixels, so a run holds no
// stretches worth finding and the plain drawer's per-pixel test of whether
// the row moved is a branch the processor mostly guesses wrong.  Here each
// pixel's source address is formed outright, row times pitch plus column,
// with no branch, and the window is drawn in tiles (tiles.h) so that a
// tile's source rows stay cached.  Why the bytes are the same: each run is
// the plain drawer's run (run_ends.h), its positions stepped by the same
// additions, and every pixel copies the very source pixel the plain drawer
// copies; positions in a run are positive, so the shifts are the truncating
// divisions.  24-bit pixels move as four bytes where the fourth is written
// over by the next pixel of the run and read from the next source column
// inside the rectangle, three elsewhere.
#include <cstdint>
#include <cstring>

#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"
#include "rotate/tiles.h"

namespace skewmend::rotate {

namespace {

constexpr int kAnyTileWidth = 64, kAnyTileHeight = 64;

// Copies pixels [first, last) of a run whose first pixel is at p, into d.
// kWide moves four bytes a pixel.
template <int kBytes, bool kWide>
inline void CopyDirect(unsigned char* d, const unsigned char* src,
                       std::ptrdiff_t origin, std::ptrdiff_t rowbytes,
                       Q15Point p, Q15Point step, int first, int last) {
  int U = p.U + first * step.U, V = p.V + first * step.V;
  d += first * kBytes;
  for (int i = first; i < last; ++i) {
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
    U += step.U;
    V += step.V;
  }
}

template <int kBytes>
void DrawAnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                  const Geometry& g) {
  const Sweep rows = RowSweep(g, kNearestBias);
  const Q15Point step = rows.along;
  // Byte offsets from src.addr: pixel (cu - 1, cv - 1) of a biased position.
  const std::ptrdiff_t origin =
      -static_cast<std::ptrdiff_t>(src.rowbytes) * kNearestBias.y -
      kNearestBias.x * kBytes;
  const int last_cu = g.X1 + kNearestBias.x;
  ForEachRunFound(
      rows, SourceBounds(g, kNearestBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        unsigned char* d = dst.addr +
                           static_cast<std::ptrdiff_t>(y) * dst.rowbytes +
                           static_cast<std::ptrdiff_t>(x_first) * kBytes;
        const int count = x_last - x_first + 1;
        if (kBytes == 1) {
          CopyDirect<1, false>(d, src.addr, origin, src.rowbytes, p, step, 0,
                               count);
          return;
        }
        // The pixels reading the source's last column, which form one end
        // of the run since the column moves one way along it, and the
        // run's last pixel, whose fourth byte is not the run's, move as
        // three bytes.
        int wide_first = 0, wide_end = count - 1;
        auto cu = [&](int i) { return (p.U + i * step.U) >> kQ15Shift; };
        while (wide_end > wide_first && cu(wide_end - 1) == last_cu) --wide_end;
        while (wide_first < wide_end && cu(wide_first) == last_cu) ++wide_first;
        CopyDirect<3, false>(d, src.addr, origin, src.rowbytes, p, step, 0,
                             wide_first);
        CopyDirect<3, true>(d, src.addr, origin, src.rowbytes, p, step,
                            wide_first, wide_end);
        CopyDirect<3, false>(d, src.addr, origin, src.rowbytes, p, step,
                             wide_end, count);
      });
}

template <int kBytes>
void DrawAnyAngleTiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                       const Geometry& g) {
  DrawInTiles<kAnyTileWidth, kAnyTileHeight>(DrawAnyAngle<kBytes>, src, dst, g);
}

}  // namespace

void DrawNearest24AnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                           const Geometry& g) {
  DrawAnyAngleTiled<3>(src, dst, g);
}
void DrawNearest8AnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                          const Geometry& g) {
  DrawAnyAngleTiled<1>(src, dst, g);
}

}  // namespace skewmend::rotate
