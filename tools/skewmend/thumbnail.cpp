#include "thumbnail.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace skewmend::tool {

namespace {

// The first source column or row that output index i covers, for `out`
// outputs over `in` inputs; i = out gives the end.
int Start(int i, int in, int out) {
  return static_cast<int>(static_cast<std::int64_t>(i) * in / out);
}

Rgb PixelOf(const Raster& image, int x, int y) {
  const unsigned char* row = image.row(y);
  switch (image.bpp) {
    case 24:
      return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
    case 8:
      return {row[x], row[x], row[x]};
    default: {
      const unsigned char v = GetBit(image, x, y) ? 0 : 255;
      return {v, v, v};
    }
  }
}

}  // namespace

void FitWithin(int width, int height, int max_side, int* out_width,
               int* out_height) {
  const int longest = std::max(1, std::max(width, height));
  if (longest <= max_side) {
    *out_width = std::max(1, width);
    *out_height = std::max(1, height);
    return;
  }
  *out_width = std::max(1, static_cast<int>(static_cast<std::int64_t>(width) *
                                            max_side / longest));
  *out_height = std::max(1, static_cast<int>(static_cast<std::int64_t>(height) *
                                             max_side / longest));
}

Raster ScaledRgb(const Raster& image, int width, int height) {
  Raster out;
  std::string error;
  if (!AllocateRaster(width, height, 24, &out, &error) || image.width <= 0 ||
      image.height <= 0)
    return out;
  // Column spans once, then every output row sums its band of source rows
  // into one accumulator per output column: each source pixel is read once.
  std::vector<int> x_start(static_cast<std::size_t>(width) + 1);
  for (int i = 0; i <= width; ++i) x_start[i] = Start(i, image.width, width);
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * 3);
  std::vector<std::uint64_t> counts(static_cast<std::size_t>(width));
  for (int oy = 0; oy < height; ++oy) {
    int y0 = Start(oy, image.height, height);
    int y1 = std::max(y0 + 1, Start(oy + 1, image.height, height));
    y0 = std::min(y0, image.height - 1);
    y1 = std::min(y1, image.height);
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(counts.begin(), counts.end(), 0);
    for (int y = y0; y < y1; ++y) {
      for (int ox = 0; ox < width; ++ox) {
        const int x0 = std::min(x_start[ox], image.width - 1);
        const int x1 = std::min(image.width, std::max(x0 + 1, x_start[ox + 1]));
        for (int x = x0; x < x1; ++x) {
          const Rgb p = PixelOf(image, x, y);
          sums[3 * ox] += p.r;
          sums[3 * ox + 1] += p.g;
          sums[3 * ox + 2] += p.b;
        }
        counts[ox] += static_cast<std::uint64_t>(x1 - x0);
      }
    }
    unsigned char* row = out.row(oy);
    for (int ox = 0; ox < width; ++ox) {
      const std::uint64_t n = counts[ox];
      for (int c = 0; c < 3; ++c)
        row[3 * ox + c] =
            static_cast<unsigned char>((sums[3 * ox + c] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace skewmend::tool
