// Overlay pictures and the doubts they head: the marks are checked by their
// colours at the positions they are drawn for, the doubts by what they name.
#include "review/overlay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "review/request_check.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// A page of 400x520 turned 4 degrees clockwise in a 492x603 scan, as a
// driver reports it: the slant follows the left edge down.
SKEWMEND2 TiltedRequest() {
  SKEWMEND2 r{};
  r.cbSize = SKEWMEND2_V136_SIZE;
  r.bpp = 8;
  r.srcimg.rowbytes = 492;
  r.srcimg.im_h = 603;
  r.srcWidth = 492;
  r.dstimg.rowbytes = 399;
  r.dstimg.im_h = 519;
  r.dstWidth = 399;
  r.dstimg.srect = {0, 0, 399, 519};
  r.leftTop = {28, 56};
  r.leftBottom = {65, 574};
  r.rightTop = {427, 28};
  r.rightBottom = {464, 546};
  r.slant = {698, 9976};
  return r;
}

bool AnyContains(const std::vector<std::string>& lines,
                 const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST(RequestCheck, NamesWhatLooksWrong) {
  struct Case {
    const char* name;
    void (*change)(SKEWMEND2*);
    const char* doubt;  // nullptr: none expected
  } cases[] = {
      {"sound", [](SKEWMEND2*) {}, nullptr},
      {"left and right swapped",
       [](SKEWMEND2* r) { std::swap(r->leftTop, r->rightTop); },
       "left and right corners swapped?"},
      {"top and bottom swapped",
       [](SKEWMEND2* r) { std::swap(r->leftTop, r->leftBottom); },
       "top and bottom corners swapped?"},
      // The corners turned the other way, the slant left as it was.
      {"slant of the wrong sign",
       [](SKEWMEND2* r) {
         r->leftTop = {65, 28};
         r->leftBottom = {28, 546};
         r->rightTop = {464, 56};
         r->rightBottom = {427, 574};
       },
       "has the wrong sign"},
      {"upright slant on a tilted page",
       [](SKEWMEND2* r) {
         r->slant = {0, 1};
       },
       "marks the page as upright"},
      {"negative slant",
       [](SKEWMEND2* r) {
         r->slant = {-698, 9976};
       },
       "has a negative component"},
      {"corner off the scan",
       [](SKEWMEND2* r) {
         r->rightBottom = {900, 546};
       },
       "lies off the scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SKEWMEND2 r = TiltedRequest();
    c.change(&r);
    const std::vector<std::string> doubts =
        CheckRequest(r, DeriveFitGeometry(r, false), 492, 603, false);
    if (c.doubt == nullptr) {
      EXPECT_TRUE(doubts.empty()) << doubts.front();
    } else {
      EXPECT_TRUE(AnyContains(doubts, c.doubt))
          << (doubts.empty() ? "no doubts" : doubts.front());
    }
  }
  // The page finder may put corners past the scan on purpose.
  SKEWMEND2 found = TiltedRequest();
  found.leftTop = {-20, 28};
  found.rightBottom = {500, 574};
  EXPECT_FALSE(AnyContains(
      CheckRequest(found, DeriveFitGeometry(found, false), 492, 603, true),
      "lies off the scan"));
  EXPECT_TRUE(AnyContains(
      CheckRequest(found, DeriveFitGeometry(found, false), 492, 603, false),
      "lies off the scan"));
}

TEST(RequestCheck, MapsTheCornersOntoTheDestinationRectangle) {
  const SKEWMEND2 r = TiltedRequest();
  const FitGeometry fit = DeriveFitGeometry(r, false);
  EXPECT_NEAR(fit.radian, -std::atan(698.0 / 9976), 1e-12);
  // The page's corners land on the destination's, within a pixel or two
  // (the corners are whole pixels of a turned page).
  const PointF lt = SourceToDestination(fit, {28, 56});
  const PointF rb = SourceToDestination(fit, {464, 546});
  EXPECT_NEAR(lt.x, 0, 2);
  EXPECT_NEAR(lt.y, 0, 2);
  EXPECT_NEAR(rb.x, 398, 2);
  EXPECT_NEAR(rb.y, 518, 2);
  const PointF back = DestinationToSource(fit, rb);
  EXPECT_NEAR(back.x, 464, 1e-9);
  EXPECT_NEAR(back.y, 546, 1e-9);
}

Rgb PictureAt(const Raster& picture, double x, double y) {
  const unsigned char* p =
      picture.row(static_cast<int>(y)) + 3 * static_cast<int>(x);
  return {p[0], p[1], p[2]};
}

::testing::AssertionResult SameColour(Rgb got, Rgb want) {
  if (got.r == want.r && got.g == want.g && got.b == want.b)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << int(got.r) << "," << int(got.g) << "," << int(got.b)
         << ") instead of (" << int(want.r) << "," << int(want.g) << ","
         << int(want.b) << ")";
}

// Each corner's mark sits where the host put that corner, in its colour,
// on the scan and where the library put it in the destination; a corner
// order swapped by the host moves the colours with it.
TEST(ReplayOverlay, MarksEachCornerWhereTheHostPutIt) {
  if (!OverlaysBuiltIn()) GTEST_SKIP() << "built without Cairo";
  Raster source, destination;
  std::string error;
  ASSERT_TRUE(AllocateRaster(492, 603, 8, &source, &error)) << error;
  ASSERT_TRUE(AllocateRaster(399, 519, 8, &destination, &error)) << error;
  FillRaster(&source, 255);
  FillRaster(&destination, 200);
  struct Case {
    const char* name;
    bool swap_left_right;
  } cases[] = {{"as sent", false}, {"LT and RT swapped", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayScene scene;
    scene.source = &source;
    scene.destination = &destination;
    scene.record = TiltedRequest();
    if (c.swap_left_right)
      std::swap(scene.record.leftTop, scene.record.rightTop);
    Raster picture;
    OverlayLayout at;
    ASSERT_TRUE(DrawReplayOverlay(scene, &picture, &at, &error)) << error;
    ASSERT_EQ(picture.bpp, 24);
    const SKEWMEND2& r = scene.record;
    const IMAGEPOINT corners[4] = {r.leftTop, r.leftBottom, r.rightTop,
                                   r.rightBottom};
    const FitGeometry fit = DeriveFitGeometry(r, false);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(kCornerNames[i]);
      const PointF p = {double(corners[i].x), double(corners[i].y)};
      EXPECT_TRUE(
          SameColour(PictureAt(picture, at.source_x + (p.x + 0.5) * at.scale,
                               at.source_y + (p.y + 0.5) * at.scale),
                     kCornerColours[i]));
      const PointF d = SourceToDestination(fit, p);
      EXPECT_TRUE(SameColour(
          PictureAt(picture, at.destination_x + (d.x + 0.5) * at.scale,
                    at.destination_y + (d.y + 0.5) * at.scale),
          kCornerColours[i]));
    }
    // The rotation centre's cross is drawn through the middle of the page.
    const double cx = at.source_x + (fit.centre.x + 0.5) * at.scale;
    const double cy = at.source_y + (fit.centre.y + 0.5) * at.scale;
    EXPECT_TRUE(SameColour(PictureAt(picture, cx + 9, cy), kCentreColour));
  }
}

// The finder's picture: each measured corner marked in its colour, on
// either kind of evidence, and the edge points where it gives them.
TEST(FindOverlay, MarksTheCornersAndEvidenceItFound) {
  if (!OverlaysBuiltIn()) GTEST_SKIP() << "built without Cairo";
  Raster scan;
  std::string error;
  ASSERT_TRUE(AllocateRaster(2480, 3507, 1, &scan, &error)) << error;
  const double corners[4][2] = {
      {310.5, 220.25}, {420.0, 3310.0}, {2190.0, 95.5}, {2300.75, 3185.0}};
  for (bool from_edges : {true, false}) {
    SCOPED_TRACE(from_edges ? "edges" : "content");
    FindScene scene;
    scene.scan = &scan;
    for (int i = 0; i < 4; ++i) {
      scene.corners[i][0] = corners[i][0];
      scene.corners[i][1] = corners[i][1];
    }
    scene.from_edges = from_edges;
    scene.tilt_degrees = 2.1;
    scene.confidence = 0.9;
    if (from_edges) scene.evidence_points = {{1000, 900}};
    Raster picture;
    OverlayLayout at;
    ASSERT_TRUE(DrawFindOverlay(scene, &picture, &at, &error)) << error;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(kCornerNames[i]);
      EXPECT_TRUE(
          SameColour(PictureAt(picture, at.source_x + corners[i][0] * at.scale,
                               at.source_y + corners[i][1] * at.scale),
                     kCornerColours[i]));
    }
    if (from_edges) {
      EXPECT_TRUE(SameColour(PictureAt(picture, at.source_x + 1000 * at.scale,
                                       at.source_y + 900 * at.scale),
                             kEvidenceColour));
    }
  }
}

// find --overlay on a tilted test page: every corner marked and labelled
// in its own colour.
TEST(FindOverlay, FindDrawsWhatItMeasured) {
  if (!OverlaysBuiltIn()) GTEST_SKIP() << "built without Cairo";
  const std::string scan = WorkPath("find-tilted.png");
  ASSERT_EQ(RunTool({"testpage", scan, "--depth", "8", "--size", "300x400",
                     "--angle", "3", "--dpi", "150"})
                .status,
            0);
  const std::string picture = WorkPath("find-overlay.png");
  const ToolRun run = RunTool({"find", scan, "--overlay", picture});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("--corners "), std::string::npos) << run.out;
  const Raster drawn = ReadOrFail(picture);
  ASSERT_EQ(drawn.bpp, 24);
  int seen[4] = {0, 0, 0, 0};
  for (int y = 0; y < drawn.height; ++y)
    for (int x = 0; x < drawn.width; ++x)
      for (int i = 0; i < 4; ++i)
        seen[i] +=
            SameColour(PictureAt(drawn, x, y), kCornerColours[i]) ? 1 : 0;
  for (int i = 0; i < 4; ++i) EXPECT_GT(seen[i], 60) << kCornerNames[i];
}

}  // namespace
}  // namespace skewmend::tool::test
