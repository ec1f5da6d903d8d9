#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "rotate/bilinear.h"
#include "rotate/kernels.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using test::Image;

const double kPi = std::acos(-1.0);

int Rotate(Image& src, Image& dst, IMAGEPOINT pos1, IMAGEPOINT pos2,
           double radian) {
  return RotateBilinear1(&src.desc, &dst.desc, &pos1, &pos2, radian);
}

// The 24-bit image whose pixels are 0 or 0xFFFFFF as the bits are clear or
// set.
Image Expand24(const Image& bits) {
  Image out(bits.width, bits.height, 24);
  out.desc.srect = bits.desc.srect;
  for (int y = 0; y < bits.height; ++y)
    for (int x = 0; x < bits.width; ++x)
      out.Set(x, y, bits.Get(x, y) ? 0xFFFFFFu : 0);
  return out;
}

// The 1-bit kernel agrees with the 24-bit one on an image of 0 and 255 up to
// the threshold: each destination bit is set exactly when the 24-bit value
// is 128 or more.  Pixels neither kernel writes keep 0 or 255, so the same
// test covers them; the bits after each row's last pixel must not change.
void ExpectSameAsBilevel24(Image& src, Image& dst, IMAGEPOINT pos1,
                           IMAGEPOINT pos2, double radian) {
  Image src24 = Expand24(src), dst24 = Expand24(dst);
  Image before = dst;
  RotateBilinear24(&src24.desc, &dst24.desc, &pos1, &pos2, radian);
  EXPECT_EQ(Rotate(src, dst, pos1, pos2, radian), 0);
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x)
      ASSERT_EQ(dst.Get(x, y), (dst24.row(y)[3 * x] >= 128) ? 1u : 0u)
          << "radian " << radian << " at " << x << "," << y;
    for (int x = dst.width; x < 8 * dst.rowbytes; ++x)
      ASSERT_EQ(dst.Get(x, y), before.Get(x, y)) << "padding " << x;
  }
  ASSERT_TRUE(dst.GuardsIntact());
}

TEST(RotateBilinear1, MatchesTheThresholded24BitKernelOverShapesAndAngles) {
  const IMAGERECT shapes[] = {{0, 0, 29, 13}, {3, 2, 1, 9},  {3, 2, 21, 1},
                              {5, 5, 1, 1},   {0, 0, 1, 13}, {0, 12, 29, 1},
                              {6, 3, 2, 2},   {7, 1, 10, 10}};
  const double angles[] = {0.0,        kPi / 2,    kPi,  3 * kPi / 2,
                           -kPi / 360, -1.0 / 200, 0.01, 1.4,
                           kPi / 6,    kPi / 4,    -2.5, 5.9};
  for (const IMAGERECT& r : shapes)
    for (double radian : angles) {
      Image src(29, 13, 1, 1), dst(45, 45, 1, 2);
      src.FillSeeded(r.x * 37 + r.width);
      dst.FillSeeded(12);
      src.desc.srect = r;
      dst.desc.srect = IMAGERECT{3, 2, 38, 40};
      ExpectSameAsBilevel24(src, dst, {r.x + r.width / 2, r.y + r.height / 2},
                            {22, 21}, radian);
    }
}

TEST(RotateBilinear1, RunsKeepTheBitsAroundThemInTheirEndBytes) {
  // Runs inside one byte, over several bytes, ending on bit 0, and covering
  // exactly one byte: the destination rectangle bounds each row's run.
  struct Case {
    int x_first, x_last;
  } cases[] = {{3, 5}, {5, 18}, {2, 15}, {8, 15}, {0, 23}, {9, 9}};
  for (const Case& c : cases) {
    Image src(32, 10, 1), dst(32, 10, 1);
    src.FillSeeded(c.x_first * 5 + c.x_last);
    dst.FillSeeded(40 + c.x_first);
    dst.desc.srect = IMAGERECT{c.x_first, 1, c.x_last - c.x_first + 1, 8};
    SCOPED_TRACE(c.x_first);
    ExpectSameAsBilevel24(src, dst, {12, 5}, {12, 5}, 0.0);
  }
}

TEST(RotateBilinear1, MatchesTheThresholded24BitKernelOnSeededCases) {
  test::Prng prng(101);
  for (int i = 0; i < 300; ++i) {
    test::RandomRotation r(prng, 1, i, 60, 40, 70, 50);
    Image& src = r.src;
    Image& dst = r.dst;
    const IMAGEPOINT pos1 = r.pos1, pos2 = r.pos2;
    const double radian = r.radian();
    SCOPED_TRACE(i);
    ExpectSameAsBilevel24(src, dst, pos1, pos2, radian);
  }
}

TEST(RotateBilinear1, ExactBlocksNeedThreeOfFourSetPixels) {
  // At 0 and a quarter turn every fraction is one half: each pixel weighs
  // 8192, so three set pixels give 191 and two give only 127.
  struct Case {
    double radian;
    IMAGEPOINT pos1, pos2;
    bool quarter_turn;  // block (pos1.x - ey, pos1.y + ex), else (x, y)
  } cases[] = {{0.0, {9, 6}, {9, 6}, false}, {kPi / 2, {9, 6}, {24, 24}, true}};
  for (const Case& c : cases) {
    Image src(20, 14, 1), dst(48, 48, 1);
    src.FillSeeded(17);
    dst.FillSeeded(18);
    Rotate(src, dst, c.pos1, c.pos2, c.radian);
    int interior = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 48; ++x) {
        const int ex = x - c.pos2.x, ey = y - c.pos2.y;
        const int sx = c.pos1.x + (c.quarter_turn ? -ey : ex);
        const int sy = c.pos1.y + (c.quarter_turn ? ex : ey);
        if (sx < 0 || sx >= 19 || sy < 0 || sy >= 13) continue;
        const int set = src.Get(sx, sy) + src.Get(sx + 1, sy) +
                        src.Get(sx, sy + 1) + src.Get(sx + 1, sy + 1);
        ASSERT_EQ(dst.Get(x, y), set >= 3 ? 1u : 0u)
            << "radian " << c.radian << " at " << x << "," << y;
        ++interior;
      }
    EXPECT_EQ(interior, 19 * 13);
  }
}

TEST(RotateBilinear1, ThinSetLinesVanishAndThinClearLinesGrow) {
  // At 0 with pos1 = pos2, away from the last column and row: a pixel takes
  // the block to its right and below, so a set line loses its last column
  // or row and a clear line gains the one before it.
  using Pattern = std::function<bool(int x, int y)>;
  struct Case {
    const char* name;
    Pattern source, expected;
  } cases[] = {
      {"isolated set pixel", [](int x, int y) { return x == 10 && y == 7; },
       [](int, int) { return false; }},
      {"set column", [](int x, int) { return x == 10; },
       [](int, int) { return false; }},
      {"set row", [](int, int y) { return y == 7; },
       [](int, int) { return false; }},
      {"two set columns", [](int x, int) { return x == 10 || x == 11; },
       [](int x, int) { return x == 10; }},
      {"two set rows", [](int, int y) { return y == 7 || y == 8; },
       [](int, int y) { return y == 7; }},
      {"clear column", [](int x, int) { return x != 10; },
       [](int x, int) { return x != 9 && x != 10; }},
      {"clear row", [](int, int y) { return y != 7; },
       [](int, int y) { return y != 6 && y != 7; }},
      {"all set", [](int, int) { return true; }, [](int, int) { return true; }},
      {"all clear", [](int, int) { return false; },
       [](int, int) { return false; }},
  };
  for (const Case& c : cases) {
    Image src(24, 16, 1), dst(24, 16, 1);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 24; ++x) src.Set(x, y, c.source(x, y));
    dst.FillSeeded(3);
    Rotate(src, dst, {12, 8}, {12, 8}, 0.0);
    for (int y = 0; y < 15; ++y)
      for (int x = 0; x < 23; ++x)
        ASSERT_EQ(dst.Get(x, y), c.expected(x, y) ? 1u : 0u)
            << c.name << " at " << x << "," << y;
  }
}

TEST(RotateBilinear1, UniformRegionsKeepTheirValueUpToTheEdges) {
  // A full block's truncated weights sum to at least 32766: 254 or more.
  for (double radian : {0.0, 0.3, 1.4, kPi / 2, 3.5}) {
    for (unsigned value : {0u, 1u}) {
      Image src(24, 16, 1), dst(40, 40, 1);
      src.FillValue(value ? 0xFF : 0x00);
      dst.FillValue(value ? 0x00 : 0xFF);
      Image before = dst;
      Rotate(src, dst, {12, 8}, {20, 20}, radian);
      test::NearestModel written(src.desc, dst.desc, {12, 8}, {20, 20}, radian,
                                 8);
      int count = 0;
      for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
          int sx, sy;
          const bool w = written.Sample(x, y, &sx, &sy);
          count += w;
          ASSERT_EQ(dst.Get(x, y), w ? value : before.Get(x, y))
              << radian << " at " << x << "," << y;
        }
      EXPECT_GT(count, 0);
    }
  }
}

// The sampler on its own, with positions carrying the bit kernel's bias.
class SampleBilinear1Test : public ::testing::Test {
 protected:
  SampleBilinear1Test() : src(24, 4, 1) {}

  // Sets the block with top-left pixel (sx, sy) from the low four bits of
  // `bits`: p00, p10, p01, p11.
  void SetBlock(int sx, int sy, int bits) {
    src.Set(sx, sy, bits & 1);
    src.Set(sx + 1, sy, bits >> 1 & 1);
    src.Set(sx, sy + 1, bits >> 2 & 1);
    src.Set(sx + 1, sy + 1, bits >> 3 & 1);
  }

  // Samples at source position (sx + fx, sy + fy) of a rectangle whose last
  // column and row are X1 and Y1.
  int Sample(int sx, int sy, int fx, int fy, int X1 = 22, int Y1 = 2) {
    return SampleBilinear1(
        Y1 + 1, (sx + 8) * 32768 + fx, (sy + 1) * 32768 + fy,
        reinterpret_cast<std::uintptr_t>(src.desc.addr) - src.rowbytes - 1,
        src.rowbytes, X1 + 8);
  }

  Image src;
};

TEST_F(SampleBilinear1Test, HalfFractionsCountTheSetPixels) {
  for (int sx : {3, 7}) {  // inside a byte and across a byte boundary
    for (int bits = 0; bits < 16; ++bits) {
      SetBlock(sx, 1, bits);
      const int set =
          (bits & 1) + (bits >> 1 & 1) + (bits >> 2 & 1) + (bits >> 3 & 1);
      const int value = Sample(sx, 1, 16384, 16384);
      EXPECT_EQ(value, set * 8192 * 255 >> 15) << sx << " bits " << bits;
      EXPECT_EQ(value >= 128, set >= 3) << sx << " bits " << bits;
    }
  }
}

TEST_F(SampleBilinear1Test, ExactTieGives127AndTheEdgeRulesIgnoreTheFarSide) {
  struct Case {
    const char* name;
    int sx, sy, fx, fy, bits, value;
  } cases[] = {
      // Half the weight on p00 alone: 255 * 16384 >> 15.
      {"tie in x", 4, 0, 16384, 0, 0b0001, 127},
      {"tie in y", 4, 0, 0, 16384, 0b0100, 127},
      {"truncated full block", 4, 0, 1000, 3000, 0b1111, 254},
      // Last column: p10 and p11 never count, whatever fx.
      {"last column", 22, 0, 30000, 16384, 0b1011, 127},
      {"last column below", 22, 0, 30000, 20000, 0b1110, 255 * 20000 >> 15},
      // Last row: p01 and p11 never count, whatever fy.
      {"last row", 4, 2, 16384, 30000, 0b1101, 127},
      {"last row right", 4, 2, 20000, 30000, 0b1110, 255 * 20000 >> 15},
      // Last column of the last row: the pixel itself.
      {"corner set", 22, 2, 30000, 30000, 0b0001, 255},
      {"corner clear", 22, 2, 30000, 30000, 0b1110, 0},
  };
  for (const Case& c : cases) {
    src.FillValue(0);
    SetBlock(c.sx, c.sy, c.bits);
    EXPECT_EQ(Sample(c.sx, c.sy, c.fx, c.fy), c.value) << c.name;
  }
}

TEST_F(SampleBilinear1Test, ReadsOnlyTheBitsItsRuleNeeds) {
  // Rows of two bytes, the buffer ending with the rectangle's last pixel
  // (column 15 of row 3): under AddressSanitizer a read of the pixel right
  // of it, or below the last row, is caught.
  const int rowbytes = 2, height = 4;
  std::vector<unsigned char> pixels(rowbytes * height, 0xFF);
  const std::uintptr_t row_base =
      reinterpret_cast<std::uintptr_t>(pixels.data()) - rowbytes - 1;
  const int last_column = 15 + 8, last_row = 3 + 1;
  struct Case {
    int sx, sy, value;
  } cases[] = {{15, 3, 255}, {14, 3, 255}, {15, 2, 255}, {0, 0, 254}};
  for (const Case& c : cases) {
    const int U = (c.sx + 8) * 32768 + 12345, V = (c.sy + 1) * 32768 + 23456;
    EXPECT_EQ(SampleBilinear1(last_row, U, V, row_base, rowbytes, last_column),
              c.value)
        << c.sx << "," << c.sy;
  }
}

TEST(RotateBilinear1, ReadsNothingBeyondTheSourceRectangle) {
  // The buffer starts at the rectangle's first pixel and ends with the byte
  // of its last one, the last column ending a byte.
  const int width = 24, height = 6, rowbytes = 4;
  std::vector<unsigned char> pixels((height - 1) * rowbytes + width / 8);
  test::Prng prng(9);
  for (unsigned char& b : pixels) b = prng.Next() >> 24;
  Image bits(width, height, 1, 1);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < width / 8; ++i)
      bits.row(y)[i] = pixels[y * rowbytes + i];
  IMAGEDESC src{pixels.data(), rowbytes, height, {0, 0, width, height}};
  for (double radian : {0.0, kPi / 2, kPi, 3 * kPi / 2, 0.2, 1.4, -0.4}) {
    for (IMAGEPOINT pos1 : {IMAGEPOINT{0, 0}, IMAGEPOINT{23, 5}}) {
      const IMAGEPOINT pos2{20, 20};
      Image expected(40, 40, 1), dst(40, 40, 1);
      RotateBilinear1(&bits.desc, &expected.desc, &pos1, &pos2, radian);
      RotateBilinear1(&src, &dst.desc, &pos1, &pos2, radian);
      ASSERT_EQ(dst.bytes, expected.bytes) << radian;
    }
  }
}

}  // namespace
}  // namespace skewmend::rotate
