// Properties the nearest-neighbour kernels must have whatever their
// traversal, stepping and byte composition: four quarter turns give the
// picture back, the grey kernel on a two-level picture draws what the
// bilevel kernel draws, and no turn about a centre placed on itself copies
// the rectangle as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "rotate/geometry.h"
#include "rotate/kernels.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using test::Image;

const double kPi = std::acos(-1.0);

struct NearestKernel {
  int bpp;
  Kernel rotate;
  const char* name;
};
const NearestKernel kNearestKernels[] = {
    {24, RotateNearest24, "RotateNearest24"},
    {8, RotateNearest8, "RotateNearest8"},
    {1, RotateNearest1, "RotateNearest1"},
};

int Rotate(const NearestKernel& k, Image& src, Image& dst, IMAGEPOINT pos1,
           IMAGEPOINT pos2, double radian) {
  return k.rotate(&src.desc, &dst.desc, &pos1, &pos2, radian);
}

TEST(NearestKernels, FourQuarterTurnsAboutTheCentreGiveThePictureBack) {
  // Odd squares, so that the centre is a pixel and a quarter turn maps the
  // square onto itself; placed off byte boundaries for the bilevel rows.
  struct Case {
    int width, height, padding;
    IMAGERECT square;
  } cases[] = {
      {29, 29, 0, {0, 0, 29, 29}},
      {40, 36, 1, {5, 3, 31, 31}},
      {23, 17, 2, {9, 2, 13, 13}},
      {12, 12, 0, {11, 4, 1, 1}},
  };
  for (const NearestKernel& k : kNearestKernels)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << k.name << " square at " << c.square.x
                                      << "," << c.square.y);
      const int half = (c.square.width - 1) / 2;
      const IMAGEPOINT centre{c.square.x + half, c.square.y + half};
      Image original(c.width, c.height, k.bpp, c.padding);
      original.FillSeeded(7);
      original.desc.srect = c.square;
      Image current = original;
      for (int turn = 1; turn <= 4; ++turn) {
        // A fresh destination of other pixels, so that a pixel left unwritten
        // shows.
        Image next(c.width, c.height, k.bpp, c.padding);
        next.FillSeeded(100 + turn);
        next.desc.srect = c.square;
        const Image before = next;
        ASSERT_EQ(Rotate(k, current, next, centre, centre, kPi / 2), 0);
        ASSERT_TRUE(next.GuardsIntact());
        // Outside the square nothing changes.
        for (int y = 0; y < c.height; ++y)
          for (int x = 0; x < 8 * next.rowbytes / k.bpp; ++x) {
            if (x < c.square.x || x >= c.square.x + c.square.width ||
                y < c.square.y || y >= c.square.y + c.square.height) {
              ASSERT_EQ(next.Get(x, y), before.Get(x, y))
                  << "turn " << turn << " at " << x << "," << y;
            }
          }
        current = next;
      }
      for (int y = c.square.y; y < c.square.y + c.square.height; ++y)
        for (int x = c.square.x; x < c.square.x + c.square.width; ++x)
          ASSERT_EQ(current.Get(x, y), original.Get(x, y)) << x << "," << y;
    }
}

// The 8-bit image of a bilevel one: 255 where a bit is set, 0 where clear.
Image Grey(const Image& bits) {
  Image grey(bits.width, bits.height, 8);
  grey.desc.srect = bits.desc.srect;
  for (int y = 0; y < bits.height; ++y)
    for (int x = 0; x < bits.width; ++x)
      grey.Set(x, y, bits.Get(x, y) ? 255 : 0);
  return grey;
}

TEST(NearestKernels, GreyKernelOnATwoLevelPictureDrawsWhatTheBilevelOneDraws) {
  // The grey kernel walks columns within 20 degrees of a quarter turn and
  // the bilevel one always rows, and their biases differ; the pixels they
  // sample must not.
  struct Placement {
    IMAGERECT src_rect, dst_rect;
    IMAGEPOINT pos1, pos2;
  } placements[] = {
      {{3, 2, 27, 19}, {2, 1, 37, 33}, {15, 11}, {20, 18}},
      {{0, 0, 35, 27}, {5, 3, 29, 30}, {0, 0}, {21, 17}},
      {{9, 4, 17, 13}, {0, 0, 41, 37}, {40, -6}, {11, 30}},
  };
  const double angles[] = {0.0,   0.01,   -1.0 / 200,  -kPi / 360, 0.3,  1.2,
                           1.22,  1.2218, kPi / 2,     1.9198,     1.94, 2.5,
                           kPi,   4.3634, 3 * kPi / 2, 5.0614,     5.08, 6.0,
                           -1.58, -1.22,  37.0,        -200.0};
  Image src1(35, 27, 1), dst1(41, 37, 1);
  src1.FillSeeded(21);
  dst1.FillSeeded(22);
  for (const Placement& g : placements)
    for (double radian : angles) {
      SCOPED_TRACE(testing::Message() << "radian " << radian << " centre "
                                      << g.pos1.x << "," << g.pos1.y);
      src1.desc.srect = g.src_rect;
      dst1.desc.srect = g.dst_rect;
      Image src8 = Grey(src1), bits = dst1, grey = Grey(dst1);
      ASSERT_EQ(
          RotateNearest1(&src1.desc, &bits.desc, &g.pos1, &g.pos2, radian), 0);
      ASSERT_EQ(
          RotateNearest8(&src8.desc, &grey.desc, &g.pos1, &g.pos2, radian), 0);
      for (int y = 0; y < dst1.height; ++y)
        for (int x = 0; x < dst1.width; ++x)
          ASSERT_EQ(grey.Get(x, y), bits.Get(x, y) ? 255u : 0u)
              << x << "," << y;
    }
}

TEST(NearestKernels, NoTurnAboutACentreOnItselfCopiesTheRectangle) {
  // Wherever the centre lies, even far outside both images, the overlap of
  // the two rectangles is copied pixel for pixel and every other byte, row
  // ends included, keeps its value.
  struct Rects {
    IMAGERECT src, dst;
  } rects[] = {
      {{3, 2, 20, 15}, {0, 0, 30, 20}},  // source inside the destination
      {{0, 0, 30, 20}, {5, 3, 11, 9}},   // destination inside the source
      {{7, 1, 9, 18}, {10, 4, 17, 12}},  // partial overlap
      {{0, 0, 8, 8}, {20, 10, 8, 8}},    // apart: nothing is written
  };
  const IMAGEPOINT centres[] = {{12, 9},   {0, 0},      {29, 19},
                                {-50, 40}, {100, -100}, {3, 2}};
  for (const NearestKernel& k : kNearestKernels)
    for (const Rects& r : rects)
      for (IMAGEPOINT p : centres) {
        SCOPED_TRACE(testing::Message()
                     << k.name << " source rect at " << r.src.x << ","
                     << r.src.y << " centre " << p.x << "," << p.y);
        Image src(30, 20, k.bpp, 1), dst(30, 20, k.bpp, 2);
        src.FillSeeded(31);
        dst.FillSeeded(32);
        src.desc.srect = r.src;
        dst.desc.srect = r.dst;
        Image expected = dst;
        for (int y = 0; y < 20; ++y)
          for (int x = 0; x < 30; ++x) {
            const bool in_src = x >= r.src.x && x < r.src.x + r.src.width &&
                                y >= r.src.y && y < r.src.y + r.src.height;
            const bool in_dst = x >= r.dst.x && x < r.dst.x + r.dst.width &&
                                y >= r.dst.y && y < r.dst.y + r.dst.height;
            if (in_src && in_dst) expected.Set(x, y, src.Get(x, y));
          }
        ASSERT_EQ(Rotate(k, src, dst, p, p, 0.0), 0);
        ASSERT_EQ(dst.bytes, expected.bytes);
      }
}

}  // namespace
}  // namespace skewmend::rotate
