// Scaled pictures against the mean each output pixel stands for, worked out
// pixel by pixel: every depth, reduced by awkward factors and enlarged.
#include "review/thumbnail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// The source span [*first, *last) that output index i covers: its share of
// the source, at least one pixel.
void Span(int i, int in, int out, int* first, int* last) {
  *first = static_cast<int>(std::int64_t{i} * in / out);
  *last = static_cast<int>(std::int64_t{i + 1} * in / out);
  if (*first > in - 1) *first = in - 1;
  if (*last < *first + 1) *last = *first + 1;
  if (*last > in) *last = in;
}

unsigned Channel(const Raster& image, int x, int y, int c) {
  const std::uint32_t v = PixelAt(image, x, y);
  if (image.bpp == 24) return v >> (8 * c) & 0xFF;
  if (image.bpp == 8) return v;
  return v ? 0 : 255;  // a set bit is black
}

TEST(Thumbnail, EachPixelIsTheRoundedMeanOfWhatItCovers) {
  const struct {
    int width, height, out_width, out_height;
  } sizes[] = {
      {293, 71, 37, 9},      // reduced by factors that are not whole
      {64, 40, 8, 5},        // by exactly 8, spans on byte boundaries
      {13, 9, 13, 9},        // kept
      {5, 3, 12, 7},         // enlarged: nearest pixels
      {1000, 3, 7, 1},       // long spans, one row
      {2480, 351, 220, 31},  // a page's width to a thumbnail's
  };
  for (int bpp : {1, 8, 24})
    for (const auto& s : sizes) {
      SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(s.width) +
                   "x" + std::to_string(s.height) + " to " +
                   std::to_string(s.out_width) + "x" +
                   std::to_string(s.out_height));
      const Raster image = SeededRaster(s.width, s.height, bpp, 7u + bpp);
      const Raster small = ScaledRgb(image, s.out_width, s.out_height);
      ASSERT_EQ(small.bpp, 24);
      ASSERT_EQ(small.width, s.out_width);
      ASSERT_EQ(small.height, s.out_height);
      int wrong = 0;
      for (int oy = 0; oy < s.out_height; ++oy)
        for (int ox = 0; ox < s.out_width; ++ox) {
          int x0, x1, y0, y1;
          Span(ox, s.width, s.out_width, &x0, &x1);
          Span(oy, s.height, s.out_height, &y0, &y1);
          const unsigned n = static_cast<unsigned>((x1 - x0) * (y1 - y0));
          for (int c = 0; c < 3; ++c) {
            unsigned sum = 0;
            for (int y = y0; y < y1; ++y)
              for (int x = x0; x < x1; ++x) sum += Channel(image, x, y, c);
            wrong += small.row(oy)[3 * ox + c] != (sum + n / 2) / n;
          }
        }
      EXPECT_EQ(wrong, 0);
    }
}

// Reduced by a whole factor: each pixel the rounded mean of its block, the
// blocks at the right and bottom edges cut short; grey stays grey.
TEST(Thumbnail, ReducedByAFactorAveragesEachBlock) {
  for (int bpp : {1, 8, 24})
    for (int factor : {1, 2, 3, 4, 5, 7}) {
      SCOPED_TRACE(std::to_string(bpp) + " bits, by " + std::to_string(factor));
      const Raster image = SeededRaster(61, 23, bpp, 3u + bpp + factor);
      const Raster small = ReducedBy(image, factor);
      ASSERT_EQ(small.bpp, bpp == 24 ? 24 : 8);
      ASSERT_EQ(small.width, (61 + factor - 1) / factor);
      ASSERT_EQ(small.height, (23 + factor - 1) / factor);
      const int channels = small.bpp / 8;
      int wrong = 0;
      for (int oy = 0; oy < small.height; ++oy)
        for (int ox = 0; ox < small.width; ++ox) {
          const int x0 = ox * factor, x1 = std::min(61, x0 + factor);
          const int y0 = oy * factor, y1 = std::min(23, y0 + factor);
          const unsigned n = static_cast<unsigned>((x1 - x0) * (y1 - y0));
          for (int c = 0; c < channels; ++c) {
            unsigned sum = 0;
            for (int y = y0; y < y1; ++y)
              for (int x = x0; x < x1; ++x) sum += Channel(image, x, y, c);
            wrong += small.row(oy)[channels * ox + c] != (sum + n / 2) / n;
          }
        }
      EXPECT_EQ(wrong, 0);
    }
}

}  // namespace
}  // namespace skewmend::tool::test
