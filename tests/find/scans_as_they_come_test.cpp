// The page finder on scans as people's files come: at 100 to 600 dpi whatever
// resolution the file claims, grey paper on a lighter lid, steep tilts, a
// lid's shadow down one side, a page running off one side, and pages whose
// evidence is thin or disagrees, which must not come out sure.  Seeded
// tables of synthetic scans (tests/find/synthetic_scan.h); the benchmark
// reports a larger set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "find/synthetic_scan.h"
#include "skewmend_find.h"

namespace skewmend {
namespace {

using test::Backing;
using test::MakeScan;
using test::ScanPlan;
using test::ScanSide;
using test::SyntheticScan;

constexpr double kPi = 3.14159265358979323846;
constexpr double kEdgeTilt = 0.01;     // degrees, from the page's edges
constexpr double kContentTilt = 0.06;  // degrees, from its text lines
constexpr double kCornerError = 1.5;   // pixels

skewmend_find_result Find(const skewmend_find_image& view) {
  skewmend_find_result result{};
  EXPECT_EQ(skewmend_find_page(&view, nullptr, &result), SKEWMEND_FIND_OK);
  return result;
}

// A6 pages keep the tables quick.
ScanPlan Plan(std::uint32_t seed, int bpp, Backing backing, double tilt) {
  ScanPlan plan;
  plan.seed = seed;
  plan.bpp = bpp;
  plan.backing = backing;
  plan.tilt_degrees = tilt;
  plan.page_width = 1240;
  plan.page_height = 1748;
  return plan;
}

// No backing left along any border of the scan.
void ExpectNoBacking(const skewmend_find_result& found) {
  for (int i = 0; i < 4; ++i) {
    const skewmend_find_strip& s = found.borderBacking[i];
    EXPECT_EQ(s.startDepth, 0.0) << "border " << i;
    EXPECT_EQ(s.endDepth, 0.0) << "border " << i;
    EXPECT_EQ(s.end - s.start, 0.0) << "border " << i;
  }
}

std::string Describe(const ScanPlan& plan, const SyntheticScan& scan) {
  return "seed " + std::to_string(plan.seed) + ", " + std::to_string(plan.bpp) +
         " bits, " + std::to_string(plan.dpi) + " dpi, tilt " +
         std::to_string(scan.tilt_degrees);
}

// --- Any resolution, whatever the file says ----------------------------------

TEST(ScansAsTheyCome, TextPagesAtAnyResolutionWhateverTheFileSays) {
  struct Case {
    std::uint32_t seed;
    int bpp, dpi;
    bool book;  // a book page round a picture, else a letter page
    double tilt;
  };
  const Case cases[] = {
      {301, 8, 100, true, 4.4},   {302, 8, 100, false, -3.1},
      {303, 8, 150, true, 4.4},   {304, 1, 150, true, -2.2},
      {305, 1, 150, false, 6.3},  {306, 8, 200, true, -7.7},
      {307, 24, 200, false, 1.9}, {308, 1, 300, true, 3.3},
      {309, 8, 300, false, -0.7}, {310, 8, 600, true, 2.6},
  };
  for (const Case& c : cases) {
    ScanPlan plan = Plan(c.seed, c.bpp, Backing::kWhite, c.tilt);
    plan.dpi = c.dpi;
    plan.book = c.book;
    if (c.book) {  // 5.5 x 8.3 inches
      plan.page_width = 1650;
      plan.page_height = 2480;
    } else {
      plan.page_width = 2480;
      plan.page_height = 3508;
    }
    const SyntheticScan scan = MakeScan(plan);
    // The resolution it has, the ones scans often claim, and none.
    for (int tag : {c.dpi, 72, 96, 0}) {
      const skewmend_find_result found = Find(scan.View(tag));
      SCOPED_TRACE(Describe(plan, scan) + ", file says " + std::to_string(tag));
      EXPECT_EQ(found.source, SKEWMEND_FIND_CONTENT);
      EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, kContentTilt);
      EXPECT_GE(found.confidence, 0.5);
    }
  }
}

TEST(ScansAsTheyCome, TypeTooSmallForTheScansSizeIsLookedAtMoreFinely) {
  // Type of two or three points on an A4 page at 300 dpi whose file says
  // nothing: at the scale the page's size suggests its lines alias into
  // lines at a false tilt.
  struct Case {
    std::uint32_t seed;
    double type, tilt;
  };
  for (const Case& c : {Case{531, 0.2, 2.3}, Case{532, 0.25, -4.1}}) {
    ScanPlan plan;
    plan.seed = c.seed;
    plan.bpp = 8;
    plan.backing = Backing::kWhite;
    plan.tilt_degrees = c.tilt;
    plan.type_scale = c.type;
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan.View(0));
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    EXPECT_EQ(found.source, SKEWMEND_FIND_CONTENT);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, kContentTilt);
    EXPECT_GE(found.confidence, 0.5);
  }
}

// --- Paper darker than the backing -------------------------------------------

TEST(ScansAsTheyCome, GreyPaperOnALighterLidIsFoundByItsEdges) {
  struct Case {
    std::uint32_t seed;
    int bpp, dpi, paper, backing;
    double tilt;
  };
  const Case cases[] = {
      {321, 8, 300, 200, 228, 3.7},  {322, 24, 300, 215, 240, -5.2},
      {323, 8, 150, 185, 210, 1.4},  {324, 24, 150, 225, 250, -8.8},
      {325, 8, 300, 170, 200, -0.6},
  };
  for (const Case& c : cases) {
    ScanPlan plan = Plan(c.seed, c.bpp, Backing::kWhite, c.tilt);
    plan.dpi = c.dpi;
    plan.paper = c.paper;
    plan.backing_level = c.backing;
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan.View());
    SCOPED_TRACE(Describe(plan, scan));
    EXPECT_EQ(found.source, SKEWMEND_FIND_EDGES);
    EXPECT_EQ(found.sidesSeen, 15);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, kEdgeTilt);
    EXPECT_GE(found.confidence, 0.9);
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(found.measuredCorners[i], scan.corners[i], kCornerError)
          << "corner coordinate " << i;
    // The paper's colour, for filling what is not page: as drawn, less the
    // light that falls off toward a corner (up to a tenth).
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_LE(found.paperColor[ch], scan.paper[ch] + 4) << "channel " << ch;
      EXPECT_GE(found.paperColor[ch], scan.paper[ch] * 0.9 - 4)
          << "channel " << ch;
    }
  }
}

// --- Steep tilts
// ---------------------------------------------------------------

TEST(ScansAsTheyCome, SteepTiltsFromEdgesToFortyFiveAndTextToThirty) {
  struct Case {
    std::uint32_t seed;
    int bpp;
    Backing backing;
    double tilt;
  };
  const Case cases[] = {
      {341, 8, Backing::kDark, 18},   {342, 24, Backing::kDark, -27},
      {343, 1, Backing::kDark, 35},   {344, 8, Backing::kGrey, -40.5},
      {345, 8, Backing::kDark, 44.5}, {346, 8, Backing::kWhite, 20},
      {347, 1, Backing::kWhite, -24}, {348, 24, Backing::kFills, 29.5},
      {349, 8, Backing::kFills, -17},
  };
  for (const Case& c : cases) {
    const SyntheticScan scan = MakeScan(Plan(c.seed, c.bpp, c.backing, c.tilt));
    const skewmend_find_result found = Find(scan.View());
    const bool edges =
        c.backing == Backing::kDark || c.backing == Backing::kGrey;
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", tilt " +
                 std::to_string(scan.tilt_degrees));
    EXPECT_EQ(found.source,
              edges ? SKEWMEND_FIND_EDGES : SKEWMEND_FIND_CONTENT);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees,
                edges ? kEdgeTilt : kContentTilt);
    EXPECT_GE(found.confidence, 0.5);
    if (edges) {
      for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(found.measuredCorners[i], scan.corners[i], kCornerError)
            << "corner coordinate " << i;
    }
  }
}

// --- Backing left in the page
// --------------------------------------------------

// The page's frame: u along its top edge, v down its left edge.
struct Frame {
  double c, s;
  double U(double x, double y) const { return x * c + y * s; }
  double V(double x, double y) const { return -x * s + y * c; }
};

TEST(ScansAsTheyCome, APageRunningOffOneSideIsFoundByTheOtherThree) {
  struct Case {
    std::uint32_t seed;
    int bpp;
    ScanSide cut;
    double tilt;
  };
  const Case cases[] = {
      {361, 8, ScanSide::kLeft, 2.2},   {362, 24, ScanSide::kTop, -3.9},
      {363, 1, ScanSide::kRight, 6.0},  {364, 8, ScanSide::kBottom, -6.2},
      {365, 8, ScanSide::kRight, -0.4},
  };
  for (const Case& c : cases) {
    ScanPlan plan = Plan(c.seed, c.bpp, Backing::kDark, c.tilt);
    plan.cut = c.cut;
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan.View());
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    EXPECT_EQ(found.source, SKEWMEND_FIND_EDGES);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, kEdgeTilt);
    EXPECT_GE(found.confidence, 0.5);
    // The page's sides: the one off the scan is the one of its border (a
    // page tilted less than 45 degrees keeps its sides' names).
    const int cut_side = c.cut == ScanSide::kLeft  ? SKEWMEND_FIND_SIDE_LEFT
                         : c.cut == ScanSide::kTop ? SKEWMEND_FIND_SIDE_TOP
                         : c.cut == ScanSide::kRight
                             ? SKEWMEND_FIND_SIDE_RIGHT
                             : SKEWMEND_FIND_SIDE_BOTTOM;
    EXPECT_EQ(found.sidesSeen, 15 & ~cut_side);
    // The three sides seen where they are; the fourth as far out as the
    // scan shows the page: the farthest point of the scan's border that
    // lies on the page.
    const double t = scan.tilt_degrees * kPi / 180;
    const Frame f{std::cos(t), std::sin(t)};
    const double* k = scan.corners;
    const double truth[4] = {f.U(k[0], k[1]), f.V(k[0], k[1]), f.U(k[6], k[7]),
                             f.V(k[6], k[7])};  // u0 v0 u1 v1
    double shown[4] = {truth[0], truth[1], truth[2], truth[3]};
    const double w = scan.width, h = scan.height;
    // Points along the cut border inside the page.
    double extreme =
        c.cut == ScanSide::kLeft || c.cut == ScanSide::kTop ? 1e30 : -1e30;
    for (int i = 0; i <= 4000; ++i) {
      const double a = i / 4000.0;
      const double x = c.cut == ScanSide::kLeft    ? 0
                       : c.cut == ScanSide::kRight ? w
                                                   : a * w;
      const double y = c.cut == ScanSide::kTop      ? 0
                       : c.cut == ScanSide::kBottom ? h
                                                    : a * h;
      const double u = f.U(x, y), v = f.V(x, y);
      if (u < truth[0] || u > truth[2] || v < truth[1] || v > truth[3])
        continue;
      const bool across = c.cut == ScanSide::kLeft || c.cut == ScanSide::kRight;
      const double along = across ? u : v;
      extreme = c.cut == ScanSide::kLeft || c.cut == ScanSide::kTop
                    ? std::min(extreme, along)
                    : std::max(extreme, along);
    }
    shown[c.cut == ScanSide::kLeft    ? 0
          : c.cut == ScanSide::kTop   ? 1
          : c.cut == ScanSide::kRight ? 2
                                      : 3] = extreme;
    const double* m = found.measuredCorners;
    const double measured[4] = {f.U(m[0], m[1]), f.V(m[0], m[1]),
                                f.U(m[6], m[7]), f.V(m[6], m[7])};
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(measured[i], shown[i], kCornerError) << "side " << i;
    // No backing left inside: the sides seen crop it.
    ExpectNoBacking(found);
  }
}

TEST(ScansAsTheyCome, ALidsShadowIsReportedWhereThePageHoldsIt) {
  struct Case {
    std::uint32_t seed;
    int bpp;
    Backing backing;
    ScanSide shadow;
    double width, slope;  // pixels at 300 dpi; more per pixel along it
    double share;         // of the side's length, from its start
    double tilt;
  };
  const Case cases[] = {
      // A backing like the paper: the page is found from its text lines,
      // and the shadow lies inside its corners.
      {381, 8, Backing::kWhite, ScanSide::kLeft, 90, 0, 1, -4.4},
      {382, 1, Backing::kWhite, ScanSide::kTop, 70, 0.01, 1, 3.1},
      {383, 8, Backing::kWhite, ScanSide::kRight, 110, -0.02, 1, 6.9},
      {384, 1, Backing::kWhite, ScanSide::kBottom, 60, 0, 1, -1.6},
      // A dark border down the first half of a side.
      {387, 1, Backing::kWhite, ScanSide::kLeft, 100, 0, 0.47, -4.0},
      {388, 24, Backing::kWhite, ScanSide::kTop, 80, 0, 0.6, 2.2},
      // Grey backing: the page's own edge shows past the shadow, and the
      // shadow lies outside its corners.
      {385, 8, Backing::kGrey, ScanSide::kLeft, 80, 0, 1, 2.7},
      {386, 24, Backing::kGrey, ScanSide::kBottom, 60, 0.02, 1, -5.5},
  };
  for (const Case& c : cases) {
    ScanPlan plan = Plan(c.seed, c.bpp, c.backing, c.tilt);
    plan.shadow = c.shadow;
    plan.shadow_width = c.width;
    plan.shadow_slope = c.slope;
    plan.shadow_share = c.share;
    if (c.backing == Backing::kWhite) plan.backing_level = 242;
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan.View());
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    const bool edges = c.backing == Backing::kGrey;
    EXPECT_EQ(found.source,
              edges ? SKEWMEND_FIND_EDGES : SKEWMEND_FIND_CONTENT);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees,
                edges ? kEdgeTilt : kContentTilt);
    if (edges) {
      EXPECT_EQ(found.sidesSeen, 15);
      for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(found.measuredCorners[i], scan.corners[i], kCornerError)
            << "corner coordinate " << i;
      ExpectNoBacking(found);
      continue;
    }
    // The shadow's border: the whole shadow covered, by no more than a few
    // pixels of blur; the other borders hold none.
    const int border = static_cast<int>(c.shadow);
    for (int i = 0; i < 4; ++i) {
      const skewmend_find_strip& s = found.borderBacking[i];
      if (i != border) {
        EXPECT_EQ(s.startDepth + s.endDepth, 0.0) << "border " << i;
        continue;
      }
      EXPECT_EQ(s.start, 0.0);
      EXPECT_GE(s.end, scan.shadow_length);
      EXPECT_LE(s.end, scan.shadow_length + 24);
      EXPECT_GE(s.startDepth, scan.shadow_depth[0]);
      EXPECT_LE(s.startDepth, scan.shadow_depth[0] + 24);
      // At its end, as deep as the shadow there.
      const double depth_at_end =
          scan.shadow_depth[0] + (scan.shadow_depth[1] - scan.shadow_depth[0]) *
                                     s.end / scan.shadow_length;
      EXPECT_GE(s.endDepth, std::min(scan.shadow_depth[1], depth_at_end));
      EXPECT_LE(s.endDepth, std::max(scan.shadow_depth[1], depth_at_end) + 24);
    }
  }
}

// --- Confidence that means something
// -------------------------------------------

TEST(ScansAsTheyCome, ThinOrDisagreeingEvidenceIsNotSure) {
  struct Case {
    const char* what;
    std::uint32_t seed;
    Backing backing;
    int lines;
    double perspective;
  };
  const Case cases[] = {
      {"one line", 401, Backing::kWhite, 1, 0},
      {"two lines", 402, Backing::kWhite, 2, 0},
      {"three lines", 403, Backing::kFills, 3, 0},
      {"a photo's perspective", 404, Backing::kWhite, 0, 0.01},
      {"a strong perspective", 405, Backing::kFills, 0, 0.02},
      {"edges in perspective", 406, Backing::kDark, 0, 0.01},
  };
  for (const Case& c : cases) {
    ScanPlan plan = Plan(c.seed, 8, c.backing, 2.5);
    plan.max_lines = c.lines;
    plan.perspective = c.perspective;
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan.View());
    SCOPED_TRACE(c.what);
    EXPECT_LT(found.confidence, 0.9);
    EXPECT_NE(found.doubts, 0);
  }
}

TEST(ScansAsTheyComeCalibration, PagesFoundSureAreRight) {
  // A seeded mix of tidy and awkward pages: of those found with confidence
  // 0.9 or more, every one within 0.05 degree.
  int sure = 0;
  for (std::uint32_t k = 0; k < 24; ++k) {
    const std::uint32_t seed = 420 + k;
    const std::uint32_t h = seed * 2654435761u;
    const Backing backings[] = {Backing::kDark, Backing::kGrey, Backing::kWhite,
                                Backing::kFills};
    ScanPlan plan = Plan(seed,
                         k % 3 == 0   ? 1
                         : k % 3 == 1 ? 8
                                      : 24,
                         backings[k % 4], (h >> 8) / 16777216.0 * 24 - 12);
    switch (k % 6) {
      case 1:
        plan.max_lines = 1 + static_cast<int>(h % 5);
        break;
      case 2:
        plan.perspective = 0.004 + (h % 10) * 0.002;
        break;
      case 3:
        plan.dpi = k % 2 ? 100 : 150;
        break;
      case 4:
        plan.picture = true;
        break;
      default:
        break;
    }
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan.View(0));
    if (found.confidence < 0.9) continue;
    ++sure;
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, 0.05)
        << "seed " << seed << ", confidence " << found.confidence;
  }
  EXPECT_GE(sure, 8);  // the tidy ones at least
}

}  // namespace
}  // namespace skewmend
