// The finder's view of a scan: grey levels, 0 black to 255 white, whatever
// the depth it was stored at, read at full resolution along short runs or
// reduced by box averaging for the search.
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
};

// The scan reduced by `factor` in both directions, each pixel the mean of
// a factor x factor block; a last partial block is averaged over the
// pixels it has.  24 bits are weighed to luminance; 1 bit reads 0 or 255.
// `out` is resized, so a caller that reuses it allocates once.
void Reduce(const skewmend_find_image& image, int factor, Grey* out);

// Halves a grey image (2 x 2 means), for the coarse search.
void Halve(const Grey& in, Grey* out);

// Grey levels of `count` full-resolution pixels of row y from column x0,
// or of column x from row y0 when `down`; all of them inside the image.
void ReadRun(const skewmend_find_image& image, int x, int y, int count,
             bool down, float* out);

}  // namespace skewmend::find
