/*
 * Checks the 24-bit bilinear rotation kernel against arithmetic done independently for one
 * destination pixel at a time. BilinearModel maps a destination pixel back to a source block and
 * its fractions, and ExpectedBilinear24 turns that into the whole buffer the kernel should leave
 * behind. Some tests compare complete buffers with that result, others use values worked out by
 * hand. The expected buffer has to be built before the kernel runs, because it starts from the
 * destination's earlier contents and the kernel overwrites them.
 */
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

// The points are taken by value so that callers can pass braced literals, while the kernel still
// receives addresses. The result is the kernel's status, which is 0 on success.
int Rotate(Image& src, Image& dst, IMAGEPOINT pos1, IMAGEPOINT pos2,
           double radian) {
  return RotateBilinear24(&src.desc, &dst.desc, &pos1, &pos2, radian);
}

// Rounds towards minus infinity, where plain division would round towards zero. With v = -16384
// and d = 32768 this gives -(49151 / 32768) = -1 instead of 0. It needs d > 0.
long long FloorDiv(long long v, long long d) {
  return v >= 0 ? v / d : -((-v + d - 1) / d);
}

// The closed-form sampling of one destination pixel: the block's top-left
// pixel and the fractions, or false when the pixel is not written.
struct BilinearModel {
  BilinearModel(const IMAGEDESC& src, const IMAGEDESC& dst, IMAGEPOINT pos1,
                IMAGEPOINT pos2, double radian)
      : window(src, dst, pos1, pos2, radian, 1) {}

  // The outputs are left unset when the destination pixel is outside the window, so callers may
  // read them only after a true result.
  bool Block(int x, int y, int* sx, int* sy, int* fx, int* fy) const {
    const test::NearestModel& w = window;
    if (x < w.left || x > w.right || y < w.top || y > w.bottom) return false;
    long long ex = x - w.pos2.x, ey = y - w.pos2.y;
    // Positions are fixed point with 15 fraction bits, and the added 16384 is half a pixel. With
    // no turn and pos1.x = 7, the pixel at pos2 gets U = 7 * 32768 + 16384, hence sx = 7 and fx =
    // 16384. Flooring keeps both fractions within 0..32767 even for negative positions.
    long long U = w.pos1.x * 32768LL + ex * w.cosQ + ey * w.sinQ + 16384;
    long long V = w.pos1.y * 32768LL - ex * w.sinQ + ey * w.cosQ + 16384;
    *sx = static_cast<int>(FloorDiv(U, 32768));
    *sy = static_cast<int>(FloorDiv(V, 32768));
    *fx = static_cast<int>(U - 32768LL * *sx);
    *fy = static_cast<int>(V - 32768LL * *sy);
    // The last column and row count as valid top-left pixels although their right or lower
    // neighbour lies outside; the caller must then leave that neighbour out.
    return *sx >= w.X0 && *sx <= w.X1 && *sy >= w.Y0 && *sy <= w.Y1;
  }

  test::NearestModel window;
};

// Expected destination of RotateBilinear24, pixel by pixel and byte by byte.
Image ExpectedBilinear24(const Image& src, const Image& dst_before,
                         IMAGEPOINT pos1, IMAGEPOINT pos2, double radian) {
  // Starting from a copy keeps the earlier bytes wherever the model writes nothing, so comparing
  // whole buffers also catches stray writes.
  Image out = dst_before;
  BilinearModel model(src.desc, dst_before.desc, pos1, pos2, radian);
  const int X1 = model.window.X1, Y1 = model.window.Y1;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx, sy, fx, fy;
      if (!model.Block(x, y, &sx, &sy, &fx, &fy)) continue;
      const int gx = 32768 - fx, gy = 32768 - fy;
      for (int i = 0; i < 3; ++i) {
        // Pixels are fetched only when a branch asks for them, so the edge branches never touch a
        // neighbour past X1 or Y1.
        auto p = [&](int dx, int dy) {
          return static_cast<int>(src.row(sy + dy)[3 * (sx + dx) + i]);
        };
        // On an edge the two weights are exact, but inside each of the four products is truncated
        // to 15 bits before it is used, and that order affects the result. With both fractions
        // 16384 each weight is 8192, so values 10, 20, 30 and 41 give 101 * 8192 >> 15 = 25. The
        // intermediate values fit in an int, as gx * gy is at most 2^30.
        int v;
        if (sx == X1 && sy == Y1)
          v = p(0, 0);
        else if (sx == X1)
          v = (p(0, 0) * gy + p(0, 1) * fy) >> 15;
        else if (sy == Y1)
          v = (p(0, 0) * gx + p(1, 0) * fx) >> 15;
        else
          v = (p(0, 0) * ((gx * gy) >> 15) + p(1, 0) * ((fx * gy) >> 15) +
               p(0, 1) * ((gx * fy) >> 15) + p(1, 1) * ((fx * fy) >> 15)) >>
              15;
        out.row(y)[3 * x + i] = static_cast<unsigned char>(v);
      }
    }
  return out;
}

// Averages the three low bytes separately, so no carry crosses from one to the next. Unused
// operands are passed as 0 and count is the number of real ones: bytes 1 and 2 with count 2 give
// 1.
std::uint32_t PerByte(std::uint32_t a, std::uint32_t b, std::uint32_t c,
                      std::uint32_t d, int count) {
  std::uint32_t r = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    std::uint32_t sum = (a >> shift & 0xFF) + (b >> shift & 0xFF) +
                        (c >> shift & 0xFF) + (d >> shift & 0xFF);
    r |= (sum / count) << shift;
  }
  return r;
}

TEST(RotateBilinear24, ExactBlocksAverageWithTheEdgeRules) {
  // At 0 and a quarter turn every fraction is one half, so each written pixel
  // is the mean, rounded down, of the block its position names.
  struct Case {
    double radian;
    IMAGEPOINT pos1, pos2;
    bool quarter_turn;  // block (pos1.x - ey, pos1.y + ex), else (x, y)
  } cases[] = {{0.0, {7, 5}, {7, 5}, false}, {kPi / 2, {7, 5}, {20, 20}, true}};
  for (const Case& c : cases) {
    Image src(16, 12, 24), dst(40, 40, 24);
    src.FillSeeded(11);
    // The rectangle covers columns 2 to 13 and rows 1 to 10 of a larger image, so real pixels lie
    // beyond its edges and would change the mean if they were blended in.
    src.desc.srect = IMAGERECT{2, 1, 12, 10};
    const int X1 = 13, Y1 = 10;
    dst.FillValue(0x5A);
    Image before = dst;
    EXPECT_EQ(Rotate(src, dst, c.pos1, c.pos2, c.radian), 0);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const int ex = x - c.pos2.x, ey = y - c.pos2.y;
        // For the quarter turn, destination (22, 17) has ex = 2 and ey = -3, which names source
        // block (10, 7).
        const int sx = c.pos1.x + (c.quarter_turn ? -ey : ex);
        const int sy = c.pos1.y + (c.quarter_turn ? ex : ey);
        std::uint32_t expected;
        if (sx < 2 || sx > X1 || sy < 1 || sy > Y1)
          expected = before.Get(x, y);
        else if (sx == X1 && sy == Y1)
          expected = src.Get(sx, sy);
        else if (sx == X1)
          expected = PerByte(src.Get(sx, sy), src.Get(sx, sy + 1), 0, 0, 2);
        else if (sy == Y1)
          expected = PerByte(src.Get(sx, sy), src.Get(sx + 1, sy), 0, 0, 2);
        else
          expected = PerByte(src.Get(sx, sy), src.Get(sx + 1, sy),
                             src.Get(sx, sy + 1), src.Get(sx + 1, sy + 1), 4);
        ASSERT_EQ(dst.Get(x, y), expected)
            << "radian " << c.radian << " at " << x << "," << y;
      }
    // The loop above looks only at pixels, so writes outside the rows need this separate check.
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(RotateBilinear24, UniformRegionLosesOneWhereTruncatedWeightsFallShort) {
  // The four truncated weights sum to 32766 unless fx * fy is a multiple of
  // 32768; the edge rules' two weights always sum to 32768.
  const double radian = 0.3;
  for (int v : {0, 1, 128, 255}) {
    Image src(24, 20, 24), dst(40, 40, 24);
    src.FillValue(static_cast<unsigned char>(v));
    dst.FillValue(0x33);
    const IMAGEPOINT pos1{12, 10}, pos2{20, 20};
    Rotate(src, dst, pos1, pos2, radian);
    BilinearModel model(src.desc, dst.desc, pos1, pos2, radian);
    int short_weights = 0, full_weights = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        int sx, sy, fx, fy;
        std::uint32_t expected = 0x333333;
        if (model.Block(x, y, &sx, &sy, &fx, &fy)) {
          // Columns up to 22 and rows up to 18 have all four neighbours in this 24 by 20 source;
          // 23 and 19 fall under the edge rules and keep full weight.
          bool falls_short =
              sx < 23 && sy < 19 && (static_cast<long long>(fx) * fy) % 32768;
          (falls_short ? short_weights : full_weights)++;
          // For v = 255 the short weights give 255 * 32766 >> 15 = 254, and for v = 1 they give 0.
          // Zero has nothing to lose, hence the v > 0 condition.
          expected = (v > 0 && falls_short ? v - 1 : v) * 0x010101u;
        }
        ASSERT_EQ(dst.Get(x, y), expected) << "v " << v << " " << x << "," << y;
      }
    // Both counts must be positive, or the loop could pass without having met one of the two
    // cases. The pixel at pos2 has both fractions at 16384 and so has full weight.
    EXPECT_GT(short_weights, 0);
    EXPECT_GT(full_weights, 0);
  }
}

// Division that rounds towards zero would turn the position -1/2 into column or row 0, pass the
// bounds test and write a pixel that must stay untouched.
TEST(RotateBilinear24, PositionsLeftOfOrAboveTheOriginAreNotWritten) {
  // pos1 on the first column (row) and pos2 five further: destination column
  // (row) 4 maps to -1/2 pixel, floor -1, and must stay as it was.
  struct Case {
    IMAGEPOINT pos1, pos2;
    bool rows;
  } cases[] = {{{0, 6}, {5, 6}, false}, {{6, 0}, {6, 5}, true}};
  for (const Case& c : cases) {
    Image src(12, 12, 24), dst(20, 20, 24);
    src.FillSeeded(5);
    dst.FillValue(0xEE);
    Image before = dst;
    Rotate(src, dst, c.pos1, c.pos2, 0.0);
    Image expected = ExpectedBilinear24(src, before, c.pos1, c.pos2, 0.0);
    EXPECT_EQ(dst.bytes, expected.bytes);
    for (int i = 0; i < 16; ++i) {
      int x4 = c.rows ? i : 4, y4 = c.rows ? 4 : i;
      int x5 = c.rows ? i : 5, y5 = c.rows ? 5 : i;
      EXPECT_EQ(dst.Get(x4, y4), 0xEEEEEEu) << i;
      // Positions 12 to 15 lie past the 12-pixel source and are not written, so a change is
      // expected only well inside it. The check relies on the seeded averages differing from the
      // fill value.
      if (i >= 1 && i <= 10) {
        EXPECT_NE(dst.Get(x5, y5), 0xEEEEEEu) << i;
      }
    }
  }
}

TEST(RotateBilinear24, OnePixelRectangleIsCopiedUnchanged) {
  for (double radian : {0.0, 0.3, kPi / 2, 2.0, -0.7, kPi}) {
    Image src(9, 9, 24), dst(20, 20, 24);
    src.FillSeeded(8);
    // The other seeded pixels surround this one, so blending in a neighbour would show as a
    // different value.
    src.desc.srect = IMAGERECT{4, 3, 1, 1};
    dst.FillValue(0x11);
    Rotate(src, dst, {4, 3}, {10, 10}, radian);
    // pos2 maps exactly onto pos1, so it is always written.
    EXPECT_EQ(dst.Get(10, 10), src.Get(4, 3)) << radian;
    // A changed pixel anywhere in the destination is accepted only if it is an exact copy of the
    // source pixel.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 20; ++x)
        if (dst.Get(x, y) != 0x111111u) {
          EXPECT_EQ(dst.Get(x, y), src.Get(4, 3)) << radian;
        }
  }
}

// Rectangle shapes that exercise the edge rules, over a table of angles
// including the quarter-turn boundaries and small negative angles.
TEST(RotateBilinear24, AgreesWithTheModelOverShapesAndAngles) {
  const IMAGERECT shapes[] = {{0, 0, 17, 13}, {3, 2, 1, 9},  {3, 2, 11, 1},
                              {5, 5, 1, 1},   {0, 0, 1, 13}, {0, 12, 17, 1},
                              {4, 3, 2, 2}};
  const double angles[] = {0.0,
                           kPi / 2,
                           kPi,
                           3 * kPi / 2,
                           -kPi / 360,
                           -1.0 / 200,
                           -90.5 * kPi / 180,
                           0.01,
                           1.4,
                           kPi / 6,
                           kPi / 4,
                           -2.5,
                           4.0,
                           5.9};
  for (const IMAGERECT& r : shapes)
    for (double radian : angles) {
      Image src(17, 13, 24, 1), dst(45, 45, 24, 3);
      src.FillSeeded(r.x * 31 + r.width);
      dst.FillSeeded(7);
      src.desc.srect = r;
      // This leaves a margin on all sides of the 45 by 45 destination, where the bytes must
      // survive.
      dst.desc.srect = IMAGERECT{1, 2, 42, 40};
      // Halving rounds down, so pos1 stays inside the rectangle even when it is one pixel wide or
      // high.
      const IMAGEPOINT pos1{r.x + r.width / 2, r.y + r.height / 2};
      const IMAGEPOINT pos2{22, 21};
      Image expected = ExpectedBilinear24(src, dst, pos1, pos2, radian);
      Rotate(src, dst, pos1, pos2, radian);
      ASSERT_EQ(dst.bytes, expected.bytes)
          << "rect " << r.x << "," << r.y << " " << r.width << "x" << r.height
          << " radian " << radian;
    }
}

TEST(RotateBilinear24, AgreesWithTheModelOnSeededCases) {
  test::Prng prng(77);
  for (int i = 0; i < 300; ++i) {
    test::RandomRotation r(prng, 24, i);
    Image& src = r.src;
    Image& dst = r.dst;
    const IMAGEPOINT pos1 = r.pos1, pos2 = r.pos2;
    const double radian = r.radian();
    // The model must read dst before Rotate changes it, since r.dst is used in place.
    Image expected = ExpectedBilinear24(src, dst, pos1, pos2, radian);
    Rotate(src, dst, pos1, pos2, radian);
    ASSERT_EQ(dst.bytes, expected.bytes)
        << "case " << i << " radian " << radian;
  }
}

TEST(RotateBilinear24, ReadsNothingBeyondTheSourceRectangle) {
  // The source buffer starts at the rectangle's first pixel and ends with
  // its last pixel, so under AddressSanitizer a read of a neighbour beyond
  // the last column or row, or left of or above the origin, is caught.
  const int width = 11, height = 7, rowbytes = 3 * width + 2;
  // The last row has no padding: 6 * 35 + 33 = 243 bytes, so the buffer ends right at the last
  // pixel.
  std::vector<unsigned char> pixels((height - 1) * rowbytes + 3 * width);
  test::Prng prng(3);
  for (unsigned char& b : pixels) b = prng.Next() >> 24;
  // The model needs an Image, so it gets a copy of the same pixels while the kernel reads the
  // tight buffer.
  Image model_src(width, height, 24, 2);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < 3 * width; ++i)
      model_src.row(y)[i] = pixels[y * rowbytes + i];
  IMAGEDESC src{pixels.data(), rowbytes, height, {0, 0, width, height}};
  for (double radian : {0.0, kPi / 2, kPi, 3 * kPi / 2, 0.2, 2.7, -0.4}) {
    // The two positions are the first and last source pixels, which puts opposite corners of the
    // rectangle at the centre of the turn.
    for (IMAGEPOINT pos1 : {IMAGEPOINT{0, 0}, IMAGEPOINT{10, 6}}) {
      Image dst(30, 30, 24);
      const IMAGEPOINT pos2{15, 15};
      Image expected = ExpectedBilinear24(model_src, dst, pos1, pos2, radian);
      RotateBilinear24(&src, &dst.desc, &pos1, &pos2, radian);
      ASSERT_EQ(dst.bytes, expected.bytes) << radian;
    }
  }
}

}  // namespace
}  // namespace skewmend::rotate
