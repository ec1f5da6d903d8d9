/*
 * Checks how the margin around a page is computed and how the background is averaged from the scan
 * outside it. The margin tests give corner points and resolutions to margin_rect and compare the
 * four edges. The estimate tests build a Scan, a small image with a record describing its buffer,
 * paint its border or single pixels, and pass the record and a margin to estimate_8bit or
 * estimate_24bit. Some also read back the log, because the number of accepted pixels shows only
 * there.
 */
#include "background/estimate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using test::Image;

// --- The margin rectangle ----------------------------------------------------

SKEWMEND2 PageRecord(IMAGEPOINT lt, IMAGEPOINT lb, IMAGEPOINT rt, IMAGEPOINT rb,
                     int width, int height, int dpi) {
  SKEWMEND2 rec{};
  rec.cbSize = sizeof rec;
  rec.leftTop = lt;
  rec.leftBottom = lb;
  rec.rightTop = rt;
  rec.rightBottom = rb;
  rec.srcWidth = width;
  rec.srcimg.im_h = height;
  rec.xResolution = dpi;
  rec.yResolution = dpi;
  return rec;
}

// All four corners share one point, so each edge shows the widening alone. The distance is dpi *
// 20 / 254 in whole numbers: 300 gives 6000 / 254 = 23, 200 gives 15, and a resolution of 0 widens
// by nothing.
TEST(MarginRect, WidensByTheWholePixelsInTwoMillimetres) {
  struct {
    int dpi, pixels;
  } const cases[] = {{300, 23}, {600, 47}, {200, 15}, {254, 20}, {0, 0}};
  for (const auto& c : cases) {
    SKEWMEND2 rec = PageRecord({500, 400}, {500, 400}, {500, 400}, {500, 400},
                               1000, 1000, c.dpi);
    rec.yResolution = 2 * c.dpi;  // each direction by its own resolution
    MarginRect m;
    margin_rect(&rec, &m);
    EXPECT_EQ(m.left, 500 - c.pixels) << c.dpi;
    EXPECT_EQ(m.right, 500 + c.pixels) << c.dpi;
    // The division comes after the doubling, so at 300 the vertical distance is 12000 / 254 = 47,
    // not twice 23.
    const int my = 2 * c.dpi * 20 / 254;
    EXPECT_EQ(m.top, 400 - my) << c.dpi;
    EXPECT_EQ(m.bottom, 400 + my) << c.dpi;
  }
}

// The page is slightly skewed, so the outermost corner decides each edge: leftBottom gives 90 - 23
// = 67, rightTop gives 70 - 23 = 47, and rightBottom gives 733 and 933.
TEST(MarginRect, BoundsTheCornersWhicheverTheyAre) {
  SKEWMEND2 rec =
      PageRecord({100, 80}, {90, 900}, {700, 70}, {710, 910}, 800, 1000, 300);
  MarginRect m;
  margin_rect(&rec, &m);
  EXPECT_EQ(m.left, 67);
  EXPECT_EQ(m.top, 47);
  EXPECT_EQ(m.right, 733);
  EXPECT_EQ(m.bottom, 933);
}

// Unclipped, the edges would be -18, -18, 118 and 138. Right and bottom stop at the width and
// height themselves because both edges are exclusive.
TEST(MarginRect, StaysInsideTheScan) {
  SKEWMEND2 rec =
      PageRecord({5, 5}, {5, 110}, {95, 5}, {95, 115}, 100, 120, 300);
  MarginRect m;
  margin_rect(&rec, &m);
  EXPECT_EQ(m.left, 0);
  EXPECT_EQ(m.top, 0);
  EXPECT_EQ(m.right, 100);
  EXPECT_EQ(m.bottom, 120);
}

// --- The estimates -----------------------------------------------------------

// A 40 x 30 scan whose margin is columns 10..29 and rows 8..21: 920 border
// pixels, inside the margin everything is bright.
constexpr MarginRect kMargin{10, 8, 30, 22};
constexpr int kBorderPixels = 40 * 30 - 20 * 14;

bool InMargin(int x, int y) {
  return x >= kMargin.left && x < kMargin.right && y >= kMargin.top &&
         y < kMargin.bottom;
}

// The record describes the image's own buffer, so pixels set after construction are seen by the
// estimate. Three padding bytes follow each row, making it 43 bytes at 8 bits and 123 at 24.
struct Scan {
  Image image;
  SKEWMEND2 rec{};
  Scan(int bpp, std::uint32_t threshold) : image(40, 30, bpp, 3) {
    image.FillValue(0xFF);  // page and row padding
    rec.cbSize = sizeof rec;
    rec.srcimg = image.desc;
    rec.srcWidth = 40;
    rec.bgThreshold = threshold;
  }
  // Sets the border pixels by position; the margin stays bright.
  template <typename Value>
  void Border(Value value) {
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (!InMargin(x, y)) image.Set(x, y, value(x, y));
  }
};

class Estimate : public test::LogOnTest {};

// den tells two failures apart: -1 means the estimate was refused before counting, 0 that the
// border was counted and no pixel passed.
struct Estimate8Case {
  const char* name;
  std::uint32_t threshold;
  int even, odd;  // border bytes on even and odd (x + y)
  int estimate;
  int den;  // -1: no "den is" line
};

// Even and odd positions split the border into 460 pixels each. At threshold 129 the even byte 129
// is not above it, so only the odd half counts. In the last case (460 * 201 + 460 * 202) / 920 is
// 201.5, returned as 201.
const Estimate8Case kEstimate8Cases[] = {
    {"threshold 128 makes no estimate", 128, 255, 255, kNoEstimate, -1},
    {"threshold 129 counts bytes above 129 only", 129, 129, 200, 200,
     kBorderPixels / 2},
    {"threshold 256 passes with byte 0 zero", 256, 0, 7, 7, kBorderPixels / 2},
    {"all-bright border", 200, 255, 255, 255, kBorderPixels},
    {"border at the threshold counts nothing", 200, 200, 150, kNoEstimate, 0},
    {"average rounds down", 200, 201, 202, 201, kBorderPixels},
};

TEST_F(Estimate, EightBitCasesAverageTheBrightBorder) {
  for (const Estimate8Case& c : kEstimate8Cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no log, so the messages read below are its own.
    test::RemoveFile(test::LogPath());
    Scan scan(8, c.threshold);
    scan.Border([&](int x, int y) { return (x + y) % 2 ? c.odd : c.even; });
    EXPECT_EQ(estimate_8bit(&scan.rec, kMargin), c.estimate);
    const std::vector<std::string> expected =
        c.den < 0 ? std::vector<std::string>{}
                  : std::vector<std::string>{"den is " + std::to_string(c.den)};
    EXPECT_EQ(test::LogMessages(), expected);
  }
}

// In an otherwise zero image one bright pixel decides the result: its own value if it was read,
// kNoEstimate if not. The probes are the scan's corners and the pixels on both sides of each
// margin edge, such as (9, 8) and (10, 8).
TEST(EstimateBands, EveryBorderPixelCountsOnceAndTheMarginNever) {
  struct {
    int x, y;
    bool border;
  } const probes[] = {
      {0, 0, true},   {39, 0, true},  {0, 29, true},   {39, 29, true},
      {10, 7, true},  {29, 7, true},  {9, 8, true},    {9, 21, true},
      {30, 8, true},  {30, 21, true}, {10, 22, true},  {29, 22, true},
      {10, 8, false}, {29, 8, false}, {10, 21, false}, {29, 21, false},
  };
  for (const auto& p : probes) {
    Scan scan(8, 200);
    scan.image.FillValue(0);
    scan.image.Set(p.x, p.y, 230);
    EXPECT_EQ(estimate_8bit(&scan.rec, kMargin), p.border ? 230 : kNoEstimate)
        << p.x << "," << p.y;
    // The three bytes differ, so a mix-up of channels would change the result.
    Scan colour(24, 0xC8C8C8);
    colour.image.FillValue(0);
    colour.image.Set(p.x, p.y, 0xE0E1E2);
    EXPECT_EQ(estimate_24bit(&colour.rec, kMargin),
              p.border ? 0xE0E1E2 : kNoEstimate)
        << p.x << "," << p.y;
  }
}

// A threshold of 128 is refused as a whole number, not byte by byte: 0x646464 is accepted although
// each of its bytes is only 100. A byte equal to its threshold fails the whole pixel.
TEST(Estimate24, EveryByteMustExceedItsOwnThreshold) {
  struct {
    const char* name;
    std::uint32_t threshold, pixel;
    int estimate;
  } const cases[] = {
      {"byte 1 at its threshold of 0", 0x0000C8, 0x0500DC, kNoEstimate},
      {"byte 1 just above", 0x0000C8, 0x0501DC, 0x0501DC},
      {"low thresholds pass as a whole", 0x646464, 0x656565, 0x656565},
      {"byte 2 at its threshold", 0x646464, 0x646565, kNoEstimate},
      {"threshold 128 makes no estimate", 0x80, 0xFFFFFF, kNoEstimate},
  };
  for (const auto& c : cases) {
    Scan scan(24, c.threshold);
    scan.Border([&](int, int) { return c.pixel; });
    EXPECT_EQ(estimate_24bit(&scan.rec, kMargin), c.estimate) << c.name;
  }
}

// Only the two corner pixels pass, so the averages are 245, 235 and 225, lowest byte first; the
// black ones must not enter the count.
TEST(Estimate24, AveragesEachByteOnItsOwn) {
  Scan scan(24, 0xC8C8C8);
  scan.Border([](int x, int y) -> std::uint32_t {
    if (x == 0 && y == 0) return 0xE6F0FA;    // bytes 250, 240, 230
    if (x == 39 && y == 29) return 0xDCE6F0;  // bytes 240, 230, 220
    return 0x000000;
  });
  EXPECT_EQ(estimate_24bit(&scan.rec, kMargin), 245 + 256 * 235 + 65536 * 225);
}

// Nothing is read, so not even an empty count is logged.
TEST_F(Estimate, ScanThatCannotBeReadGivesNoEstimate) {
  // The width limit is the row's bytes, padding included: 44 pixels exceed 43 bytes, and 42 colour
  // pixels need 126 of 123.
  struct {
    const char* name;
    int bpp, src_width, im_h;
    bool null_addr;
  } const cases[] = {
      {"negative width", 8, -1, 30, false},
      {"width beyond the 8-bit row", 8, 44, 30, false},
      {"width beyond the 24-bit row", 24, 42, 30, false},
      {"negative rows", 8, 40, -1, false},
      {"no buffer", 24, 40, 30, true},
  };
  for (const auto& c : cases) {
    Scan scan(c.bpp, 0xC8C8C8);
    scan.Border([](int, int) { return 0xFFFFFF; });
    scan.rec.srcWidth = c.src_width;
    scan.rec.srcimg.im_h = c.im_h;
    if (c.null_addr) scan.rec.srcimg.addr = nullptr;
    // An empty margin makes the whole scan border, so only the unusable description can prevent an
    // estimate.
    const MarginRect all_border{0, 0, 0, 0};
    const int estimate = c.bpp == 8 ? estimate_8bit(&scan.rec, all_border)
                                    : estimate_24bit(&scan.rec, all_border);
    EXPECT_EQ(estimate, kNoEstimate) << c.name;
  }
  EXPECT_EQ(test::LogMessages(), std::vector<std::string>{});
}

TEST(EstimateSafety, BottomUpScanIsReadThroughItsNegativePitch) {
  Scan scan(8, 200);
  scan.Border([](int x, int) { return x < 20 ? 210 : 220; });
  // The same rows addressed from the last one upwards.
  SKEWMEND2 flipped = scan.rec;
  // Row 0 of the flipped record is the image's row 29, and each step of the negative pitch moves
  // one row back. Columns below 20 hold half the border, hence (210 + 220) / 2 = 215 in both
  // directions.
  flipped.srcimg.addr = scan.image.row(29);
  flipped.srcimg.rowbytes = -scan.image.rowbytes;
  const MarginRect flipped_margin{kMargin.left, 30 - kMargin.bottom,
                                  kMargin.right, 30 - kMargin.top};
  EXPECT_EQ(estimate_8bit(&flipped, flipped_margin), 215);
  EXPECT_EQ(estimate_8bit(&scan.rec, kMargin), 215);
}

}  // namespace
}  // namespace skewmend
