#include "rotate/bilinear_fast.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rotate/geometry.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using test::Image;

const double kPi = std::acos(-1.0);

struct Depth {
  int bpp;
  Kernel plain, fast;
};
const Depth kDepths[] = {{24, RotateBilinear24, RotateBilinear24Fast},
                         {8, RotateBilinear8, RotateBilinear8Fast},
                         {1, RotateBilinear1, RotateBilinear1Fast}};

// Angles from every band: the quarter turns, just below and just above
// them, small skews and the diagonals.
double AngleOfBand(test::Prng& prng, int band) {
  const double quarter = kPi / 2 * static_cast<int>(prng.Next() % 4);
  const double tenth = kPi / 1800;
  switch (band % 8) {
    case 0:
      return quarter;
    case 1:
      return quarter - 1e-9;
    case 2:
      return quarter - tenth * (1 + prng.Next() % 9);
    case 3:
      return quarter + tenth * (1 + prng.Next() % 50);
    case 4:
      return quarter + kPi / 4 +
             tenth * (static_cast<int>(prng.Next() % 41) - 20);
    case 5:
      return -quarter - tenth * (prng.Next() % 60);
    default:
      return tenth * (static_cast<int>(prng.Next() % 7200) - 3600);
  }
}

// Runs the plain and the fast kernel on copies of dst and expects the same
// bytes everywhere, the guards around the rows included.
void ExpectSameBytes(const Depth& depth, const IMAGEDESC& src, const Image& dst,
                     IMAGEPOINT pos1, IMAGEPOINT pos2, double radian) {
  Image by_plain = dst, by_fast = dst;
  EXPECT_EQ(depth.plain(&src, &by_plain.desc, &pos1, &pos2, radian), 0);
  EXPECT_EQ(depth.fast(&src, &by_fast.desc, &pos1, &pos2, radian), 0);
  ASSERT_EQ(by_plain.bytes, by_fast.bytes)
      << depth.bpp << " bits, radian " << radian << ", pos1 " << pos1.x << ","
      << pos1.y << ", pos2 " << pos2.x << "," << pos2.y;
}

// The same rectangle seen through a bottom-up descriptor: addr at the last
// row, rowbytes negative.
IMAGEDESC BottomUp(Image& image) {
  IMAGEDESC desc = image.desc;
  desc.addr = image.row(image.height - 1);
  desc.rowbytes = -image.rowbytes;
  return desc;
}

TEST(BilinearFast, SameBytesAsPlainOnSeededCases) {
  // Small images reach every edge rule often; larger ones cross the vector
  // groups and the tiles.
  for (const Depth& depth : kDepths) {
    test::Prng prng(depth.bpp * 7 + 1);
    for (int i = 0; i < 480; ++i) {
      const bool large = i % 4 == 3;
      test::RandomRotation r(prng, depth.bpp, i, large ? 200 : 40,
                             large ? 150 : 40, large ? 260 : 50,
                             large ? 200 : 50);
      const double radian = AngleOfBand(prng, i / 2);
      SCOPED_TRACE(i);
      const IMAGEDESC src = i % 5 == 4 ? BottomUp(r.src) : r.src.desc;
      ExpectSameBytes(depth, src, r.dst, r.pos1, r.pos2, radian);
      if (HasFatalFailure()) return;
    }
  }
}

// Page-like content: uniform patches of a few values with sharp edges, so
// that whole blocks and whole bytes of one value are common; large patches
// give whole squares of source bits that are all clear or all set.
void FillPatches(Image& image, std::uint32_t seed, int width = 11,
                 int height = 7) {
  test::Prng prng(seed);
  const std::uint32_t values[3] = {0, 0xFFFFFFu, prng.Next() & 0xFFFFFFu};
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      image.Set(x, y, values[(x / width + (y / height) * (y / height)) % 3]);
}

TEST(BilinearFast, SameBytesAsPlainOnLongRowsAtTypicalSkews) {
  // Long rows at the skews of scanned pages and around the quarter turns:
  // stretches of source rows with repeated columns and changes of row in
  // every position of a vector group.
  const double degrees[] = {0.0,   0.3,   -0.7,  2.5,   -3.0,  7.9,
                            -12.5, 19.0,  -28.0, 45.0,  -60.0, 82.5,
                            89.6,  90.0,  97.5,  -90.4, -83.0, 179.7,
                            180.0, 183.0, 270.0, 268.8, 276.5, -1.9};
  for (const Depth& depth : kDepths) {
    for (double deg : degrees) {
      Image src(331, 173, depth.bpp, 3), dst(420, 400, depth.bpp, 1);
      const auto seed = static_cast<std::uint32_t>(deg * 10 + 1000);
      dst.FillSeeded(5);
      src.desc.srect = IMAGERECT{3, 2, 325, 170};
      dst.desc.srect = IMAGERECT{1, 1, 417, 398};
      SCOPED_TRACE(deg);
      src.FillSeeded(seed);
      ExpectSameBytes(depth, src.desc, dst, {160, 90}, {210, 200},
                      deg * kPi / 180);
      FillPatches(src, seed);
      ExpectSameBytes(depth, src.desc, dst, {160, 90}, {210, 200},
                      deg * kPi / 180);
      FillPatches(src, seed, 37, 23);
      ExpectSameBytes(depth, src.desc, dst, {160, 90}, {210, 200},
                      deg * kPi / 180);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(BilinearFast, ColumnStripesNearNoTurn) {
  // Every other row alternates clear and set columns, the rows between are
  // set: a block on a striped row has p00 unlike p10 and p01 like p11, so a
  // pixel taking its neighbour's column shows even where that column's
  // weight is small, as for the pixels one column behind near 0 degrees.
  for (const Depth& depth : kDepths) {
    for (double deg : {0.4, -1.3, 2.2, -3.7, 5.1, 6.6, 178.2}) {
      Image src(301, 157, depth.bpp, 1), dst(360, 260, depth.bpp, 2);
      dst.FillSeeded(7);
      for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
          src.Set(x, y, y % 2 != 0 || x % 2 != 0 ? 0xFFFFFFu : 0u);
      SCOPED_TRACE(deg);
      for (int shift = 0; shift < 3; ++shift)
        ExpectSameBytes(depth, src.desc, dst, {150, 78 + shift},
                        {180 + shift, 130}, deg * kPi / 180);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(BilinearFast, EmptySourceRectangleWritesWhatPlainWrites) {
  const IMAGERECT empty[] = {{4, 3, 0, 9}, {4, 3, 9, 0}, {0, 0, -2, 5}};
  for (const Depth& depth : kDepths)
    for (const IMAGERECT& r : empty)
      for (double radian : {0.0, 0.05, kPi / 2, 2.0}) {
        Image src(20, 20, depth.bpp), dst(30, 30, depth.bpp);
        src.FillSeeded(3);
        dst.FillSeeded(4);
        src.desc.srect = r;
        ExpectSameBytes(depth, src.desc, dst, {6, 6}, {15, 15}, radian);
      }
}

TEST(BilinearFast, ReadsNothingOutsideATightSource) {
  // The source rows are exactly the rectangle, in a buffer of exactly their
  // size, so a read past either end is seen by the address sanitizer, and
  // one inside it but outside the rectangle cannot happen.
  for (const Depth& depth : kDepths) {
    test::Prng prng(depth.bpp + 100);
    for (int i = 0; i < 60; ++i) {
      const int width = 1 + static_cast<int>(prng.Next() % 90);
      const int height = 1 + static_cast<int>(prng.Next() % 70);
      const int rowbytes = (width * depth.bpp + 7) / 8;
      std::vector<unsigned char> rows(static_cast<std::size_t>(rowbytes) *
                                      height);
      for (unsigned char& b : rows) b = static_cast<unsigned char>(prng.Next());
      IMAGEDESC src{};
      src.addr = rows.data();
      src.rowbytes = rowbytes;
      src.im_h = height;
      src.srect = IMAGERECT{0, 0, width, height};
      Image dst(width + height + 4, width + height + 4, depth.bpp, i % 3);
      dst.FillSeeded(i);
      const IMAGEPOINT pos1{static_cast<int>(prng.Next() % width),
                            static_cast<int>(prng.Next() % height)};
      const IMAGEPOINT pos2{dst.width / 2, dst.height / 2};
      SCOPED_TRACE(i);
      ExpectSameBytes(depth, src, dst, pos1, pos2, AngleOfBand(prng, i));
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace skewmend::rotate
