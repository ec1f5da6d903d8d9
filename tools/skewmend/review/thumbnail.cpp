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

// Division by n, the count of pixels a mean covers, by a multiplication
// where n is small enough for it to be exact: a picture has millions of
// means and few different counts.  With m = ceil(2^32 / n), t * m / 2^32
// rounds down to t / n for every t below 2^32 / n, and a mean's t stays
// below 256 n.
struct Divider {
  std::uint64_t n = 1, multiplier = 0;  // 0: divide
};

Divider DividerFor(std::uint64_t n) {
  Divider d;
  d.n = n;
  if (n < 4096) d.multiplier = ((std::uint64_t{1} << 32) + n - 1) / n;
  return d;
}

// sum / n rounded.
unsigned char Mean(std::uint64_t sum, const Divider& d) {
  const std::uint64_t t = sum + d.n / 2;
  return static_cast<unsigned char>(d.multiplier ? t * d.multiplier >> 32
                                                 : t / d.n);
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

// Bytes added into sums.  In blocks of 16 over pointers that do not
// overlap, so that the compiler widens and adds a block at a time.
template <typename Sum>
void AddBytes(const unsigned char* __restrict bytes, Sum* __restrict sums,
              std::size_t count) {
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16)
    for (std::size_t k = 0; k < 16; ++k) sums[i + k] += bytes[i + k];
  for (; i < count; ++i) sums[i] += bytes[i];
}

// Adds one source row into the column sums, one per byte of a row of
// `channels` bytes a pixel (a 1-bit row through `grey`, a row of bytes).
template <typename Sum>
void AddRow(const Raster& image, int y, std::vector<unsigned char>* grey,
            Sum* columns, std::size_t count) {
  const unsigned char* row = image.row(y);
  if (image.bpp == 1) {
    BitsToGrey(row, image.width, grey->data());
    row = grey->data();
  }
  AddBytes(row, columns, count);
}

// Each output column's share of the column sums added to its channels'
// totals: the difference of running totals along the row (`running`, one
// pixel longer than the row), whatever the span's width.
void AddColumns(const std::vector<std::uint32_t>& columns, int channels,
                const std::vector<int>& x0, const std::vector<int>& x1,
                std::vector<std::uint64_t>* running, std::uint64_t* sums) {
  std::uint64_t* r = running->data();
  const std::uint32_t* column = columns.data();
  const std::size_t count = columns.size();
  if (channels == 1) {
    std::uint64_t total = 0;
    r[0] = 0;
    for (std::size_t i = 0; i < count; ++i) r[i + 1] = total += column[i];
  } else {
    std::uint64_t total[3] = {0, 0, 0};
    r[0] = r[1] = r[2] = 0;
    for (std::size_t i = 0; i < count; i += 3)
      for (int c = 0; c < 3; ++c) r[i + 3 + c] = total[c] += column[i + c];
  }
  const int width = static_cast<int>(x0.size());
  for (int ox = 0; ox < width; ++ox)
    for (int c = 0; c < channels; ++c)
      sums[channels * ox + c] +=
          r[channels * x1[ox] + c] - r[channels * x0[ox] + c];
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

namespace {

// The scaled picture in `out_bpp` bits: 24, or 8 for a grey or bilevel
// image.
Raster ScaledTo(const Raster& image, int width, int height, int out_bpp) {
  Raster out;
  std::string error;
  if (image.width <= 0 || image.height <= 0) {
    AllocateRaster(width, height, out_bpp, &out, &error);  // black
    return out;
  }
  if (!AllocateRasterForOverwrite(width, height, out_bpp, &out, &error))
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
  const std::size_t count = static_cast<std::size_t>(image.width) * channels;
  // Column sums stay in 32 bits: a band of this many rows cannot overflow.
  constexpr int kRowsPerFlush = static_cast<int>(UINT32_MAX / 255);
  std::vector<std::uint32_t> columns(count);
  std::vector<std::uint64_t> running(count + channels);
  // The spans take few widths (two, reducing by a ratio that is not
  // whole): one divider for each a row.
  std::vector<int> widths;
  std::vector<int> width_of(static_cast<std::size_t>(width));
  for (int ox = 0; ox < width; ++ox) {
    const int w = x1[ox] - x0[ox];
    auto found = std::find(widths.begin(), widths.end(), w);
    if (found == widths.end()) found = widths.insert(widths.end(), w);
    width_of[ox] = static_cast<int>(found - widths.begin());
  }
  std::vector<Divider> dividers(widths.size());
  std::vector<std::uint64_t> sums(static_cast<std::size_t>(width) * channels);
  std::vector<unsigned char> grey(
      image.bpp == 1 ? static_cast<std::size_t>(image.width) : 0);
  for (int oy = 0; oy < height; ++oy) {
    int y0 = Start(oy, image.height, height);
    int y1 = std::max(y0 + 1, Start(oy + 1, image.height, height));
    y0 = std::min(y0, image.height - 1);
    y1 = std::min(y1, image.height);
    std::fill(sums.begin(), sums.end(), 0);
    for (int first = y0; first < y1; first += kRowsPerFlush) {
      const int last = y1 - first > kRowsPerFlush ? first + kRowsPerFlush : y1;
      std::fill(columns.begin(), columns.end(), 0);
      for (int y = first; y < last; ++y)
        AddRow(image, y, &grey, columns.data(), count);
      AddColumns(columns, channels, x0, x1, &running, sums.data());
    }
    unsigned char* row = out.row(oy);
    for (std::size_t k = 0; k < widths.size(); ++k)
      dividers[k] =
          DividerFor(static_cast<std::uint64_t>(widths[k]) * (y1 - y0));
    for (int ox = 0; ox < width; ++ox) {
      const Divider& d = dividers[width_of[ox]];
      const std::uint64_t* sum = &sums[static_cast<std::size_t>(channels) * ox];
      if (out_bpp == 8) {
        row[ox] = Mean(sum[0], d);
        continue;
      }
      unsigned char* p = row + 3 * ox;
      if (channels == 1) {
        p[0] = p[1] = p[2] = Mean(sum[0], d);
      } else {
        p[0] = Mean(sum[0], d);
        p[1] = Mean(sum[1], d);
        p[2] = Mean(sum[2], d);
      }
    }
  }
  return out;
}

}  // namespace

namespace {

// The means of `blocks` whole blocks of `k` columns' sums each, into `out`.
template <int kChannels, typename Sum>
void MeansOfBlocks(const Sum* columns, int blocks, int k, const Divider& d,
                   unsigned char* out) {
  for (int b = 0; b < blocks; ++b, columns += kChannels * k)
    for (int c = 0; c < kChannels; ++c) {
      std::uint64_t sum = 0;
      for (int i = 0; i < k; ++i) sum += columns[kChannels * i + c];
      out[kChannels * b + c] = Mean(sum, d);
    }
}

// The same for the common factors, unrolled.
template <int kChannels, int kFactor, typename Sum>
void MeansOfBlocks(const Sum* columns, int blocks, const Divider& d,
                   unsigned char* out) {
  for (int b = 0; b < blocks; ++b, columns += kChannels * kFactor)
    for (int c = 0; c < kChannels; ++c) {
      std::uint64_t sum = 0;
      for (int i = 0; i < kFactor; ++i) sum += columns[kChannels * i + c];
      out[kChannels * b + c] = Mean(sum, d);
    }
}

// A row's whole blocks, unrolled for the common factors.
template <int kChannels, typename Sum>
void MeansOfRow(const Sum* columns, int blocks, int k, const Divider& d,
                unsigned char* out) {
  switch (k) {
    case 2:
      return MeansOfBlocks<kChannels, 2>(columns, blocks, d, out);
    case 3:
      return MeansOfBlocks<kChannels, 3>(columns, blocks, d, out);
    case 4:
      return MeansOfBlocks<kChannels, 4>(columns, blocks, d, out);
    default:
      return MeansOfBlocks<kChannels>(columns, blocks, k, d, out);
  }
}

// ReducedBy into `out`, allocated, with column sums of type Sum: 16 bits
// hold a block of up to 257 rows, and move half the bytes of 32.
template <typename Sum>
void ReduceInto(const Raster& image, int k, Raster* out) {
  const int channels = out->bpp / 8;
  const int width = out->width;
  const std::size_t count = static_cast<std::size_t>(image.width) * channels;
  std::vector<Sum> columns(count);
  std::vector<unsigned char> grey(
      image.bpp == 1 ? static_cast<std::size_t>(image.width) : 0);
  const int last_width = image.width - k * (width - 1);
  for (int oy = 0; oy < out->height; ++oy) {
    const int y0 = k * oy, y1 = std::min(image.height, y0 + k);
    std::fill(columns.begin(), columns.end(), 0);
    for (int y = y0; y < y1; ++y)
      AddRow(image, y, &grey, columns.data(), count);
    // Whole blocks share one divider, the last column its own.
    const std::uint64_t rows = static_cast<std::uint64_t>(y1 - y0);
    unsigned char* row = out->row(oy);
    const int whole = width - 1;
    const Divider block = DividerFor(k * rows);
    if (channels == 1)
      MeansOfRow<1>(columns.data(), whole, k, block, row);
    else
      MeansOfRow<3>(columns.data(), whole, k, block, row);
    const Divider last = DividerFor(last_width * rows);
    for (int c = 0; c < channels; ++c) {
      std::uint64_t sum = 0;
      for (int x = k * whole; x < image.width; ++x)
        sum += columns[channels * x + c];
      row[channels * whole + c] = Mean(sum, last);
    }
  }
}

}  // namespace

Raster ReducedBy(const Raster& image, int factor) {
  Raster out;
  std::string error;
  const int k = std::max(1, factor);
  const int width = (std::max(image.width, 1) + k - 1) / k;
  const int height = (std::max(image.height, 1) + k - 1) / k;
  const int out_bpp = image.bpp == 24 ? 24 : 8;
  if (image.width <= 0 || image.height <= 0 ||
      !AllocateRasterForOverwrite(width, height, out_bpp, &out, &error)) {
    AllocateRaster(width, height, out_bpp, &out, &error);  // black
    return out;
  }
  if (k <= 257)
    ReduceInto<std::uint16_t>(image, k, &out);
  else
    ReduceInto<std::uint32_t>(image, k, &out);
  return out;
}

Raster ScaledRgb(const Raster& image, int width, int height) {
  return ScaledTo(image, width, height, 24);
}

}  // namespace skewmend::tool
