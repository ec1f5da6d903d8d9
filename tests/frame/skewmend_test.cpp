/*
 * Exercises fnSkewmend as a host would call it and checks the return value, the destination bytes
 * and, in two tests, the log lines. The tests build a record over two images, adjust its fields,
 * make the call and compare the destination with a separately made reference: a computed rotation,
 * a kernel called directly, or a copy saved beforehand. Calls that draw return 0 and refusals
 * return -1, while an empty rectangle also returns 0 although nothing is drawn.
 */
#include "skewmend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "frame/log.h"
#include "rotate/geometry.h"
#include "rotate/kernels.h"
#include "support/image.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using test::Image;
using test::MakeRecord;

const double kPi = std::acos(-1.0);

using FnSkewmendTest = test::FreshLibraryTest;

TEST_F(FnSkewmendTest, LogsTheRequestThenRotatesWithTheSelectedKernel) {
  test::EnableLog(true);
  Image src(30, 20, 24), dst(40, 40, 24);
  src.FillSeeded(5);
  dst.FillValue(0xEE);
  // The reference is made before the call, while dst still holds only its 0xEE fill, because the
  // call then draws into dst.
  Image expected = test::ExpectedNearest(src, dst, {12, 7}, {20, 21}, 0.5);
  SKEWMEND rec = MakeRecord(src, dst, {12, 7}, {20, 21}, 0.5);
  EXPECT_EQ(fnSkewmend(&rec), 0);
  EXPECT_EQ(dst.bytes, expected.bytes);
  EXPECT_EQ(test::LogMessages(),
            (std::vector<std::string>{"skewmend.pos1 = (12,7)",
                                      "skewmend.pos2 = (20,21)",
                                      "skewmend.radian = 0.500000"}));
}

// Each depth runs with correct at 0 and at two nonzero values out of 1, 2 and 255, so a selection
// that took only the value 1 as bilinear would fail at every depth.
TEST_F(FnSkewmendTest, SelectsTheKernelByDepthAndSampling) {
  struct Case {
    int bpp;
    unsigned char correct;
    rotate::Kernel kernel;
  } cases[] = {
      {24, 0, rotate::RotateNearest24},    {8, 0, rotate::RotateNearest8},
      {1, 0, rotate::RotateNearest1},      {24, 1, rotate::RotateBilinear24},
      {8, 2, rotate::RotateBilinear8},     {1, 255, rotate::RotateBilinear1},
      {24, 255, rotate::RotateBilinear24}, {8, 1, rotate::RotateBilinear8},
      {1, 2, rotate::RotateBilinear1},
  };
  const IMAGEPOINT pos1{20, 8}, pos2{24, 24};
  for (const Case& c : cases) {
    Image src(40, 16, c.bpp), dst(48, 48, c.bpp), direct(48, 48, c.bpp);
    src.FillSeeded(51);
    dst.FillSeeded(52);
    // direct gets the same seed as dst, so pixels that the rotation leaves alone also match and a
    // difference can only come from the drawing.
    direct.FillSeeded(52);
    SKEWMEND rec = MakeRecord(src, dst, pos1, pos2, 0.7, c.correct);
    EXPECT_EQ(fnSkewmend(&rec), 0);
    c.kernel(&src.desc, &direct.desc, &pos1, &pos2, 0.7);
    EXPECT_EQ(dst.bytes, direct.bytes)
        << c.bpp << " bits, correct " << int{c.correct};
  }
}

TEST_F(FnSkewmendTest, UnsupportedDepthReturnsMinusOneAfterLogging) {
  test::EnableLog(true);
  Image src(10, 10, 24), dst(10, 10, 24);
  src.FillSeeded(1);
  Image before = dst;
  SKEWMEND rec = MakeRecord(src, dst, {5, 5}, {5, 5}, -1.25);
  for (int bpp : {0, 2, 4, 16, 32, -8}) {
    rec.bpp = bpp;
    EXPECT_EQ(fnSkewmend(&rec), -1) << bpp;
  }
  EXPECT_EQ(dst.bytes, before.bytes);
  std::vector<std::string> log = test::LogMessages();
  // Six refused depths at three lines per call make 18, which shows that the depth is rejected
  // after the request is logged. The size must hold before log[2], the angle line of the first
  // call, can be indexed.
  ASSERT_EQ(log.size(), 18u);
  EXPECT_EQ(log[2], "skewmend.radian = -1.250000");
}

TEST_F(FnSkewmendTest, ReservedFieldAndPaddingAreNotRead) {
  Image src(25, 25, 24), plain(25, 25, 24), noisy(25, 25, 24);
  src.FillSeeded(9);
  SKEWMEND a = MakeRecord(src, plain, {12, 12}, {12, 12}, 2.0);
  SKEWMEND b = MakeRecord(src, noisy, {12, 12}, {12, 12}, 2.0);
  // The size field is spoiled too, so this also fails if the call ever starts to validate cbSize.
  b.cbSize = -77;
  b.reserved = 0x5A5A5A5A;
  std::memset(b.padding1, 0xFF, sizeof b.padding1);
  std::memset(b.padding2, 0xC3, sizeof b.padding2);
  EXPECT_EQ(fnSkewmend(&a), 0);
  EXPECT_EQ(fnSkewmend(&b), 0);
  EXPECT_EQ(plain.bytes, noisy.bytes);
}

TEST_F(FnSkewmendTest, CallsOutsideTheLimitsAreRefusedWithoutWriting) {
  struct Case {
    const char* name;
    void (*spoil)(SKEWMEND&);
  } cases[] = {
      {"NaN angle", [](SKEWMEND& r) { r.radian = std::nan(""); }},
      {"infinite angle",
       [](SKEWMEND& r) { r.radian = std::numeric_limits<double>::infinity(); }},
      {"angle beyond int degrees", [](SKEWMEND& r) { r.radian = 4e7; }},
      {"source right of the row",
       [](SKEWMEND& r) { r.srcimg.srect.width = 21; }},
      {"source below the rows", [](SKEWMEND& r) { r.srcimg.srect.y = 1; }},
      {"source negative x", [](SKEWMEND& r) { r.srcimg.srect.x = -1; }},
      {"source null buffer", [](SKEWMEND& r) { r.srcimg.addr = nullptr; }},
      {"destination right of the row",
       [](SKEWMEND& r) { r.dstimg.srect.x = 1; }},
      {"destination below the rows", [](SKEWMEND& r) { r.dstimg.im_h = 19; }},
      {"destination negative y", [](SKEWMEND& r) { r.dstimg.srect.y = -3; }},
      {"destination null buffer", [](SKEWMEND& r) { r.dstimg.addr = nullptr; }},
      {"centre beyond fixed point", [](SKEWMEND& r) { r.pos1.x = 70000; }},
      {"placement beyond fixed point",
       [](SKEWMEND& r) {
         // Both values still fit an int, 648 above its minimum, but not once scaled by 32768. They
         // are equal, so a check of their difference alone would see 0 and miss them.
         r.pos2.y = -2147483000;
         r.pos1.y = -2147483000;
       }},
  };
  for (const Case& c : cases) {
    // Images and record are rebuilt for each case, so a refusal is due to the one spoiled setting
    // and not to an earlier case.
    Image src(20, 20, 24), dst(20, 20, 24);
    src.FillSeeded(3);
    dst.FillValue(0x42);
    Image before = dst;
    SKEWMEND rec = MakeRecord(src, dst, {10, 10}, {10, 10}, 0.2);
    c.spoil(rec);
    EXPECT_EQ(fnSkewmend(&rec), -1) << c.name;
    EXPECT_EQ(dst.bytes, before.bytes) << c.name;
  }
  EXPECT_EQ(fnSkewmend(nullptr), -1);
}

TEST_F(FnSkewmendTest, EmptyRectanglesDrawNothingAndSucceed) {
  // Corners in the wrong order give such rectangles; they are not errors,
  // whatever their coordinates.
  Image src(20, 20, 24), dst(20, 20, 24);
  src.FillSeeded(3);
  Image before = dst;
  SKEWMEND rec = MakeRecord(src, dst, {10, 10}, {10, 10}, 0.2);
  rec.srcimg.srect = IMAGERECT{500, -40, -3, 10};
  EXPECT_EQ(fnSkewmend(&rec), 0);
  // The record is rebuilt so that the source is valid again and only the destination is empty in
  // the second call.
  rec = MakeRecord(src, dst, {10, 10}, {10, 10}, 0.2);
  rec.dstimg.srect = IMAGERECT{-9, 300, 10, 0};
  EXPECT_EQ(fnSkewmend(&rec), 0);
  EXPECT_EQ(dst.bytes, before.bytes);
}

TEST_F(FnSkewmendTest, BottomUpBuffersWithNegativePitchAreWithinTheLimits) {
  Image src(12, 9, 24), dst(12, 9, 24);
  src.FillSeeded(11);
  // With kPi the sine is about 1e-16 and vanishes when truncated to fixed point, so the turn maps
  // pixels exactly onto pixels.
  SKEWMEND rec = MakeRecord(src, dst, {6, 4}, {6, 4}, kPi);
  // Address the same buffers from their last row up.
  rec.srcimg.addr = src.row(8);
  rec.srcimg.rowbytes = -src.rowbytes;
  rec.dstimg.addr = dst.row(8);
  rec.dstimg.rowbytes = -dst.rowbytes;
  ASSERT_EQ(fnSkewmend(&rec), 0);
  // A half turn about (6, 4) in the flipped coordinates: flipped row r is
  // buffer row 8 - r.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      int sx = 12 - x, sy = 8 - y;  // pos1 - (p - pos2)
      // Column x = 0 would sample sx = 12, one past the last source column, so it is not compared.
      // Pixel (1, 0) samples (11, 8), which is buffer row 0 of the source, drawn into buffer row 8
      // of the destination.
      if (sx < 12 && sy >= 0 && sy < 9) {
        EXPECT_EQ(dst.Get(x, 8 - y), src.Get(sx, 8 - sy)) << x << "," << y;
      }
    }
  EXPECT_TRUE(dst.GuardsIntact());
}

}  // namespace
}  // namespace skewmend
