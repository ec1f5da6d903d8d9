// The fast paths against the plain kernels: for seeded random calls of every
// kernel, in every angle band and at the turns where the paths change, the
// destination buffers must come out identical byte for byte, guards, row
// padding and pixels outside the rectangles included.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rotate/dispatch.h"
#include "skewmend.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using cpu::ActiveSimdLevel;
using cpu::PlainKernels;
using cpu::SetPlainKernels;
using cpu::SetSimdLevelLimit;
using cpu::SimdLevel;
using test::Image;
using test::Prng;

const double kPi = std::acos(-1.0);

// Restores the fast paths, and all of them, however a test ends.
struct PlainSwitchGuard {
  ~PlainSwitchGuard() {
    SetPlainKernels(false);
    SetSimdLevelLimit(SimdLevel::kAvx2);
  }
};

// The processor's level and every lesser one: the paths a processor without
// AVX2, or without SSE2, would take are held to the plain kernels as well.
std::vector<SimdLevel> LevelsHere() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::kNone, SimdLevel::kSse2, SimdLevel::kAvx2})
    if (level <= ActiveSimdLevel()) levels.push_back(level);
  return levels;
}

int Below(Prng& prng, int bound) {
  return static_cast<int>(prng.Next() % static_cast<std::uint32_t>(bound));
}

// A rectangle inside width x height: the whole image half of the time, so
// that large runs and whole tiles occur, else a random part of it.
IMAGERECT SomeRect(Prng& prng, int width, int height) {
  if (Below(prng, 2) == 0) return IMAGERECT{0, 0, width, height};
  const int x = Below(prng, width), y = Below(prng, height);
  return IMAGERECT{x, y, 1 + Below(prng, width - x),
                   1 + Below(prng, height - y)};
}

// Angles in degrees where the choice of path changes or the geometry is
// special, and the angles just beside them.
const double kTurns[] = {
    0,     -0.01,  0.01,  0.5,   2.5,   -3,  20,     45,  69.9,   70,  89.9,
    89.99, 90,     90.01, 110,   110.9, 135, 179.99, 180, 180.01, 250, 269.99,
    270,   270.01, 290,   290.5, -70.5, -90, -90.01, 315, 359.99, 360};

struct Call {
  Image src, dst;
  IMAGEPOINT pos1, pos2;
  bool src_bottom_up, dst_bottom_up;
};

Call RandomCall(Prng& prng, int bpp) {
  Image src(1 + Below(prng, 150), 1 + Below(prng, 150), bpp, Below(prng, 5));
  Image dst(1 + Below(prng, 170), 1 + Below(prng, 170), bpp, Below(prng, 5));
  src.FillSeeded(prng.Next());
  dst.FillSeeded(prng.Next());
  src.desc.srect = SomeRect(prng, src.width, src.height);
  dst.desc.srect = SomeRect(prng, dst.width, dst.height);
  // The centre mostly near the middles, so that most of the picture lands,
  // sometimes anywhere, so that it is clipped.
  const bool central = Below(prng, 4) != 0;
  IMAGEPOINT pos1{src.width / 2, src.height / 2};
  IMAGEPOINT pos2{dst.width / 2, dst.height / 2};
  if (!central) {
    pos1 = IMAGEPOINT{Below(prng, src.width), Below(prng, src.height)};
    pos2 = IMAGEPOINT{Below(prng, dst.width), Below(prng, dst.height)};
  }
  return Call{src, dst, pos1, pos2, Below(prng, 3) == 0, Below(prng, 3) == 0};
}

// The image as the record sees it: rows top-down, or bottom-up with the
// last row first and a negative pitch.
IMAGEDESC View(Image& image, bool bottom_up) {
  IMAGEDESC d = image.desc;
  if (bottom_up) {
    d.addr = image.row(image.height - 1);
    d.rowbytes = -image.rowbytes;
  }
  return d;
}

int RunCall(Call& call, Image& dst, double degrees, bool bilinear) {
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = View(call.src, call.src_bottom_up);
  rec.dstimg = View(dst, call.dst_bottom_up);
  rec.pos1 = call.pos1;
  rec.pos2 = call.pos2;
  rec.bpp = call.src.bpp;
  rec.radian = degrees * kPi / 180;
  rec.correct = bilinear ? 1 : 0;
  return fnSkewmend(&rec);
}

// The call drawn by the plain kernels and by the fast ones of every level
// here into copies of its destination: all accept it and write the same
// bytes.
void ExpectFastWritesWhatPlainWrites(Call& call, double degrees,
                                     bool bilinear) {
  Image plain = call.dst;
  SetPlainKernels(true);
  ASSERT_EQ(RunCall(call, plain, degrees, bilinear), 0);
  SetPlainKernels(false);
  for (SimdLevel level : LevelsHere()) {
    SCOPED_TRACE(testing::Message() << "level " << static_cast<int>(level));
    SetSimdLevelLimit(level);
    Image fast = call.dst;
    ASSERT_EQ(RunCall(call, fast, degrees, bilinear), 0);
    ASSERT_TRUE(plain.bytes == fast.bytes);
  }
  SetSimdLevelLimit(SimdLevel::kAvx2);
}

TEST(FastPaths, WriteWhatThePlainKernelsWrite) {
  PlainSwitchGuard restore;
  struct Kernel {
    int bpp;
    bool bilinear;
  } kernels[] = {{24, false}, {8, false}, {1, false},
                 {24, true},  {8, true},  {1, true}};
  Prng prng(20261223);
  for (const Kernel& k : kernels) {
    // Each turn of the table with three calls, and as many angles drawn
    // anywhere in the circle.
    for (int i = 0; i < 3 * 2 * static_cast<int>(std::size(kTurns)); ++i) {
      const double degrees = i % 2 == 0
                                 ? kTurns[i / 2 % std::size(kTurns)]
                                 : (Below(prng, 7200001) - 3600000) / 10000.0;
      Call call = RandomCall(prng, k.bpp);
      SCOPED_TRACE(testing::Message()
                   << k.bpp << " bits " << (k.bilinear ? "bilinear" : "nearest")
                   << " at " << degrees << " degrees, call " << i);
      ExpectFastWritesWhatPlainWrites(call, degrees, k.bilinear);
      if (HasFatalFailure()) return;
    }
  }
}

// A whole page of the size the benchmark uses would be slow on the plain
// path; a tall strip through many tiles at and near the quarter turns is
// enough to cross tile and block boundaries in every direction, and
// destination rectangles narrower than the turned strip, starting and ending
// at every bit of a byte, place the ends of the rows at every bit.
TEST(FastPaths, QuarterTurnsOfAStripMatch) {
  PlainSwitchGuard restore;
  for (int bpp : {24, 8, 1})
    for (double degrees : {90.0, 270.0, -90.0, 89.5, 271.0})
      for (bool bilinear : {false, true})
        for (int offset = 0; offset < 8; ++offset) {
          const bool exact = std::fmod(std::fabs(degrees), 90.0) == 0;
          if (offset > 0 && (!exact || bilinear)) continue;
          SCOPED_TRACE(testing::Message() << bpp << " bits at " << degrees
                                          << ", rectangle offset " << offset);
          Call call{Image(203, 517, bpp, 3),
                    Image(531, 211, bpp, 1),
                    IMAGEPOINT{101, 258},
                    IMAGEPOINT{265, 105},
                    false,
                    false};
          call.src.FillSeeded(bpp);
          call.dst.FillSeeded(bpp + 1);
          call.dst.desc.srect =
              IMAGERECT{9 + offset, 1, 500 - offset - (3 * offset) % 8, 209};
          ExpectFastWritesWhatPlainWrites(call, degrees, bilinear);
          if (HasFatalFailure()) return;
        }
}

// Quarter turns of pages taller than a tile of the 24-bit transposition
// (1024 destination rows), with the rectangles cut so that the source's last
// column and the destination's last column fall inside and at tile edges.
TEST(FastPaths, QuarterTurnsAcrossTallTilesMatch) {
  PlainSwitchGuard restore;
  for (int bpp : {24, 8})
    for (double degrees : {90.0, 270.0})
      for (int cut : {0, 1, 5}) {
        SCOPED_TRACE(testing::Message()
                     << bpp << " bits at " << degrees << ", cut " << cut);
        Call call{Image(2100, 29, bpp, 2),
                  Image(41, 2111, bpp, 3),
                  IMAGEPOINT{1050, 14},
                  IMAGEPOINT{20, 1055},
                  false,
                  cut == 1};
        call.src.FillSeeded(bpp + cut);
        call.dst.FillSeeded(bpp + cut + 7);
        call.src.desc.srect = IMAGERECT{cut, cut, 2100 - 3 * cut, 29 - 2 * cut};
        call.dst.desc.srect =
            IMAGERECT{cut, 2 * cut, 41 - 3 * cut, 2111 - 3 * cut};
        ExpectFastWritesWhatPlainWrites(call, degrees, false);
        if (HasFatalFailure()) return;
      }
}

// Rows long enough for the forward runs' rarer events: a column repeated
// (every few hundred to thousand pixels a few degrees from no turn) inside a
// vector step, steps ending at a row change, and the angles where the
// vector steps start and stop.
TEST(FastPaths, LongRowsNearNoTurnMatch) {
  PlainSwitchGuard restore;
  for (int bpp : {24, 8})
    for (double degrees : {0.3, 0.9, 1.5, 1.9, 2.5, -2.5, -3.0, 3.6, 4.7, 5.0})
      for (int cut : {0, 3}) {
        SCOPED_TRACE(testing::Message()
                     << bpp << " bits at " << degrees << ", cut " << cut);
        Call call{Image(2100, 23, bpp, 1),
                  Image(2113, 97, bpp, 2),
                  IMAGEPOINT{1050, 11},
                  IMAGEPOINT{1056, 48},
                  cut > 0,
                  false};
        call.src.FillSeeded(bpp + cut + 100);
        call.dst.FillSeeded(bpp + cut + 101);
        call.src.desc.srect = IMAGERECT{cut, cut, 2100 - 2 * cut, 23 - cut};
        call.dst.desc.srect = IMAGERECT{2 * cut, cut, 2113 - 3 * cut, 97 - cut};
        ExpectFastWritesWhatPlainWrites(call, degrees, false);
        if (HasFatalFailure()) return;
      }
}

TEST(FastPaths, TheSwitchSelectsThePlainKernels) {
  PlainSwitchGuard restore;
  SetPlainKernels(true);
  EXPECT_TRUE(PlainKernels());
  SetPlainKernels(false);
  EXPECT_FALSE(PlainKernels());
#if defined(__x86_64__) || defined(__i386__)
  // Every x86 build has the vector paths.
  EXPECT_NE(ActiveSimdLevel(), SimdLevel::kNone);
#endif
}

}  // namespace
}  // namespace skewmend::rotate
