#include "rotate/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace skewmend::rotate {
namespace {

const double kPi = std::acos(-1.0);

TEST(WholeDegrees, TruncatesBeforeWrapping) {
  struct Case {
    double degrees;
    int deg;
  } cases[] = {{0, 0},     {0.5, 0}, {-0.5, 0},    {-0.999, 0},  {-1.0, 359},
               {89.9, 89}, {90, 90}, {-90.5, 270}, {359.9, 359}, {360, 0},
               {-360, 0},  {725, 5}, {-69.5, 291}, {-70.5, 290}, {69.9, 69}};
  for (const Case& c : cases)
    EXPECT_EQ(WholeDegrees(c.degrees * kPi / 180), c.deg) << c.degrees;
  EXPECT_EQ(WholeDegrees(kPi / 2), 90);  // the product is exactly 90.0
}

TEST(Q15SinCos, TruncatesTheNegatedAngle) {
  struct Case {
    double radian;
    int sinQ, cosQ;
  } cases[] = {
      {0, 0, 32768},       {kPi / 2, -32768, 0},     {kPi, 0, -32768},
      {0.01, -327, 32766}, {-1.0 / 200, 163, 32767}, {kPi / 6, -16383, 28377}};
  for (const Case& c : cases) {
    Q15Angle a = Q15SinCos(c.radian);
    EXPECT_EQ(a.sinQ, c.sinQ) << c.radian;
    EXPECT_EQ(a.cosQ, c.cosQ) << c.radian;
  }
}

TEST(Q15SinCos, GivesTheSameFixedPointOnEveryBuild) {
  // The C libraries of the two builds compute sine and cosine on their own;
  // one digest over angles from -2 to +2 turns in thousandths of a degree
  // must come out the same on both.
  std::uint64_t digest = 14695981039346656037u;  // FNV-1a
  auto mix = [&digest](int v) {
    for (int i = 0; i < 4; ++i) {
      digest ^= static_cast<unsigned>(v) >> (8 * i) & 0xFF;
      digest *= 1099511628211u;
    }
  };
  for (int millis = -720000; millis <= 720000; millis += 7) {
    const double radian = millis * kPi / 180000;
    const Q15Angle a = Q15SinCos(radian);
    mix(WholeDegrees(radian));
    mix(a.sinQ);
    mix(a.cosQ);
  }
  EXPECT_EQ(digest, 3440686827177221067u);
}

TEST(RoundQ15, RoundsHalvesUpAndTruncatesBelow) {
  EXPECT_EQ(RoundQ15(0), 0);
  EXPECT_EQ(RoundQ15(16383), 0);
  EXPECT_EQ(RoundQ15(16384), 1);
  EXPECT_EQ(RoundQ15(-16384), 0);
  EXPECT_EQ(RoundQ15(-16385), 0);
  EXPECT_EQ(RoundQ15(-32768), 0);
  EXPECT_EQ(RoundQ15(-49152), -1);
  EXPECT_EQ(RoundQ15(-50 * 32768), -49);
}

IMAGEDESC Desc(int x, int y, int w, int h) {
  IMAGEDESC d{};
  d.srect = IMAGERECT{x, y, w, h};
  return d;
}

TEST(SetUpGeometry, WindowFromTheListedCornersWithMarginAndClipping) {
  // xmin = 50 + roundQ15(-50 * 32768) = 1, not 0.
  IMAGEDESC src = Desc(0, 0, 100, 10), dst = Desc(-100, -100, 1000, 1000);
  Geometry g;
  ASSERT_TRUE(SetUpGeometry(src, dst, {50, 5}, {50, 5}, 0.0, &g));
  EXPECT_EQ(g.left, 1 - 32);
  EXPECT_EQ(g.right, 99 + 32);
  EXPECT_EQ(g.top, 1 - 32);  // 5 + roundQ15(-5 * 32768), truncated the same way
  EXPECT_EQ(g.bottom, 9 + 32);
  // Clipped to the destination rectangle.
  dst = Desc(0, 2, 60, 20);
  ASSERT_TRUE(SetUpGeometry(src, dst, {50, 5}, {50, 5}, 0.0, &g));
  EXPECT_EQ(g.left, 0);
  EXPECT_EQ(g.right, 59);
  EXPECT_EQ(g.top, 2);
  EXPECT_EQ(g.bottom, 21);
}

TEST(SetUpGeometry, EmptyWindows) {
  IMAGEDESC src = Desc(0, 0, 10, 10);
  Geometry g;
  EXPECT_FALSE(SetUpGeometry(src, Desc(0, 0, 0, 10), {0, 0}, {0, 0}, 0, &g));
  EXPECT_FALSE(SetUpGeometry(src, Desc(0, 0, 10, 0), {0, 0}, {0, 0}, 0, &g));
  // More than the margin beyond the destination rectangle.
  EXPECT_FALSE(SetUpGeometry(src, Desc(0, 0, 10, 10), {0, 0}, {100, 0}, 0, &g));
  EXPECT_TRUE(SetUpGeometry(src, Desc(0, 0, 10, 10), {0, 0}, {41, 0}, 0, &g));
}

TEST(SetUpGeometry, NegativeAngleJustBelowAQuarterUsesTheNextRow) {
  // -0.5 degrees gives deg 0: the corners of the first row although sinQ > 0.
  IMAGEDESC src = Desc(0, 0, 2000, 10), dst = Desc(-5000, -5000, 10000, 10000);
  Geometry g;
  ASSERT_TRUE(SetUpGeometry(src, dst, {0, 0}, {0, 0}, -0.5 * kPi / 180, &g));
  EXPECT_EQ(g.deg, 0);
  EXPECT_GT(g.sinQ, 0);
  // ymin from (dX1, dY0): the far corner rises, so the window top is that of
  // the row formula there, not the minimum over the corners.
  int row_far = RoundQ15(1999 * g.sinQ + 0 * g.cosQ);
  EXPECT_EQ(g.top, row_far - 32);
}

TEST(FitsFixedPoint, RefusesCoordinatesBeyondThirtyTwoBits) {
  IMAGEDESC src = Desc(0, 0, 100, 100), dst = Desc(0, 0, 100, 100);
  EXPECT_TRUE(FitsFixedPoint(src, dst, {50, 50}, {50, 50}, 0.3));
  // Offsets from pos1 whose Q15 products overflow.
  EXPECT_FALSE(FitsFixedPoint(src, dst, {70000, 50}, {50, 50}, 0.3));
  // Corners that fit, but a 1-bit position (bias of eight pixels) that does
  // not: (65530 + 8) * 32768 > 2^31 - 1.
  IMAGEDESC far = Desc(65500, 0, 100, 10);
  EXPECT_FALSE(FitsFixedPoint(far, dst, {65530, 5}, {50, 5}, 0.0));
  EXPECT_TRUE(
      FitsFixedPoint(Desc(65400, 0, 100, 10), dst, {65430, 5}, {50, 5}, 0.0));
  EXPECT_FALSE(
      FitsFixedPoint(Desc(2147483600, 0, 40, 1), dst, {50, 50}, {50, 50}, 0.0));
  // An empty window computes no sampling position.
  EXPECT_TRUE(FitsFixedPoint(src, Desc(0, 0, 0, 0), {50, 50}, {50, 50}, 0.3));
}

}  // namespace
}  // namespace skewmend::rotate
