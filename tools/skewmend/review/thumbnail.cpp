#include "review/thumbnail.h"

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

// sum / n rounded, in 32 bits when it fits: a picture has millions of them.
unsigned char Mean(std::uint64_t sum, std::uint64_t n) {
  const std::uint64_t rounded = sum + n / 2;
  if (rounded <= UINT32_MAX)
    return static_cast<unsigned char>(static_cast<std::uint32_t>(rounded) /
                                      static_cast<std::uint32_t>(n));
  return static_cast<unsigned char>(rounded / n);
}

// A 1-bit row as grey bytes, 0 for a set (black) bit and 255 for a clear
// one, a byte of bits at a time.
void BitsToGrey(const unsigned char* row, int width, unsigned char* grey) {
  const int whole = width / 8;
  for (int i = 0; i < whole; ++i)
    for (int b = 0; b < 8; ++b)
      grey[8 * i + b] = (row[i] >> (7 - b)) & 1 ? 0 : 255;
  for (int x = 8 * whole; x < width; ++x)
    grey[x] = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;
}

// Adds one source row into the sums of the output columns: three per column
// for colour, one for grey and bilevel, whose channels are equal.  A 1-bit
// row goes through `grey`, a row of bytes.
void AddRow(const Raster& image, int y, const std::vector<int>& x0,
            const std::vector<int>& x1, std::vector<unsigned char>* grey,
            std::uint64_t* sums) {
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
    return;
  }
  if (image.bpp == 1) {
    BitsToGrey(row, image.width, grey->data());
    row = grey->data();
  }
  for (int ox = 0; ox < width; ++ox) {
    std::uint32_t v = 0;
    for (int x = x0[ox]; x < x1[ox]; ++x) v += row[x];
    sums[ox] += v;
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
  if (image.width <= 0 || image.height <= 0) {
    AllocateRaster(width, height, 24, &out, &error);  // black
    return out;
  }
  if (!AllocateRasterForOverwrite(width, height, 24, &out, &error)) return out;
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
  std::vector<unsigned char> grey(
      image.bpp == 1 ? static_cast<std::size_t>(image.width) : 0);
  for (int oy = 0; oy < height; ++oy) {
    int y0 = Start(oy, image.height, height);
    int y1 = std::max(y0 + 1, Start(oy + 1, image.height, height));
    y0 = std::min(y0, image.height - 1);
    y1 = std::min(y1, image.height);
    std::fill(sums.begin(), sums.end(), 0);
    for (int y = y0; y < y1; ++y) AddRow(image, y, x0, x1, &grey, sums.data());
    unsigned char* row = out.row(oy);
    for (int ox = 0; ox < width; ++ox) {
      const std::uint64_t n =
          static_cast<std::uint64_t>(x1[ox] - x0[ox]) * (y1 - y0);
      const std::uint64_t* sum = &sums[static_cast<std::size_t>(channels) * ox];
      unsigned char* p = row + 3 * ox;
      if (channels == 1) {
        p[0] = p[1] = p[2] = Mean(sum[0], n);
      } else {
        p[0] = Mean(sum[0], n);
        p[1] = Mean(sum[1], n);
        p[2] = Mean(sum[2], n);
      }
    }
  }
  return out;
}

}  // namespace skewmend::tool
