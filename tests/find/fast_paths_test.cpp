// The finder's SSE2 loops against the plain ones they stand for: the same
// bytes from reducing, halving, narrowing and turning seeded noise of
// awkward sizes, and the same result from the whole search on seeded pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "find/find_page.h"
#include "find/grey.h"
#include "find/synthetic_scan.h"
#include "skewmend_find.h"

namespace skewmend {
namespace {

using find::ReduceForSearch;
using find::Reduction;

// A seeded image of uniform noise, with a stride wider than its rows.
struct Noise {
  // MakeNoise fills these by position in a braced list, so their order matters. The row pitch
  // counts the padding as well as the pixels.
  int width, height, bpp, rowbytes;
  std::vector<unsigned char> pixels;
  // The view points into this object's own pixels, so it must not outlive the Noise or a resize of
  // the vector.
  skewmend_find_image View() const {
    return {pixels.data(), rowbytes, width, height, bpp, 300, 300, 0};
  }
};

Noise MakeNoise(std::uint32_t seed, int width, int height, int bpp) {
  // The pitch is the row's bits rounded up to whole bytes plus five bytes of padding: 17 pixels at
  // 1 bit take 3 + 5 = 8 bytes, at 24 bits 51 + 5 = 56.
  Noise n{width, height, bpp, (width * bpp + 7) / 8 + 5, {}};
  n.pixels.resize(static_cast<std::size_t>(n.rowbytes) * height);
  for (unsigned char& p : n.pixels) {
    // A linear congruential step that wraps modulo 2^32. The top byte is the one used, as the low
    // bits of such a generator repeat after short periods. Padding gets noise too, so a loop that
    // mixed it into a row's result would tend to show.
    seed = seed * 1664525u + 1013904223u;
    p = static_cast<unsigned char>(seed >> 24);
  }
  return n;
}

bool SamePixels(const find::Grey& a, const find::Grey& b) {
  // The dimensions come first because std::equal takes its length from a alone; on a mismatch &&
  // stops before b could be read past its end.
  return a.width == b.width && a.height == b.height &&
         std::equal(a.data, a.data + a.size(), b.data);
}

TEST(FindFastPaths, ReductionMatchesPlain) {
  // Widths around the sixteen and eight columns the SSE2 loops take at a
  // time, odd heights, every depth, odd and even factors.
  for (int bpp : {24, 8, 1})
    for (int width : {1, 17, 33, 47, 250, 1001})
      for (int factor : {1, 2, 3, 4, 8}) {
        const Noise noise = MakeNoise(width * 31 + bpp, width, 37, bpp);
        const find::ReductionSize size =
            find::SizeOfReduction(noise.View(), factor);
        // Both reductions stay in the arena until they are compared, hence room for two.
        find::Arena arena(2 * find::ReductionBytes(size));
        const Reduction plain =
            ReduceForSearch(noise.View(), factor, true, &arena);
        const Reduction fast =
            ReduceForSearch(noise.View(), factor, false, &arena);
        SCOPED_TRACE(std::to_string(bpp) + " bits, " + std::to_string(width) +
                     " wide, factor " + std::to_string(factor));
        const int reduced = (width + factor - 1) / factor;
        // An odd factor rounds the width up: 17 by 3 gives 6. An even one reduces by half the
        // factor, rounding up, then halves, rounding down: 17 by 4 gives 9, then 4, where rounding
        // up once would give 5. One column at an even factor leaves a width of 0.
        EXPECT_EQ(
            fast.work.width,
            factor % 2 ? reduced : (width + factor / 2 - 1) / (factor / 2) / 2);
        EXPECT_TRUE(SamePixels(fast.work, plain.work));
        EXPECT_EQ(fast.fine_width, plain.fine_width);
        EXPECT_TRUE(SamePixels(fast.fine_columns, plain.fine_columns));
      }
}

TEST(FindFastPaths, HalvingNarrowingAndTurningMatchPlain) {
  // Odd sizes, beyond whole tiles of 16 x 16 both ways.
  const Noise noise = MakeNoise(5, 101, 37, 8);
  // The source and the six results made from it all come from this arena, and nothing is given
  // back in between.
  find::Arena arena(8 * find::GreyBytes(101, 37));
  find::Grey grey = find::TakeGrey(&arena, noise.width, noise.height);
  // Copied row by row, since the noise has a pitch of 106 bytes for 101 pixels.
  for (int y = 0; y < noise.height; ++y)
    std::memcpy(grey.row(y), noise.pixels.data() + y * noise.rowbytes,
                static_cast<std::size_t>(noise.width));
  // Halving drops the odd last column and row: 101 x 37 becomes 50 x 18.
  find::Grey fast = find::Halve(grey, false, &arena);
  EXPECT_EQ(fast.width, 50);
  EXPECT_EQ(fast.height, 18);
  EXPECT_TRUE(SamePixels(fast, find::Halve(grey, true, &arena)));
  // Narrowing halves the columns only and keeps all 37 rows.
  fast = find::Narrow(grey, false, &arena);
  EXPECT_EQ(fast.width, 50);
  EXPECT_EQ(fast.height, 37);
  EXPECT_TRUE(SamePixels(fast, find::Narrow(grey, true, &arena)));
  fast = find::Transpose(grey, false, &arena);
  // Asserted, not just expected, because the loop below indexes the turned image by these
  // dimensions.
  ASSERT_EQ(fast.width, 37);
  ASSERT_EQ(fast.height, 101);
  EXPECT_TRUE(SamePixels(fast, find::Transpose(grey, true, &arena)));
  // Checks the turn itself, as two loops with the same mistake would still agree. The steps land
  // on row 36 and column 100, the last ones, beyond the whole tiles that end at 32 and 96.
  for (int y = 0; y < grey.height; y += 6)
    for (int x = 0; x < grey.width; x += 5)
      EXPECT_EQ(fast.at(y, x), grey.at(x, y));
}

void ExpectSameResult(const skewmend_find_result& a,
                      const skewmend_find_result& b) {
  // The two lists pair up by index, so they must name the points in the same order.
  const IMAGEPOINT* pa[] = {&a.leftTop, &a.leftBottom, &a.rightTop,
                            &a.rightBottom, &a.slant};
  const IMAGEPOINT* pb[] = {&b.leftTop, &b.leftBottom, &b.rightTop,
                            &b.rightBottom, &b.slant};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pa[i]->x, pb[i]->x) << "point " << i;
    EXPECT_EQ(pa[i]->y, pb[i]->y) << "point " << i;
  }
  // Floating-point fields are compared exactly too, with no tolerance. A field added to the result
  // is covered only once it gets a line here.
  EXPECT_EQ(a.tiltDegrees, b.tiltDegrees);
  EXPECT_EQ(a.source, b.source);
  EXPECT_EQ(a.confidence, b.confidence);
  EXPECT_EQ(a.pageWidth, b.pageWidth);
  EXPECT_EQ(a.pageHeight, b.pageHeight);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(a.measuredCorners[i], b.measuredCorners[i]) << "corner " << i;
  EXPECT_EQ(a.sidesSeen, b.sidesSeen);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(a.borderBacking[i].start, b.borderBacking[i].start) << i;
    EXPECT_EQ(a.borderBacking[i].end, b.borderBacking[i].end) << i;
    EXPECT_EQ(a.borderBacking[i].startDepth, b.borderBacking[i].startDepth)
        << i;
    EXPECT_EQ(a.borderBacking[i].endDepth, b.borderBacking[i].endDepth) << i;
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.paperColor[i], b.paperColor[i]);
  EXPECT_EQ(a.doubts, b.doubts);
}

TEST(FindFastPaths, SearchMatchesPlain) {
  using test::Backing;
  struct Case {
    int bpp;
    Backing backing;
    double tilt;
    // The working resolution, which with the scan's size in pixels sets
    // the reduction: 4, 1, 2 and 6 for these scans.
    int work_dpi;
    test::ScanSide shadow = test::ScanSide::kNone, cut = test::ScanSide::kNone;
  };
  const Case cases[] = {{24, Backing::kWhite, 3.1, 32},
                        {8, Backing::kFills, -7.4, 56},
                        {1, Backing::kWhite, 9.2, 36},
                        {8, Backing::kDark, 4.4, 32},
                        {24, Backing::kFills, -2.6, 75},
                        {8, Backing::kWhite, 1.3, 56},
                        {8, Backing::kDark, -5.2, 21},
                        {8, Backing::kWhite, 2.1, 56, test::ScanSide::kLeft},
                        {24, Backing::kDark, -3.3, 32, test::ScanSide::kNone,
                         test::ScanSide::kBottom},
                        {1, Backing::kDark, 31.0, 42}};
  for (const Case& c : cases) {
    test::ScanPlan plan;
    // The seed follows the depth alone, so all the 8-bit cases share 98 and differ by their other
    // settings.
    plan.seed = 90 + c.bpp;
    plan.bpp = c.bpp;
    plan.backing = c.backing;
    plan.tilt_degrees = c.tilt;
    plan.shadow = c.shadow;
    plan.shadow_width = 70;
    plan.cut = c.cut;
    plan.page_width = 1001;  // an odd size
    plan.page_height = 1403;
    const test::SyntheticScan scan = test::MakeScan(plan);
    const skewmend_find_image view = scan.View(0);
    skewmend_find_settings settings;
    // The defaults must come first, or they would overwrite the working resolution.
    skewmend_find_default_settings(&settings);
    settings.workDpi = c.work_dpi;
    skewmend_find_result plain{}, fast{};
    ASSERT_EQ(find::FindPage(&view, &settings, true, &plain), SKEWMEND_FIND_OK);
    ASSERT_EQ(find::FindPage(&view, &settings, false, &fast), SKEWMEND_FIND_OK);
    SCOPED_TRACE(std::to_string(c.bpp) + " bits, tilt " +
                 std::to_string(c.tilt) + ", working at " +
                 std::to_string(c.work_dpi) + " dpi");
    // Without this, two searches that both left the page upright, with a slant y of 0, would agree
    // and prove little. Every case is tilted by at least 1.3 degrees.
    EXPECT_NE(plain.slant.y, 0);  // a page was found and turned
    ExpectSameResult(fast, plain);
  }
}

}  // namespace
}  // namespace skewmend
