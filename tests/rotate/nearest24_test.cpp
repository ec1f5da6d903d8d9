/*
 * Checks the 24-bit nearest kernel, from cases that can be worked out by hand to seeded random
 * ones. Plain copies, shifts, quarter turns and half turns are compared pixel by pixel with the
 * source, and a 60 degree turn pins down how ties are rounded. The random cases compare the whole
 * buffer with ExpectedNearest, computed from the destination before the kernel draws on it.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rotate/kernels.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using test::ExpectedNearest;
using test::Image;

const double kPi = std::acos(-1.0);

int Rotate(Image& src, Image& dst, IMAGEPOINT pos1, IMAGEPOINT pos2,
           double radian) {
  return RotateNearest24(&src.desc, &dst.desc, &pos1, &pos2, radian);
}

TEST(RotateNearest24, ZeroAngleCopiesTheOverlapAndNothingElse) {
  Image src(20, 15, 24), dst(20, 15, 24, 2);
  src.FillSeeded(1);
  src.desc.srect = IMAGERECT{3, 2, 10, 8};
  dst.FillValue(0x77);
  Image before = dst;
  EXPECT_EQ(Rotate(src, dst, {7, 6}, {7, 6}, 0.0), 0);
  for (int y = 0; y < 15; ++y)
    for (int x = 0; x < 20; ++x) {
      bool inside = x >= 3 && x < 13 && y >= 2 && y < 10;
      EXPECT_EQ(dst.Get(x, y), inside ? src.Get(x, y) : before.Get(x, y))
          << x << "," << y;
    }
  // 20 pixels of 3 bytes fill bytes 0 to 59, so byte 60 is the first one of the padding.
  for (int y = 0; y < 15; ++y)  // row padding untouched
    EXPECT_EQ(dst.row(y)[60], 0x77);
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST(RotateNearest24, ShiftsWithoutRotation) {
  Image src(30, 30, 24), dst(30, 30, 24);
  src.FillSeeded(2);
  src.desc.srect = IMAGERECT{5, 10, 10, 10};
  Rotate(src, dst, {8, 12}, {18, 7}, 0.0);  // 10 right, 5 up
  for (int y = 10; y < 20; ++y)
    for (int x = 5; x < 15; ++x)
      EXPECT_EQ(dst.Get(x + 10, y - 5), src.Get(x, y));
  // Source column 5 lands on column 15, so column 14 is just left of the copy and keeps its
  // initial zero.
  EXPECT_EQ(dst.Get(14, 10), 0u);
}

TEST(RotateNearest24, QuarterAndHalfTurnsMapPixelsExactly) {
  Image src(16, 12, 24), dst(40, 40, 24);
  src.FillSeeded(3);
  const IMAGEPOINT pos1{7, 5}, pos2{20, 20};
  Rotate(src, dst, pos1, pos2, kPi / 2);
  int written = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      int sx = pos1.x - (y - pos2.y), sy = pos1.y + (x - pos2.x);
      if (sx >= 0 && sx < 16 && sy >= 0 && sy < 12) {
        EXPECT_EQ(dst.Get(x, y), src.Get(sx, sy));
        ++written;
      } else {
        EXPECT_EQ(dst.Get(x, y), 0u);
      }
    }
  // The turned picture fits wholly in the destination, columns 15 to 26 and rows 12 to 27, so each
  // source pixel must appear once.
  EXPECT_EQ(written, 16 * 12);

  Image half(40, 40, 24);
  Rotate(src, half, pos1, pos2, kPi);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      int sx = pos1.x - (x - pos2.x), sy = pos1.y - (y - pos2.y);
      bool in = sx >= 0 && sx < 16 && sy >= 0 && sy < 12;
      EXPECT_EQ(half.Get(x, y), in ? src.Get(sx, sy) : 0u);
    }
}

TEST(RotateNearest24, HalfWayPositionsTakeTheHigherPixel) {
  // At 60 degrees cosQ = 16384: one destination column moves the source
  // position half a pixel, so destination column pos2.x + 1 lies exactly
  // half-way between source columns and must take the higher one.
  Image src(9, 9, 24), dst(9, 9, 24);
  src.FillSeeded(4);
  const double radian = kPi / 3;
  Rotate(src, dst, {4, 4}, {4, 4}, radian);
  // Destination (5, 4): U = 5.5 + 0.5 pixels in source x, V = 4.5 - sin.
  int sinQ = static_cast<int>(std::sin(-radian) * 32768.0);
  // The position carries one whole pixel of bias, taken off again by the - 1 below, and half a
  // pixel for rounding. With sinQ = -28377, V = 163840 + 28377 + 16384 = 208601, which is 6 whole
  // pixels, hence source row 5.
  long long V = 5 * 32768LL - sinQ + 16384;
  EXPECT_EQ(dst.Get(5, 4), src.Get(5, static_cast<int>(V / 32768) - 1));
  // dst has been drawn on by now, so the model gets a fresh blank image of the same size as its
  // background.
  Image expected =
      ExpectedNearest(src, Image(9, 9, 24), {4, 4}, {4, 4}, radian);
  EXPECT_EQ(dst.bytes, expected.bytes);
}

TEST(RotateNearest24, AgreesWithThePerPixelModelOnSeededCases) {
  // The fixed seed makes a failing case number reproducible.
  test::Prng prng(2024);
  for (int i = 0; i < 300; ++i) {
    test::RandomRotation r(prng, 24, i);
    Image& src = r.src;
    Image& dst = r.dst;
    const IMAGEPOINT pos1 = r.pos1, pos2 = r.pos2;
    const double radian = r.radian();
    Image expected = ExpectedNearest(src, dst, pos1, pos2, radian);
    Rotate(src, dst, pos1, pos2, radian);
    ASSERT_EQ(dst.bytes, expected.bytes)
        << "case " << i << " radian " << radian;
  }
}

}  // namespace
}  // namespace skewmend::rotate
