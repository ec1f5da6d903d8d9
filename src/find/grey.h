// The finder's view of a scan: grey levels, 0 black to 255 white, whatever
// the depth it was stored at, read at full resolution along short runs or
// reduced by box averaging for the search.
//
// The row loops that touch every pixel (the reduction, the halving) have an
// SSE2 path beside the plain one; `plain` forces the plain one.  Both give
// the same bytes: the SSE2 path sums the same integers in wider registers.
#pragma once

#include <cstdint>
#include <vector>

#include "skewmend_find.h"

namespace skewmend::find {

// A grey image the finder owns: `width` x `height` bytes, row-major.
struct Grey {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  const std::uint8_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * width;
  }
  std::uint8_t* row(int y) {
    return pixels.data() + static_cast<std::size_t>(y) * width;
  }
  std::uint8_t at(int x, int y) const { return row(y)[x]; }
  void Resize(int w, int h) {
    width = w;
    height = h;
    pixels.resize(static_cast<std::size_t>(w) * h);
  }
};

// Columns of the finer image per column kept of it.
constexpr int kFineStride = 4;

// What the search reads of a scan, from one pass over it.  For an even
// factor the scan is reduced by half the factor (the finer image) and that
// is halved into the working image; only every kFineStride-th column of
// the finer image is kept, since the tilt is measured by how lines line up
// across the page, which far-apart columns give as well as all of them.
// For an odd factor the working image is the scan reduced by the factor and
// there is no finer image.
struct Reduction {
  Grey work;
  // Column k is column k * kFineStride of the finer image; all its rows.
  Grey fine_columns;
  int fine_width = 0;  // columns of the whole finer image, 0 when none
  bool has_fine() const { return fine_width > 0; }
};

// Reduces `image` by `factor` (each pixel the mean of a factor x factor
// block; a last partial block is averaged over the pixels it has; 24 bits
// are weighed to luminance, 1 bit reads 0 or 255) as described above.
void ReduceForSearch(const skewmend_find_image& image, int factor, bool plain,
                     Reduction* out);

// out[i] = the rounded mean of a[2i], a[2i + 1], b[2i] and b[2i + 1], for
// i < count.
void HalveRows(const std::uint8_t* a, const std::uint8_t* b, int count,
               std::uint8_t* out, bool plain);

// Halves a grey image (2 x 2 means; a last odd row or column is dropped).
void Halve(const Grey& in, bool plain, Grey* out);

// Halves a grey image across only: each pixel the rounded mean of two side
// by side.
void Narrow(const Grey& in, bool plain, Grey* out);

// `in` turned about its diagonal: out row x is in column x.
void Transpose(const Grey& in, bool plain, Grey* out);

// Grey levels of `count` full-resolution pixels of row y from column x0,
// or of column x from row y0 when `down`; all of them inside the image.
void ReadRun(const skewmend_find_image& image, int x, int y, int count,
             bool down, float* out);

}  // namespace skewmend::find
