// RotateBilinear1: 1-bit pixels, bilinear interpolation and a threshold.
//
// Method: the 1-bit nearest-neighbour kernel's runs and byte composition,
// with each pixel's bit sampled from its 2 x 2 block instead of copied.
// Precision: a set pixel counts 255 and a clear one 0, the block is
// interpolated with the truncated Q15 weights (see bilinear.h), and the bit
// is set at 128 or more.  Half the block's weight gives 127, so an exact tie
// clears the pixel: thin set lines vanish and thin clear lines grow.  The
// bits are given no meaning; neither value is treated as ink.  Cost: tests
// only between the window ends and the run; the sampler forms the block's
// row address from cv, one multiplication per pixel.
#include <cstddef>
#include <cstdint>

#include "rotate/bilinear.h"
#include "rotate/bit_run.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

int SampleBilinear1(int last_row, int U, int V, std::uintptr_t row_base,
                    std::ptrdiff_t row_step, int last_column) {
  const int cu = U >> kQ15Shift;
  const int cv = V >> kQ15Shift;
  // Modular address arithmetic: only the byte finally read is in the image.
  const std::uintptr_t upper =
      row_base + static_cast<std::uintptr_t>(cv * row_step);
  auto pixel = [&](int dx, int dy) {
    const int column = cu + dx;
    const std::uintptr_t row =
        dy ? upper + static_cast<std::uintptr_t>(row_step) : upper;
    const unsigned byte =
        *reinterpret_cast<const unsigned char*>(row + (column >> 3));
    return (byte << (column & 7) & 0x80u) ? 255 : 0;
  };
  return BilinearSample(U & kQ15FractionMask, V & kQ15FractionMask,
                        cu == last_column, cv == last_row)
      .Of(pixel);
}

int RotateBilinear1(const IMAGEDESC* src, const IMAGEDESC* dst,
                    const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                    double radian) {
  Geometry g;
  if (SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g))
    DrawBilinear1(*src, *dst, g);
  return 0;
}

void DrawBilinear1(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const Geometry& g) {
  const Sweep rows = RowSweep(g, kBitBias);
  const int last_row = g.Y1 + kBitBias.y;
  const int last_column = g.X1 + kBitBias.x;
  const std::ptrdiff_t row_step = src.rowbytes;
  // One row and one byte before the image: the biases of cv and cu.
  const std::uintptr_t row_base = reinterpret_cast<std::uintptr_t>(src.addr) -
                                  static_cast<std::uintptr_t>(row_step) - 1;
  ForEachRun(rows, SourceBounds(g, kBitBias),
             [&](int y, int x_first, int x_last, Q15Point p) {
               unsigned char* d =
                   dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes;
               StoreBitRun(d, x_first, x_last, [&] {
                 const int value = SampleBilinear1(last_row, p.U, p.V, row_base,
                                                   row_step, last_column);
                 p += rows.along;
                 return static_cast<unsigned>(value) >> 7;
               });
             });
}

}  // namespace skewmend::rotate
