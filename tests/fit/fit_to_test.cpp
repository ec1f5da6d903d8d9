/*
 * Tests how a caller's page description becomes a rotation, working from the parts up to the
 * exported call. FitWorkingCopy is checked first: it turns a record of any declared size into a
 * full one, deriving the fields that shorter records lack. BuildFitRotation is then fed full
 * records and must return the clipped rectangles, the two centres and the angle, with a digest
 * guarding the fixed-point values taken from that angle. Last, fnSkewmendFitTo runs on a small
 * page, and its result, its destination bytes and its log lines are compared.
 */
#include "fit/fit_to.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rotate/geometry.h"
#include "support/image.h"
#include "support/log_reader.h"

namespace skewmend {
namespace {

const double kPi = std::acos(-1.0);

// --- The working copy by version -------------------------------------------

constexpr int kV105 = static_cast<int>(SKEWMEND2_V105_SIZE);
constexpr int kV116 = static_cast<int>(SKEWMEND2_V116_SIZE);
constexpr int kV136 = static_cast<int>(SKEWMEND2_V136_SIZE);
// Taken from the field's own offset, so that the case built on it stays exactly one byte short of
// a whole fillColor whatever the pointer size.
constexpr int kFillColorEnd =
    static_cast<int>(offsetof(SKEWMEND2, fillColor) + sizeof(int));

// The last four fields are what the working copy must hold; the record itself carries the same
// values in every case. Below kV116 the widths come from the pitches, 3000 / 3 = 1000 and 2400 / 3
// = 800, and both fill fields read as 0. One byte short of the end of fillColor, 0x7F123456 loses
// its top byte, stored last, and becomes 0x00123456.
struct VersionCase {
  int cbSize;
  int storage;  // bytes the caller's record occupies
  int srcWidth, dstWidth, fillMode, fillColor;
};

// A 24-bit record whose pitches give widths 1000 and 800 and whose own
// widths are 1111 and 888; only the bytes each version declares are held
// in the caller's storage, so reading past them is caught.  On 32-bit
// targets the sizes are 0, 105, 115, 116, 135, 136, 200 and -1; at 135 the
// last byte of fillColor is not held.
const VersionCase kVersionCases[] = {
    {0, kV105, 1000, 800, 0, 0},
    {kV105, kV105, 1000, 800, 0, 0},
    {kV116 - 1, kV116 - 1, 1000, 800, 0, 0},
    {kV116, kV116, 1111, 888, 0, 0},
    {kFillColorEnd - 1, kFillColorEnd - 1, 1111, 888, 1, 0x00123456},
    {kV136, kV136, 1111, 888, 1, 0x7F123456},
    {kV136 + 64, kV136 + 64, 1111, 888, 1, 0x7F123456},
    {-1, kV136, 1111, 888, 1, 0x7F123456},  // read as a huge unsigned size
};

class WorkingCopy : public testing::TestWithParam<VersionCase> {};

TEST_P(WorkingCopy, HoldsWhatTheVersionDeclaresAndDerivesOldWidths) {
  const VersionCase& c = GetParam();
  SKEWMEND2 full;
  // Bytes that no line below sets stay 0xEE, so a field taken from beyond the declared size shows
  // up as a wrong value instead of a plausible 0.
  std::memset(&full, 0xEE, sizeof full);
  full.cbSize = c.cbSize;
  full.bpp = 24;
  full.correct = 1;
  full.srcimg.rowbytes = 3000;
  full.dstimg.rowbytes = 2400;
  full.srcWidth = 1111;
  full.dstWidth = 888;
  full.fillMode = 1;
  full.fillColor = 0x7F123456;
  // Allocated at exactly the held size, so that a read past it leaves the heap block, where a
  // memory checker can report it.
  std::vector<unsigned char> storage(c.storage, 0xEE);
  // The minimum matters both ways: short versions must not overrun the storage, and the case with
  // 64 extra bytes must not read past the end of full. Those extra bytes keep 0xEE.
  std::memcpy(storage.data(), &full, std::min(storage.size(), sizeof full));
  const auto& rec = *reinterpret_cast<const SKEWMEND2*>(storage.data());

  const SKEWMEND2 work = FitWorkingCopy(rec);
  // Whatever size came in, the copy declares the full one, so later steps can read each field
  // without asking for the version again.
  EXPECT_EQ(work.cbSize, kV136);
  EXPECT_EQ(work.bpp, 24);
  EXPECT_EQ(work.correct, 1);
  EXPECT_EQ(work.srcWidth, c.srcWidth);
  EXPECT_EQ(work.dstWidth, c.dstWidth);
  EXPECT_EQ(work.fillMode, c.fillMode);
  EXPECT_EQ(work.fillColor, c.fillColor);
}

INSTANTIATE_TEST_SUITE_P(Versions, WorkingCopy,
                         testing::ValuesIn(kVersionCases));

// At 24 bits a remainder is dropped: 3002 / 3 gives 1000. At the other depths the pitch is taken
// as the width unchanged, so a 1-bit row of 125 bytes yields 125, not 1000.
TEST(WorkingCopyWidths, DividesPitchesByThreeOnlyForTwentyFourBits) {
  struct {
    int bpp, src_rowbytes, dst_rowbytes, src, dst;
  } const cases[] = {
      {24, 3000, 2400, 1000, 800}, {24, 3002, 2401, 1000, 800},
      {8, 3000, 2400, 3000, 2400}, {1, 125, 100, 125, 100},
      {24, -7, -3, -2, -1},  // truncating toward zero
  };
  for (const auto& c : cases) {
    SKEWMEND2 rec{};
    // This size ends before the widths, which forces the derivation; with a newer size the zeros
    // in the record would be taken as they are.
    rec.cbSize = kV105;
    rec.bpp = c.bpp;
    rec.srcimg.rowbytes = c.src_rowbytes;
    rec.dstimg.rowbytes = c.dst_rowbytes;
    const SKEWMEND2 work = FitWorkingCopy(rec);
    EXPECT_EQ(work.srcWidth, c.src) << c.bpp << " " << c.src_rowbytes;
    EXPECT_EQ(work.dstWidth, c.dst) << c.bpp << " " << c.dst_rowbytes;
  }
}

// --- The rotation built from a page description ----------------------------

struct FitCase {
  const char* name;
  IMAGEPOINT slant, lt, lb, rt, rb;
  int srcW, srcH, dstW, dstH;
  // The rectangle the caller passes in. A tilted page keeps its size; an upright page takes its
  // own measured size, limited by the destination image.
  IMAGERECT caller_dst;
  int alignment;
  // Expected results from here on. The source rectangle is the box around the corners, cut to the
  // scan: for the clockwise page x runs from 93 to 1110, giving 1017, or 1050 - 93 = 957 on the
  // narrower scan.
  IMAGERECT src_rect, dst_rect;
  // pos1 is the middle of the uncut page, as in (110 + 1093) / 2 = 601, and does not move when the
  // scan cuts it. pos2 is half the caller's width and height at the left; at the right its x is
  // counted back from the image width, 2000 - 1700 / 2 - 1 = 1149.
  IMAGEPOINT pos1, pos2;
  // Zero when either slant component is 0. Otherwise the smaller component is divided by the
  // larger, positive when x is larger and negative when y is; equal components fall on the
  // negative side.
  double radian;
};

// clang-format off
const FitCase kFitCases[] = {
    {"upright page reaching past the scan's left edge",
     {0, 0}, {-5, 10}, {-3, 500}, {400, 8}, {402, 498},
     420, 520, 1000, 600, {0, 0, 1000, 600}, kAlignLeft,
     {0, 8, 405, 490}, {0, 0, 405, 490}, {198, 254}, {500, 300}, 0.0},
    {"upright page cut at the scan's right edge keeps its measured width",
     {0, 0}, {-5, 10}, {-3, 500}, {400, 8}, {402, 498},
     300, 520, 1000, 600, {0, 0, 1000, 600}, kAlignLeft,
     {0, 8, 300, 490}, {0, 0, 405, 490}, {198, 254}, {500, 300}, 0.0},
    {"upright page cut at the scan's bottom edge",
     {0, 0}, {-5, 10}, {-3, 500}, {400, 8}, {402, 498},
     420, 400, 1000, 450, {0, 0, 1000, 600}, kAlignLeft,
     {0, 8, 405, 392}, {0, 0, 405, 450}, {198, 254}, {500, 300}, 0.0},
    {"upright page copied one to one",
     {0, 7}, {100, 50}, {100, 1050}, {900, 50}, {900, 1050},
     2000, 2000, 800, 1000, {0, 0, 800, 1000}, kAlignLeft,
     {100, 50, 800, 1000}, {0, 0, 800, 1000}, {500, 550}, {400, 500}, 0.0},
    {"upright page at the right: x from the caller's width, size from page",
     {0, 0}, {100, 50}, {100, 1050}, {900, 50}, {900, 1050},
     2000, 2000, 900, 900, {0, 0, 850, 700}, kAlignRight,
     {100, 50, 800, 1000}, {50, 0, 800, 900}, {500, 550}, {474, 350}, 0.0},
    {"centre of a negative sum truncates toward zero",
     {0, 0}, {-3, -2}, {-3, 0}, {0, -2}, {0, -1},
     10, 10, 10, 10, {0, 0, 10, 10}, kAlignLeft,
     {0, 0, 3, 2}, {0, 0, 3, 2}, {-1, -1}, {5, 5}, 0.0},
    {"tilted clockwise",
     {1000, 17}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1200, 1300, 2000, 2200, {0, 0, 1700, 2200}, kAlignLeft,
     {93, 100, 1017, 1017}, {0, 0, 1700, 2200}, {601, 608}, {850, 1100},
     std::atan(17.0 / 1000.0)},
    {"tilted clockwise at the right",
     {1000, 17}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1200, 1300, 2000, 2200, {0, 0, 1700, 2200}, kAlignRight,
     {93, 100, 1017, 1017}, {300, 0, 1700, 2200}, {601, 608}, {1149, 1100},
     std::atan(17.0 / 1000.0)},
    {"odd destination width at the left",
     {1000, 17}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1200, 1300, 2000, 2200, {0, 0, 1701, 2200}, kAlignLeft,
     {93, 100, 1017, 1017}, {0, 0, 1701, 2200}, {601, 608}, {850, 1100},
     std::atan(17.0 / 1000.0)},
    {"odd destination width at the right",
     {1000, 17}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1200, 1300, 2000, 2200, {0, 0, 1701, 2200}, kAlignRight,
     {93, 100, 1017, 1017}, {299, 0, 1701, 2200}, {601, 608}, {1149, 1100},
     std::atan(17.0 / 1000.0)},
    {"tilted clockwise, cut at the scan's edges",
     {1000, 17}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1050, 1000, 2000, 2200, {0, 0, 1700, 2200}, kAlignLeft,
     {93, 100, 957, 900}, {0, 0, 1700, 2200}, {601, 608}, {850, 1100},
     std::atan(17.0 / 1000.0)},
    {"tilted counter-clockwise",
     {17, 1000}, {100, 117}, {117, 1117}, {1100, 100}, {1117, 1100},
     1200, 1300, 2000, 2200, {0, 0, 1700, 2200}, kAlignLeft,
     {100, 100, 1017, 1017}, {0, 0, 1700, 2200}, {608, 608}, {850, 1100},
     -std::atan(17.0 / 1000.0)},
    {"equal slant takes the clockwise rectangle and minus a quarter pi",
     {500, 500}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1200, 1300, 2000, 2200, {0, 0, 1700, 2200}, kAlignLeft,
     {93, 100, 1017, 1017}, {0, 0, 1700, 2200}, {601, 608}, {850, 1100},
     -kPi / 4},
    {"placement ignores the caller's rectangle origin",
     {1000, 17}, {110, 100}, {93, 1100}, {1110, 117}, {1093, 1117},
     1200, 1300, 2000, 2200, {10, 20, 100, 50}, kAlignLeft,
     {93, 100, 1017, 1017}, {10, 20, 100, 50}, {601, 608}, {50, 25},
     std::atan(17.0 / 1000.0)},
};
// clang-format on

std::string Rect(const IMAGERECT& r) {
  // Compared as text, a mismatch prints all four numbers of both rectangles in one failure.
  return "(" + std::to_string(r.x) + ", " + std::to_string(r.y) + ", " +
         std::to_string(r.width) + ", " + std::to_string(r.height) + ")";
}

std::string Point(const IMAGEPOINT& p) {
  return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}

class FitRotation : public testing::TestWithParam<FitCase> {};

TEST_P(FitRotation, BuildsRectanglesCentrePlacementAndAngle) {
  const FitCase& c = GetParam();
  SCOPED_TRACE(c.name);
  SKEWMEND2 work{};
  work.cbSize = sizeof work;
  // The addresses 16 and 32 belong to no image, so the builder may only copy them. The source
  // rectangle of -9s must leave no trace in the result, since that rectangle is computed from the
  // corners.
  work.srcimg = IMAGEDESC{reinterpret_cast<unsigned char*>(16),
                          3 * c.srcW,
                          c.srcH,
                          {-9, -9, -9, -9}};
  work.dstimg = IMAGEDESC{reinterpret_cast<unsigned char*>(32), 3 * c.dstW,
                          c.dstH, c.caller_dst};
  work.slant = c.slant;
  work.leftTop = c.lt;
  work.leftBottom = c.lb;
  work.rightTop = c.rt;
  work.rightBottom = c.rb;
  work.bpp = 24;
  // Neither 0 nor 1, so a builder that reduced the value to a flag would fail the check below.
  work.correct = 3;
  work.srcWidth = c.srcW;
  work.dstWidth = c.dstW;

  SKEWMEND out;
  // Non-zero filling makes the later checks for zero in reserved and the paddings prove that the
  // builder wrote them.
  std::memset(&out, 0x5A, sizeof out);
  ASSERT_TRUE(BuildFitRotation(work, c.alignment, &out));
  EXPECT_EQ(Rect(out.srcimg.srect), Rect(c.src_rect));
  EXPECT_EQ(Rect(out.dstimg.srect), Rect(c.dst_rect));
  EXPECT_EQ(Point(out.pos1), Point(c.pos1));
  EXPECT_EQ(Point(out.pos2), Point(c.pos2));
  // No tolerance: a formula that is equal only in theory may differ in the last bit and fail here.
  EXPECT_EQ(out.radian, c.radian);
  // The rest comes from the working copy, and nothing else is set.
  EXPECT_EQ(out.cbSize, static_cast<int>(sizeof(SKEWMEND)));
  EXPECT_EQ(out.srcimg.addr, work.srcimg.addr);
  EXPECT_EQ(out.srcimg.rowbytes, work.srcimg.rowbytes);
  EXPECT_EQ(out.srcimg.im_h, c.srcH);
  EXPECT_EQ(out.dstimg.addr, work.dstimg.addr);
  EXPECT_EQ(out.dstimg.im_h, c.dstH);
  EXPECT_EQ(out.bpp, 24);
  EXPECT_EQ(out.correct, 3);
  EXPECT_EQ(out.reserved, 0);
  // Has to be at least as long as the larger padding field, because the comparisons take their
  // length from those fields.
  const unsigned char zeros[7] = {};
  EXPECT_EQ(std::memcmp(out.padding1, zeros, sizeof out.padding1), 0);
  EXPECT_EQ(std::memcmp(out.padding2, zeros, sizeof out.padding2), 0);
}

INSTANTIATE_TEST_SUITE_P(Pages, FitRotation, testing::ValuesIn(kFitCases));

TEST(FitRotationAlignment, RefusesAnythingButLeftAndRight) {
  SKEWMEND2 work{};
  work.cbSize = sizeof work;
  work.bpp = 24;
  SKEWMEND out;
  for (int alignment : {-1, 2, 100}) {
    EXPECT_FALSE(BuildFitRotation(work, alignment, &out)) << alignment;
  }
}

// The angle of a tilted page comes from the C library's arc tangent, whose
// last bit may differ between the two builds; what the rotation uses of it,
// the whole degrees and the Q15 sine and cosine, must not.  One digest over
// many slants, the same on every build.
TEST(FitRotationAngle, GivesTheSameFixedPointOnEveryBuild) {
  SKEWMEND2 work{};
  work.cbSize = sizeof work;
  work.bpp = 24;
  std::uint64_t digest = 14695981039346656037u;  // FNV-1a
  // Feeds the four bytes lowest first, so the digest does not depend on the machine's byte order.
  // The cast to unsigned keeps the shift well defined for negative sines.
  auto mix = [&digest](int v) {
    for (int i = 0; i < 4; ++i) {
      digest ^= static_cast<unsigned>(v) >> (8 * i) & 0xFF;
      digest *= 1099511628211u;
    }
  };
  // Both components start at 1, so no pair counts as upright. The 1000 by 104 slants include pairs
  // on either side of dx == dy and so cover both signs of the angle.
  for (int dx = 1; dx <= 3000; dx += 3) {
    for (int dy = 1; dy <= 3000; dy += 29) {
      work.slant = IMAGEPOINT{dx, dy};
      SKEWMEND out;
      ASSERT_TRUE(BuildFitRotation(work, kAlignLeft, &out));
      const rotate::Q15Angle a = rotate::Q15SinCos(out.radian);
      mix(rotate::WholeDegrees(out.radian));
      mix(a.sinQ);
      mix(a.cosQ);
    }
  }
  // Depends on the loop bounds, the steps and the order of the mix calls as well as on the angles;
  // changing any of them needs a new constant.
  EXPECT_EQ(digest, 17733746485880616701u);
}

// --- The driver's log and its refusal ----------------------------------------

// A small upright 24-bit page on a 24-bit scan.
struct SmallPage {
  test::Image src{40, 30, 24}, dst{40, 30, 24};
  SKEWMEND2 rec{};
  SmallPage() {
    src.FillSeeded(7);
    dst.FillValue(0x5A);
    rec.cbSize = sizeof rec;
    rec.srcimg = src.desc;
    rec.dstimg = dst.desc;
    // Half of this size gives the pos2 of (10,5) expected in the log; the corners below have their
    // middle at (20,10), which is pos1.
    rec.dstimg.srect = IMAGERECT{0, 0, 20, 10};
    rec.leftTop = {10, 5};
    rec.rightTop = {30, 5};
    rec.leftBottom = {10, 15};
    rec.rightBottom = {30, 15};
    rec.bpp = 24;
    rec.srcWidth = 40;
    rec.dstWidth = 40;
  }
};

class FitToLog : public test::LogOnTest {};

TEST_F(FitToLog, RefusedAlignmentTracesThenTellsTheUserAndRotatesNothing) {
  SmallPage page;
  const std::vector<unsigned char> before = page.dst.bytes;
  EXPECT_EQ(fnSkewmendFitTo(&page.rec, 2), -1);
  EXPECT_EQ(page.dst.bytes, before);
  const std::vector<std::string> lines = test::LogMessages();
  // Stops the test before the fixed indices below could reach past a shorter log.
  ASSERT_GE(lines.size(), 32u);
  EXPECT_EQ(lines[0], "fnSkewmendFitTo");
  EXPECT_EQ(lines[1], "orgSkewmend2-------->");
  EXPECT_EQ(lines[31], "orgSkewmend2<--------");
#ifdef _WIN32
  // The message box took the message; nothing follows the trace.
  EXPECT_EQ(lines.size(), 32u);
#else
  // No window system: the message goes to the log.
  ASSERT_EQ(lines.size(), 33u);
  EXPECT_EQ(lines[32], "error: not implement");
#endif
}

TEST_F(FitToLog, LogsTheSlantBeforeTheRotation) {
  SmallPage page;
  page.rec.slant = {0, 7};  // upright: one component is 0
  EXPECT_EQ(fnSkewmendFitTo(&page.rec, kAlignLeft), 0);
  const std::vector<std::string> lines = test::LogMessages();
  // The 32 trace lines, then the slant, both centres and the angle; a successful rotation adds no
  // line of its own.
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[0], "fnSkewmendFitTo");
  EXPECT_EQ(lines[32], "slant dx, dy = (0.000000, 7.000000)");
  EXPECT_EQ(lines[33], "skewmend.pos1 = (20,10)");
  EXPECT_EQ(lines[34], "skewmend.pos2 = (10,5)");
  EXPECT_EQ(lines[35], "skewmend.radian = 0.000000");
}

// The log is as long as that of a successful call and ends with the angle, so the depth is turned
// down only after the fit is complete, and before a destination byte changes.
TEST_F(FitToLog, UnsupportedDepthIsRefusedByTheRotation) {
  SmallPage page;
  page.rec.bpp = 16;
  const std::vector<unsigned char> before = page.dst.bytes;
  EXPECT_EQ(fnSkewmendFitTo(&page.rec, kAlignRight), -1);
  EXPECT_EQ(page.dst.bytes, before);
  const std::vector<std::string> lines = test::LogMessages();
  ASSERT_EQ(lines.size(), 36u);
  EXPECT_EQ(lines[35], "skewmend.radian = 0.000000");
}

}  // namespace
}  // namespace skewmend
