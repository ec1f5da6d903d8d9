#include "thumbnail.h"

#include <algorithm>
#include <bitset>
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

// The black pixels of a 1-bit row from x0 up to x1, a byte at a time
// between the partial bytes at either end.
int BlackPixels(const unsigned char* row, int x0, int x1) {
  int black = 0;
  int x = x0;
  for (; x < x1 && (x & 7) != 0; ++x)
    black += (row[x >> 3] >> (7 - (x & 7))) & 1;
  for (; x + 8 <= x1; x += 8)
    black += static_cast<int>(std::bitset<8>(row[x >> 3]).count());
  for (; x < x1; ++x) black += (row[x >> 3] >> (7 - (x & 7))) & 1;
  return black;
}

// Adds one source row into the sums of the output columns: three per column
// for colour, one for grey and bilevel, whose channels are equal.
void AddRow(const Raster& image, int y, const std::vector<int>& x0,
            const std::vector<int>& x1, std::uint64_t* sums) {
  const unsigned char* row = image.row(y);
  const int width = static_cast<int>(x0.size());
  if (image.bpp == 24) {
    for (int ox = 0; ox < width; ++ox) {
      std::uint32_t r = 0, g = 0, b = 0;
      for (const unsigned char* p = row + 3 * x0[ox]; p < row + 3 * x1[ox];
           p += 3) {
        r += p[0];
        g += p[1];
        b += p[2];
      }
      sums[3 * ox] += r;
      sums[3 * ox + 1] += g;
      sums[3 * ox + 2] += b;
    }
  } else if (image.bpp == 8) {
    for (int ox = 0; ox < width; ++ox) {
      std::uint32_t v = 0;
      for (int x = x0[ox]; x < x1[ox]; ++x) v += row[x];
      sums[ox] += v;
    }
  } else {
    for (int ox = 0; ox < width; ++ox) {
      const int pixels = x1[ox] - x0[ox];
      sums[ox] += 255u * static_cast<std::uint32_t>(
                             pixels - BlackPixels(row, x0[ox], x1[ox]));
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
  std::vector<int> x0(static_cast<std::size_t>(width)),
      x1(static_cast<std::size_t>(width));
  for (int ox = 0; ox < width; ++ox) {
    x0[ox] = std::min(Start(ox, image.width, width), image.width - 1);
    x1[ox] = std::min(image.width,
                      std::max(x0[ox] + 1, Start(ox + 1, image.width, width)));
  }
  const int channels = image.bpp == 24 ? 3 : 1;
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * channels);
  for (int oy = 0; oy < height; ++oy) {
    int y0 = Start(oy, image.height, height);
    int y1 = std::max(y0 + 1, Start(oy + 1, image.height, height));
    y0 = std::min(y0, image.height - 1);
    y1 = std::min(y1, image.height);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1; ++y) AddRow(image, y, x0, x1, sums.data());
    unsigned char* row = out.row(oy);
    for (int ox = 0; ox < width; ++ox) {
      const std::uint64_t n =
          static_cast<std::uint64_t>(x1[ox] - x0[ox]) * (y1 - y0);
      for (int c = 0; c < 3; ++c)
        row[3 * ox + c] = static_cast<unsigned char>(
            (sums[channels * ox + (channels == 3 ? c : 0)] + n / 2) / n);
    }
  }
  return out;
}

}  // namespace skewmend::tool
