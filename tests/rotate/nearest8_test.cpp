/*
 * Checks the 8-bit nearest kernel, which walks the destination by rows or by columns depending on
 * the angle. Both walks must give the bytes that ExpectedNearest computes pixel by pixel, over
 * listed angles, seeded cases and images stored bottom-up. Separate tests fix the angles at which
 * the walk changes, an exact quarter turn, and the way in through fnSkewmend.
 */
#include <gtest/gtest.h>

#include <algorithm>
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
  return RotateNearest8(&src.desc, &dst.desc, &pos1, &pos2, radian);
}

// Angles on both sides of every change of walk, the quarter turns, and
// negative angles just below multiples of 90 degrees, whose whole degrees
// fall in the quarter after their own.
const double kAngleDegrees[] = {
    0,      5,      30,     45,     69,     69.9,  70,    70.5,   89.5,
    90,     90.5,   100,    110,    110.9,  111,   135,   180,    200,
    249,    249.5,  250,    270,    280,    290,   290.9, 291,    359.5,
    450,    -0.5,   -30,    -69.5,  -70.5,  -89.5, -90.3, -110.5, -179.6,
    -180.4, -269.8, -270.5, -290.5, -359.5,
};

TEST(RotateNearest8, EveryWalkWritesWhatThePerPixelTestGives) {
  Image src(37, 29, 8, 1);
  src.FillSeeded(11);
  src.desc.srect = IMAGERECT{3, 2, 30, 25};
  Image dst(61, 53, 8, 3);
  dst.desc.srect = IMAGERECT{2, 3, 55, 48};
  const IMAGEPOINT pos1{18, 14}, pos2{30, 27};
  for (double degrees : kAngleDegrees) {
    // Refilled for each angle: pixels left from a neighbouring angle, such as 69.9 before 70,
    // could hide one that the kernel failed to write.
    dst.FillSeeded(12);
    const double radian = degrees * kPi / 180;
    Image expected = ExpectedNearest(src, dst, pos1, pos2, radian);
    EXPECT_EQ(Rotate(src, dst, pos1, pos2, radian), 0);
    // Compares the whole buffer, so writes outside the destination rectangle or into the row
    // padding fail too.
    EXPECT_EQ(dst.bytes, expected.bytes) << degrees << " degrees";
  }
}

TEST(RotateNearest8, AgreesWithThePerPixelTestOnSeededCases) {
  // Half the angles in the bands of the column walk, all kinds of clipping.
  test::Prng prng(88);
  for (int i = 0; i < 300; ++i) {
    test::RandomRotation r(prng, 8, i);
    Image& src = r.src;
    Image& dst = r.dst;
    const IMAGEPOINT pos1 = r.pos1, pos2 = r.pos2;
    int tenths = r.tenths;
    // The remainder is 0 to 409, so the angles run from 70.0 to 110.9 or from 250.0 to 290.9, and
    // the last whole degree is covered in full. Negative ones stay in the bands: -110.9 truncates
    // to -110 and wraps to 250. Odd cases keep their random angle.
    if (i % 2 == 0)  // 70..110 or 250..290, either sign
      tenths = (tenths < 0 ? -1 : 1) * ((i % 4 == 0 ? 700 : 2500) +
                                        static_cast<int>(prng.Next() % 410));
    const double radian = tenths * kPi / 1800;
    Image expected = ExpectedNearest(src, dst, pos1, pos2, radian);
    Rotate(src, dst, pos1, pos2, radian);
    ASSERT_EQ(dst.bytes, expected.bytes)
        << "case " << i << ", " << tenths / 10.0 << " degrees";
  }
}

TEST(RotateNearest8, WalksColumnsWithinTwentyDegreesOfAQuarterTurn) {
  struct Case {
    int deg;
    bool columns;
  } cases[] = {{0, false},  {69, false},  {70, true},   {90, true},
               {110, true}, {111, false}, {180, false}, {249, false},
               {250, true}, {270, true},  {290, true},  {291, false},
               {359, false}};
  // Takes whole degrees, with both ends of each band included: 110.9 counts as 110 and walks
  // columns, 111 walks rows. If the bands move, the angles listed in kAngleDegrees must follow to
  // stay on both sides of the change.
  for (const Case& c : cases)
    EXPECT_EQ(Nearest8WalksColumns(c.deg), c.columns) << c.deg;
}

TEST(RotateNearest8, QuarterTurnMapsPixelsExactly) {
  Image src(16, 12, 8), dst(40, 40, 8);
  src.FillSeeded(3);
  dst.FillValue(0xEE);
  const IMAGEPOINT pos1{7, 5}, pos2{20, 20};
  Rotate(src, dst, pos1, pos2, kPi / 2);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // Destination (22, 19) comes from source (8, 7); a position outside the source must leave
      // the 0xEE background.
      int sx = pos1.x - (y - pos2.y), sy = pos1.y + (x - pos2.x);
      bool in = sx >= 0 && sx < 16 && sy >= 0 && sy < 12;
      EXPECT_EQ(dst.Get(x, y), in ? src.Get(sx, sy) : 0xEEu) << x << "," << y;
    }
  EXPECT_TRUE(dst.GuardsIntact());
}

// An image whose rows run upwards in memory: row y is the buffer's row
// height - 1 - y, reached with a negative row pitch.
IMAGEDESC BottomUp(Image& image) {
  // The descriptor points into the image's own buffer, so drawing through it changes that image,
  // which must outlive it.
  IMAGEDESC d = image.desc;
  d.addr = image.row(image.height - 1);
  d.rowbytes = -image.rowbytes;
  return d;
}
Image Flipped(const Image& image) {
  Image out = image;
  // Moves whole rows, padding included, so that complete buffers can still be compared.
  for (int y = 0; y < image.height; ++y)
    std::copy(image.row(y), image.row(y) + image.rowbytes,
              out.row(image.height - 1 - y));
  return out;
}

TEST(RotateNearest8, FollowsRowsOfBottomUpImages) {
  Image src(23, 19, 8, 1), dst(31, 29, 8, 2);
  src.FillSeeded(5);
  const IMAGEPOINT pos1{11, 9}, pos2{15, 14};
  // 20 and 160 degrees walk rows, 80 and -80 columns, so both walks meet the negative pitch.
  for (double degrees : {20.0, 80.0, -80.0, 160.0}) {
    dst.FillSeeded(6);
    const double radian = degrees * kPi / 180;
    // Seen through the negative pitch, the buffers are these images.
    Image expected = Flipped(
        ExpectedNearest(Flipped(src), Flipped(dst), pos1, pos2, radian));
    IMAGEDESC s = BottomUp(src), d = BottomUp(dst);
    RotateNearest8(&s, &d, &pos1, &pos2, radian);
    EXPECT_EQ(dst.bytes, expected.bytes) << degrees << " degrees";
  }
}

TEST(RotateNearest8, IsTheKernelOfEightBitNearestRequests) {
  Image src(20, 20, 8), dst(30, 30, 8);
  src.FillSeeded(7);
  dst.FillValue(0x11);
  // 80 degrees lies in a column band, so the request also exercises that walk.
  const double radian = 80 * kPi / 180;
  Image expected = ExpectedNearest(src, dst, {10, 10}, {15, 15}, radian);
  SKEWMEND rec = test::MakeRecord(src, dst, {10, 10}, {15, 15}, radian);
  EXPECT_EQ(fnSkewmend(&rec), 0);
  EXPECT_EQ(dst.bytes, expected.bytes);
}

}  // namespace
}  // namespace skewmend::rotate
