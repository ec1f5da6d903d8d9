/*
 * Checks bilevel drawing in two layers. StoreBitRun is first driven on bare byte rows: it must
 * take one bit from its callback per pixel, in order, and keep the bits around the run.
 * RotateNearest1 then draws whole images, whose result is compared with the source, with a
 * hand-written pixel mapping, or with ExpectedNearest. That model takes the untouched destination
 * as its background, so it has to run before the kernel draws. The last test sends the same kind
 * of request through fnSkewmend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

#include "rotate/bit_run.h"
#include "rotate/kernels.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

// Pixel 0 is the top bit of byte 0, so x = 10 reads byte 1 shifted right by 5.
int BitOf(const std::vector<unsigned char>& row, int x) {
  return row[x >> 3] >> (7 - (x & 7)) & 1;
}

// Stores a run of pseudo-random bits over a row of old bytes.  The row ends
// with the run's last byte, so a sanitized build catches any access beyond.
struct StoredRun {
  std::vector<unsigned char> before, after, bits;
  // Serves both as the count of callback calls and as the index of the next bit handed out.
  int calls = 0;
};
StoredRun StoreRun(int x_first, int x_last, unsigned char old_fill,
                   std::uint32_t seed) {
  StoredRun r;
  r.before.assign((x_last >> 3) + 1, old_fill);
  if (seed != 0) {
    // Seed 0 keeps the uniform old_fill background; any other seed replaces it, so the fill
    // matters for seed 0 alone.
    test::Prng prng(seed);
    for (unsigned char& b : r.before) b = prng.Next() >> 24;
  }
  // The offset gives the run another seed than the background, and a mixed pattern even when seed
  // is 0.
  test::Prng bits(seed + 7);
  for (int x = x_first; x <= x_last; ++x) r.bits.push_back(bits.Next() >> 31);
  std::vector<unsigned char> row(r.before);
  StoreBitRun(row.data(), x_first, x_last, [&] { return r.bits[r.calls++]; });
  r.after = row;
  return r;
}

TEST(StoreBitRun, WritesTheRunBitsAndKeepsEveryOtherBit) {
  struct Case {
    int x_first, x_last;
  } cases[] = {
      {3, 5},   // inside one byte, old bits on both sides survive
      {5, 18},  // partial, whole and partial byte
      {2, 15},  // ends at bit 0 of its byte
      {8, 15},  // exactly one whole byte
      {0, 7},  {0, 0},   {7, 7},  {7, 8},  {0, 8},
      {6, 7},  {13, 14}, {1, 30}, {0, 31}, {9, 40},
  };
  for (const Case& c : cases)
    for (std::uint32_t seed : {0u, 1u, 2u, 3u})
      for (unsigned char fill : {0x00, 0xFF}) {
        StoredRun r = StoreRun(c.x_first, c.x_last, fill, seed);
        SCOPED_TRACE(testing::Message()
                     << c.x_first << ".." << c.x_last << " seed " << seed);
        // One call per pixel, no more at the partial bytes: 5..18 takes 14.
        EXPECT_EQ(r.calls, c.x_last - c.x_first + 1);
        for (int x = 0; x < static_cast<int>(r.after.size()) * 8; ++x) {
          bool in_run = x >= c.x_first && x <= c.x_last;
          EXPECT_EQ(BitOf(r.after, x),
                    in_run ? r.bits[x - c.x_first] : BitOf(r.before, x))
              << "pixel " << x;
        }
      }
}

TEST(StoreBitRun, ComposesTheEndBytesWithTheirOldBits) {
  // Pixels 5 to 7 are the low three bits of byte 0 (0xAA | 0x07 = 0xAF), pixels 16 to 18 the high
  // three of byte 2 (0xAA | 0xE0 = 0xEA). Byte 3 lies past the run and keeps 0x5A.
  std::vector<unsigned char> row = {0xAA, 0xAA, 0xAA, 0x5A};
  StoreBitRun(row.data(), 5, 18, [] { return 1; });
  EXPECT_EQ(row, (std::vector<unsigned char>{0xAF, 0xFF, 0xEA, 0x5A}));

  row = {0xAA, 0xAA};
  StoreBitRun(row.data(), 3, 5, [] { return 1; });  // bits 4, 3, 2
  EXPECT_EQ(row, (std::vector<unsigned char>{0xBE, 0xAA}));

  // Zero bits have to clear old ones; a store that merely ORs its bits in would leave 0x5A in the
  // middle.
  row = {0x5A, 0x5A, 0x5A};
  StoreBitRun(row.data(), 8, 15, [] { return 0; });
  EXPECT_EQ(row, (std::vector<unsigned char>{0x5A, 0x00, 0x5A}));
}

TEST(StoreBitRun, FeedsThePixelsInOrderFromTheFirst) {
  // Pixel x gets bit x mod 2 of its index in the run, so a skipped or
  // repeated call shifts the pattern.
  std::vector<unsigned char> row(3, 0);
  // Pixel x receives (x - 1) & 1, so the even pixels are set: 2, 4 and 6 give 0x2A in byte 0, and
  // 16, 18 and 20 give 0xA8 in byte 2.
  int i = 0;
  StoreBitRun(row.data(), 1, 20, [&] { return i++ & 1; });
  EXPECT_EQ(i, 20);
  EXPECT_EQ(row, (std::vector<unsigned char>{0x2A, 0xAA, 0xA8}));
}

using test::ExpectedNearest;
using test::Image;

const double kPi = std::acos(-1.0);

int Rotate(Image& src, Image& dst, IMAGEPOINT pos1, IMAGEPOINT pos2,
           double radian) {
  // Calls the kernel directly, not through fnSkewmend; pos1 is the centre in the source and pos2
  // the point it lands on in the destination.
  return RotateNearest1(&src.desc, &dst.desc, &pos1, &pos2, radian);
}

TEST(RotateNearest1, RunsWriteTheirBitsAndKeepTheRestOfTheirBytes) {
  // Unrotated, each row's run is the source rectangle's columns.
  struct Case {
    int x_first, x_last;
  } cases[] = {{3, 5}, {5, 18}, {2, 15}, {8, 15}, {0, 47}, {17, 17}};
  for (const Case& c : cases) {
    Image src(48, 6, 1), dst(48, 6, 1, 1);
    src.FillSeeded(21);
    dst.FillSeeded(22);
    // Equal centres and no turn make source and destination coordinates the same, so this
    // rectangle alone sets the run: 5..18 becomes x = 5, width 14. Rows 0 and 5 lie outside it and
    // must stay as they were.
    src.desc.srect = IMAGERECT{c.x_first, 1, c.x_last - c.x_first + 1, 4};
    const Image before = dst;
    EXPECT_EQ(Rotate(src, dst, {9, 2}, {9, 2}, 0.0), 0);
    for (int y = 0; y < 6; ++y) {
      for (int x = 0; x < 48; ++x) {
        bool in = x >= c.x_first && x <= c.x_last && y >= 1 && y <= 4;
        ASSERT_EQ(dst.Get(x, y), in ? src.Get(x, y) : before.Get(x, y))
            << c.x_first << ".." << c.x_last << " at " << x << "," << y;
      }
      EXPECT_EQ(dst.row(y)[6], before.row(y)[6]);  // row padding
    }
    EXPECT_TRUE(dst.GuardsIntact());
  }
}

TEST(RotateNearest1, NeverChangesBitsLeftOfADestinationStartingMidByte) {
  Image src(40, 40, 1), dst(40, 40, 1);
  src.FillSeeded(31);
  const IMAGEPOINT pos1{20, 20}, pos2{20, 20};
  for (double radian : {0.0, 0.3, -1.2, kPi / 2, 2.5}) {
    dst.FillSeeded(32);
    dst.desc.srect = IMAGERECT{5, 3, 27, 30};
    const Image before = dst;
    Image expected = ExpectedNearest(src, dst, pos1, pos2, radian);
    Rotate(src, dst, pos1, pos2, radian);
    EXPECT_EQ(dst.bytes, expected.bytes) << radian;
    // Pixels 0 to 4, the bits under 0xF8, share their byte with the first pixels of the rectangle
    // at x = 5.
    for (int y = 0; y < 40; ++y)
      EXPECT_EQ(dst.row(y)[0] & 0xF8, before.row(y)[0] & 0xF8) << y;
  }
}

TEST(RotateNearest1, QuarterTurnMapsBitsExactly) {
  Image src(21, 13, 1), dst(40, 40, 1);
  src.FillSeeded(3);
  dst.FillValue(0x5A);
  const Image before = dst;
  const IMAGEPOINT pos1{7, 5}, pos2{20, 20};
  Rotate(src, dst, pos1, pos2, kPi / 2);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) {
      // The inverse of a quarter turn: destination (22, 19) comes from source (7 + 1, 5 + 2) = (8,
      // 7).
      int sx = pos1.x - (y - pos2.y), sy = pos1.y + (x - pos2.x);
      bool in = sx >= 0 && sx < 21 && sy >= 0 && sy < 13;
      EXPECT_EQ(dst.Get(x, y), in ? src.Get(sx, sy) : before.Get(x, y))
          << x << "," << y;
    }
}

TEST(RotateNearest1, AgreesWithThePerPixelTestOverAnglesAndClipping) {
  // Rectangles and centres at every bit offset; angles include the quarter
  // turns and negative ones just below multiples of 90 degrees.
  const double degrees[] = {0,    0.5, 10,    45,    69.9,   70,     89.5,
                            90,   91,  135,   180,   225,    270,    300,
                            -0.5, -30, -89.7, -90.5, -180.4, -270.5, -359.5};
  test::Prng prng(101);
  for (int i = 0; i < 240; ++i) {
    test::RandomRotation r(prng, 1, i, 60, 30, 70, 40);
    Image& src = r.src;
    Image& dst = r.dst;
    const IMAGEPOINT pos1 = r.pos1, pos2 = r.pos2;
    // The 21 listed angles serve two cases each, i = 0 to 41; from 42 on the angle is the random
    // one, in tenths of a degree.
    double deg = i < 2 * static_cast<int>(std::size(degrees)) ? degrees[i / 2]
                                                              : r.tenths / 10.0;
    const double radian = deg * kPi / 180;
    Image expected = ExpectedNearest(src, dst, pos1, pos2, radian);
    Rotate(src, dst, pos1, pos2, radian);
    ASSERT_EQ(dst.bytes, expected.bytes)
        << "case " << i << ", " << deg << " degrees";
  }
}

TEST(RotateNearest1, IsTheKernelOfBitNearestRequests) {
  Image src(30, 20, 1), dst(37, 30, 1);
  src.FillSeeded(41);
  dst.FillSeeded(42);
  const double radian = -0.2;
  Image expected = ExpectedNearest(src, dst, {10, 10}, {15, 15}, radian);
  SKEWMEND rec = test::MakeRecord(src, dst, {10, 10}, {15, 15}, radian);
  EXPECT_EQ(fnSkewmend(&rec), 0);
  EXPECT_EQ(dst.bytes, expected.bytes);

  // A row of 1-bit pixels holds eight per byte of the pitch: 40 here.
  Image wide(40, 4, 1), out(40, 4, 1);
  wide.FillSeeded(43);
  rec = test::MakeRecord(wide, out, {0, 0}, {0, 0}, 0.0);
  EXPECT_EQ(fnSkewmend(&rec), 0);
  EXPECT_EQ(out.bytes, wide.bytes);
  // The width stays 40, so the rectangle now spans columns 1 to 40 while the row ends at 39, and
  // the request must be refused.
  rec.srcimg.srect.x = 1;  // one column past the row
  EXPECT_EQ(fnSkewmend(&rec), -1);
}

}  // namespace
}  // namespace skewmend::rotate
