#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rotate/kernels.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using test::Image;

const double kPi = std::acos(-1.0);

// The 24-bit image whose three bytes per pixel all hold the 8-bit value.
Image Grey24(const Image& grey) {
  Image out(grey.width, grey.height, 24);
  out.desc.srect = grey.desc.srect;
  for (int y = 0; y < grey.height; ++y)
    for (int x = 0; x < grey.width; ++x)
      out.Set(x, y, grey.Get(x, y) * 0x010101u);
  return out;
}

// Rotates an 8-bit image and its grey 24-bit twin the same way and checks
// that every destination pixel agrees, and that the 8-bit destination's row
// padding and guards are untouched.
void ExpectSameAsGrey24(Image& src, Image& dst, IMAGEPOINT pos1,
                        IMAGEPOINT pos2, double radian) {
  Image src24 = Grey24(src), dst24 = Grey24(dst);
  Image before = dst;
  RotateBilinear24(&src24.desc, &dst24.desc, &pos1, &pos2, radian);
  EXPECT_EQ(RotateBilinear8(&src.desc, &dst.desc, &pos1, &pos2, radian), 0);
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x)
      ASSERT_EQ(dst.Get(x, y) * 0x010101u, dst24.Get(x, y))
          << "radian " << radian << " at " << x << "," << y;
    for (int i = dst.width; i < dst.rowbytes; ++i)
      ASSERT_EQ(dst.row(y)[i], before.row(y)[i]);
  }
  ASSERT_TRUE(dst.GuardsIntact());
}

TEST(RotateBilinear8, MatchesTheGrey24BitKernelOverShapesAndAngles) {
  // Includes deg 80, where the nearest-neighbour 8-bit kernel would walk
  // columns, and rectangles on the first column and row, one pixel wide,
  // one pixel high, and a single pixel.
  const IMAGERECT shapes[] = {{0, 0, 17, 13}, {3, 2, 1, 9},  {3, 2, 11, 1},
                              {5, 5, 1, 1},   {0, 0, 1, 13}, {0, 12, 17, 1},
                              {4, 3, 2, 2}};
  const double angles[] = {0.0,        kPi / 2,    kPi,  3 * kPi / 2,
                           -kPi / 360, -1.0 / 200, 1.4,  -70.5 * kPi / 180,
                           kPi / 6,    kPi / 4,    -2.5, 5.9};
  for (const IMAGERECT& r : shapes)
    for (double radian : angles) {
      Image src(17, 13, 8, 2), dst(45, 45, 8, 3);
      src.FillSeeded(r.x * 29 + r.height);
      dst.FillSeeded(9);
      src.desc.srect = r;
      dst.desc.srect = IMAGERECT{1, 2, 42, 40};
      ExpectSameAsGrey24(src, dst, {r.x + r.width / 2, r.y + r.height / 2},
                         {22, 21}, radian);
    }
}

TEST(RotateBilinear8, MatchesTheGrey24BitKernelOnSeededCases) {
  test::Prng prng(88);
  for (int i = 0; i < 300; ++i) {
    test::RandomRotation r(prng, 8, i);
    Image& src = r.src;
    Image& dst = r.dst;
    const IMAGEPOINT pos1 = r.pos1, pos2 = r.pos2;
    const double radian = r.radian();
    SCOPED_TRACE(i);
    ExpectSameAsGrey24(src, dst, pos1, pos2, radian);
  }
}

TEST(RotateBilinear8, ExactBlocksAverageAndTheOriginBoundHolds) {
  // At 0 every fraction is one half: a pixel is the mean, rounded down, of
  // its block.  pos1 on column 0 and pos2 five further: column 4 lies half a
  // pixel left of the source and is not written.
  Image src(12, 10, 8), dst(20, 20, 8);
  src.FillSeeded(4);
  dst.FillValue(0xEE);
  const IMAGEPOINT pos1{0, 3}, pos2{5, 3};
  RotateBilinear8(&src.desc, &dst.desc, &pos1, &pos2, 0.0);
  for (int y = 0; y < 20; ++y) {
    EXPECT_EQ(dst.Get(4, y), 0xEEu) << y;
    const int sy = y;
    for (int sx = 0; sx < 12 && sy < 10; ++sx) {
      const std::uint32_t p00 = src.Get(sx, sy);
      std::uint32_t expected = p00;
      if (sx < 11 && sy < 9)
        expected = (p00 + src.Get(sx + 1, sy) + src.Get(sx, sy + 1) +
                    src.Get(sx + 1, sy + 1)) /
                   4;
      else if (sx < 11)
        expected = (p00 + src.Get(sx + 1, sy)) / 2;
      else if (sy < 9)
        expected = (p00 + src.Get(sx, sy + 1)) / 2;
      EXPECT_EQ(dst.Get(sx + 5, y), expected) << sx << "," << sy;
    }
  }
}

TEST(RotateBilinear8, ReadsNothingBeyondTheSourceRectangle) {
  // The buffer starts at the rectangle's first pixel and ends with its last,
  // so under AddressSanitizer a read of the row below the last row (or of
  // the byte after the last column there) is caught.
  const int width = 13, height = 6, rowbytes = width + 3;
  std::vector<unsigned char> pixels((height - 1) * rowbytes + width);
  test::Prng prng(6);
  for (unsigned char& b : pixels) b = prng.Next() >> 24;
  Image grey(width, height, 8, 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) grey.Set(x, y, pixels[y * rowbytes + x]);
  IMAGEDESC src{pixels.data(), rowbytes, height, {0, 0, width, height}};
  for (double radian : {0.0, kPi / 2, kPi, 3 * kPi / 2, 0.2, 1.4, -0.4}) {
    for (IMAGEPOINT pos1 : {IMAGEPOINT{0, 0}, IMAGEPOINT{12, 5}}) {
      const IMAGEPOINT pos2{15, 15};
      Image expected(30, 30, 8), dst(30, 30, 8);
      RotateBilinear8(&grey.desc, &expected.desc, &pos1, &pos2, radian);
      RotateBilinear8(&src, &dst.desc, &pos1, &pos2, radian);
      ASSERT_EQ(dst.bytes, expected.bytes) << radian;
    }
  }
}

}  // namespace
}  // namespace skewmend::rotate
