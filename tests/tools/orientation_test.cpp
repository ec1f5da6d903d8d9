// Which way is up, end to end: an upside-down scan of rendered text found
// turned by find, and put upright by deskew --auto, turn and tilt together.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "review/overlay.h"
#include "skewmend_find.h"
#include "support/test_env.h"
#include "support/text_page.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// Drives the command-line tool on rendered, drawn and scanned pages and judges it by exit status,
// by text searched for in its output and reports, and by pixels read back. A GreyPage becomes a
// Raster through ScanOf, is written under WorkPath, and RunTool then works on that file.
// OrientationOf asks the library directly, so an output image is also judged apart from what the
// tool says of it. Steps within a test depend on their order, as later runs read files and printed
// options that earlier ones produced.
Raster ScanOf(const skewmend::test::GreyPage& page) {
  Raster r;
  r.width = page.width;
  r.height = page.height;
  r.bpp = 8;
  // One byte per pixel and no padding, so a row is exactly as long as the page is wide and the
  // pixels can be copied as one block.
  r.rowbytes = page.width;
  r.xdpi = r.ydpi = 300;
  r.pixels.assign(page.pixels.begin(), page.pixels.end());
  return r;
}

// The view only points into the image's pixels, so the image must outlive the call. The status is
// checked with EXPECT because gtest's ASSERT macros cannot be used in a function that returns a
// value.
int OrientationOf(const Raster& image) {
  skewmend_find_image view{};
  view.addr = image.pixels.data();
  view.rowbytes = image.rowbytes;
  view.width = image.width;
  view.height = image.height;
  view.bpp = image.bpp;
  skewmend_find_orientation_result found{};
  EXPECT_EQ(skewmend_find_orientation(&view, &found), SKEWMEND_FIND_OK);
  return found.degrees;
}

TEST(ToolOrientation, UpsideDownScanComesOutUpright) {
  skewmend::test::TextStyle style;
  style.font = "DejaVu Serif";
  // The half turn comes first and the tilt after it, so the tool meets both at once and has to
  // undo both.
  skewmend::test::GreyPage page =
      skewmend::test::Tilt(skewmend::test::TurnClockwise(
                               skewmend::test::RenderTextPage(style, 3), 180),
                           1.5);
  skewmend::test::AddScannerLook(&page, 3);
  const std::string in = WorkPath("upside-down.png");
  WriteOrFail(in, ScanOf(page));

  const ToolRun json = RunTool({"find", in, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  // The comma closes the number, so only the whole value matches; in the later check for 0 it
  // keeps out a longer number that merely starts with 0.
  EXPECT_NE(json.out.find("\"orientation\": 180,"), std::string::npos)
      << json.out;
  const ToolRun options = RunTool({"find", in});
  ASSERT_EQ(options.status, 0) << options.err;
  // Searching backwards from position 0 can match only at the very start, so this is a "starts
  // with" test: the turn must come before the corners.
  EXPECT_EQ(options.out.rfind("--turn 180 --corners ", 0), 0u) << options.out;

  const std::string upright = WorkPath("upright.png");
  const ToolRun automatic = RunTool({"deskew", in, upright, "--auto"});
  ASSERT_EQ(automatic.status, 0) << automatic.err;
  EXPECT_NE(automatic.err.find("turned 180 degrees"), std::string::npos)
      << automatic.err;
  const Raster out = ReadOrFail(upright);
  EXPECT_EQ(OrientationOf(out), 0);
  const ToolRun again = RunTool({"find", upright, "--json"});
  EXPECT_NE(again.out.find("\"orientation\": 0,"), std::string::npos)
      << again.out;
  // The pattern stops after four decimals with no comma, so a leftover tilt printed as 0.00003
  // passes while 0.0012 or a negative value fails.
  EXPECT_NE(again.out.find("\"tilt_degrees\": 0.0000"), std::string::npos)
      << again.out;

  // What find prints, given to deskew, does what --auto does.
  std::vector<std::string> args = {"deskew", in, WorkPath("by-hand.png")};
  // The printed line is split into separate arguments, as a shell would do, and follows the two
  // file names.
  for (const std::string& word : Words(options.out)) args.push_back(word);
  const ToolRun by_hand = RunTool(args);
  ASSERT_EQ(by_hand.status, 0) << by_hand.err;
  // Equality to the last pixel means the printed options may lose no precision that would change
  // the result.
  EXPECT_EQ(ReadOrFail(WorkPath("by-hand.png")).pixels, out.pixels);

  const std::string kept = WorkPath("kept.png");
  ASSERT_EQ(RunTool({"deskew", in, kept, "--auto", "--no-turn"}).status, 0);
  // With --no-turn the text must still be upside down, which shows that the turn in the first run
  // came from --auto and can be held back.
  EXPECT_EQ(OrientationOf(ReadOrFail(kept)), 180);
}

// The tool's own test page sets its words as solid bars: lines, but no
// letters to tell up from down.
TEST(ToolOrientation, BarsWithoutLettersAreUnsure) {
  for (const char* depth : {"1", "8"}) {
    SCOPED_TRACE(depth);
    // The depth is part of the name because testpage runs without --overwrite here, and the second
    // round must not meet the first one's file.
    const std::string in = WorkPath(std::string("bars") + depth + ".png");
    ASSERT_EQ(
        RunTool({"testpage", in, "--depth", depth, "--angle", "1"}).status, 0);
    const ToolRun json = RunTool({"find", in, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"orientation\": null,"), std::string::npos)
        << json.out;
  }
}

// Over the sweep of tilts and depths that once turned five of them over.
class TestPageSweep : public testing::TestWithParam<const char*> {};

TEST_P(TestPageSweep, NoTiltTurnsTheBarsOver) {
  const std::string in = WorkPath("sweep.png");
  // Counting in whole tenths avoids rounding drift: 31 tilts from -4.5 to 4.5 degrees in steps of
  // 0.3.
  for (int tenths = -45; tenths <= 45; tenths += 3) {
    // Division and remainder both round towards zero, so -45 gives -4 and -5, and abs turns the
    // latter into the 5 of "-4.5".
    const std::string angle = std::to_string(tenths / 10) + "." +
                              std::to_string(std::abs(tenths % 10));
    // From -9 to -1 tenths the whole part is 0 and carries no sign: -3 would read "0.3", so the
    // minus is put back here to give "-0.3".
    const std::string signed_angle =
        (tenths < 0 && tenths > -10 ? "-" : "") + angle;
    SCOPED_TRACE(signed_angle);
    ASSERT_EQ(RunTool({"testpage", in, "--depth", GetParam(), "--angle",
                       signed_angle, "--overwrite"})
                  .status,
              0);
    const ToolRun json = RunTool({"find", in, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"orientation\": null,"), std::string::npos)
        << json.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TestPageSweep,
                         testing::Values("8", "24", "1"));

TEST(ToolOrientation, APictureIsUnsure) {
  const std::string in = WorkPath("picture.png");
  WriteOrFail(in, ScanOf(skewmend::test::RenderPicture(1240, 1754, 8)));
  const ToolRun json = RunTool({"find", in, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"orientation\": null,"), std::string::npos)
      << json.out;
  // An undecided page must offer no --turn at all, not even a turn of 0.
  const ToolRun options = RunTool({"find", in});
  EXPECT_EQ(options.out.find("--turn"), std::string::npos) << options.out;
}

// The tag of the report's row with this id.
std::string RowTag(const std::string& html, const std::string& id) {
  // The closing quote is part of the search, so "page-1-1" does not match a row "page-1-10". A
  // missing row gives an empty string, which makes the caller's search for an attribute fail.
  const std::size_t at = html.find("<tr id=\"" + id + "\"");
  return at == std::string::npos ? ""
                                 : html.substr(at, html.find('>', at) - at);
}

// In a batch the turned page is named on standard error, counted in the
// summary, and shown in the report with its turn and overlay; find's report
// shows the turn deskew --auto would make.
TEST(ToolOrientation, BatchesShowAndCountTurnedPages) {
  skewmend::test::TextStyle style;
  style.font = "DejaVu Serif";
  style.width_inches = 4;
  style.height_inches = 5;
  skewmend::test::GreyPage page =
      skewmend::test::Tilt(skewmend::test::RenderTextPage(style, 5), 1.5);
  skewmend::test::AddScannerLook(&page, 5);
  const std::string upright = WorkPath("a-upright.png");
  const std::string reversed = WorkPath("b-reversed.png");
  Raster scan = ScanOf(page);
  WriteOrFail(upright, scan);
  // The half turn is applied after the tilt and scanner look, so both files hold the same pixels
  // in opposite order. That is what lets the outputs be compared exactly below.
  Raster turned = ScanOf(skewmend::test::TurnClockwise(page, 180));
  WriteOrFail(reversed, turned);

  const std::string out = WorkPath("out");
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  const std::string report = WorkPath("deskewed");
  // The order of the inputs matters: the reversed page is second, hence the row "page-2-1" and the
  // image "0002-1" checked below.
  const ToolRun run = RunTool({"deskew", "--auto", upright, reversed,
                               "--output-dir", out, "--report", report});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("skewmend deskew: " + reversed +
                         ": the text is turned; turned 180 degrees"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("2 of 2 files done (2 pages, 1 turned)"),
            std::string::npos)
      << run.err;
  // Turned back exactly, the reversed scan is the upright one.
  EXPECT_EQ(ReadOrFail(out + "/b-reversed.png").pixels,
            ReadOrFail(out + "/a-upright.png").pixels);
  const std::string html =
      skewmend::test::ReadFileBytes(report + "/index.html");
  EXPECT_NE(RowTag(html, "page-1-1").find("data-turn=\"0\""),
            std::string::npos);
  EXPECT_NE(RowTag(html, "page-2-1").find("data-turn=\"180\""),
            std::string::npos);
  EXPECT_NE(RowTag(html, "page-2-1").find("data-outcome=\"deskewed\""),
            std::string::npos);
  EXPECT_NE(html.find("<b id=\"count-turned\">1</b> turned"),
            std::string::npos);
  EXPECT_NE(html.find("text turned 180&deg;"), std::string::npos);
  EXPECT_EQ(ReadOrFail(report + "/pages/0002-1-after.png").pixels,
            ReadOrFail(report + "/pages/0001-1-after.png").pixels);
  if (OverlaysBuiltIn()) ExpectReportOverlay(html, report, "0002-1");

  const std::string found = WorkPath("found");
  const ToolRun find = RunTool({"find", upright, reversed, "--report", found});
  ASSERT_EQ(find.status, 0) << find.err;
  // The leading line break requires the reversed file's line to follow another one. With several
  // inputs each line starts with the file name and a tab, unlike the bare options printed for a
  // single file.
  EXPECT_NE(find.out.find("\n" + reversed + "\t--turn 180 --corners "),
            std::string::npos)
      << find.out;
  EXPECT_NE(find.err.find("(2 pages, 1 found turned)"), std::string::npos)
      << find.err;
  const std::string listed =
      skewmend::test::ReadFileBytes(found + "/index.html");
  EXPECT_NE(RowTag(listed, "page-2-1").find("data-turn=\"180\""),
            std::string::npos);
  EXPECT_NE(listed.find("<b id=\"count-turned\">1</b> found turned"),
            std::string::npos);
  if (OverlaysBuiltIn()) ExpectReportOverlay(listed, found, "0002-1");
}

// A typed page decided near the margin is turned, and the report says it
// is worth a look.
TEST(ToolOrientation, TheReportFlagsATurnDecidedNearTheMargin) {
  const std::vector<skewmend::test::PageRecipe> typed =
      skewmend::test::OrientationRecipes("typewriter");
  // Points into the vector above, which must stay alive and unchanged while the pointer is used.
  // It stays null if no recipe has the exact name, and the test is then skipped.
  const skewmend::test::PageRecipe* near = nullptr;
  for (const skewmend::test::PageRecipe& r : typed)
    if (r.name == "Nimbus Mono PS 300 dpi turn 0 8 bit") near = &r;
  if (near == nullptr) GTEST_SKIP() << "no Nimbus Mono PS (fonts-urw-base35)";
  const std::string in = WorkPath("typed.png");
  WriteOrFail(in, ScanOf(skewmend::test::DrawRecipe(*near).grey));
  const ToolRun json = RunTool({"find", in, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_NE(json.out.find("\"orientation\": 0,"), std::string::npos)
      << json.out;
  const std::string found = WorkPath("found");
  ASSERT_EQ(RunTool({"find", in, "--report", found}).status, 0);
  const std::string html = skewmend::test::ReadFileBytes(found + "/index.html");
  // The confidence is matched as printed, so a change to the finder or to the drawing of the page
  // that moves it from 0.94 fails here even if the page is still found upright.
  EXPECT_NE(html.find("text upright, confidence 0.94 <span "
                      "class=\"near-margin\">(decided near the margin"),
            std::string::npos)
      << html;
  EXPECT_NE(RowTag(html, "page-1-1").find("class=\"look\""), std::string::npos)
      << RowTag(html, "page-1-1");
}

// Real text pages: one at 300 dpi behind a black scanner border, its
// phrase repeated in columns, and one at 150 dpi.
TEST(ToolOrientation, RealTextScansAreUpright) {
  struct stat st;
  // Only the folder is probed; once it exists, the named scans are expected in it.
  if (stat(SKEWMEND_SAMPLES_DIR, &st) != 0)
    GTEST_SKIP() << "no real scans at " << SKEWMEND_SAMPLES_DIR;
  for (const char* name : {"imgsrc001.png", "imgsrc002.png"}) {
    SCOPED_TRACE(name);
    const ToolRun json = RunTool(
        {"find", std::string(SKEWMEND_SAMPLES_DIR) + "/" + name, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"orientation\": 0,"), std::string::npos)
        << json.out;
  }
}

// Every real scan the finder's tests use, turned each way with the tool,
// is never turned wrongly; the two text pages are decided at every turn.
TEST(ToolOrientation, TurnedRealScansAreNeverTurnedWrongly) {
  struct stat st;
  if (stat(SKEWMEND_SAMPLES_DIR, &st) != 0)
    GTEST_SKIP() << "no real scans at " << SKEWMEND_SAMPLES_DIR;
  for (const char* name : {"imgsrc001.png", "imgsrc002.png", "imgsrc003.png",
                           "imgsrc004.png", "imgsrc005.png", "book-page.png"}) {
    const std::string scan = std::string(SKEWMEND_SAMPLES_DIR) + "/" + name;
    // Converted to std::string because comparing the bare pointers would compare addresses, not
    // text.
    const bool text = std::string(name) == "imgsrc001.png" ||
                      std::string(name) == "imgsrc002.png";
    for (int turn : {0, 90, 180, 270}) {
      SCOPED_TRACE(std::string(name) + " turned " + std::to_string(turn));
      // At turn 0 the scan itself is read and never written to; the other turns share one working
      // file, hence --overwrite.
      std::string in = scan;
      if (turn != 0) {
        in = WorkPath("turned.png");
        ASSERT_EQ(RunTool({"rotate", scan, in, "--turn", std::to_string(turn),
                           "--overwrite"})
                      .status,
                  0);
      }
      const ToolRun json = RunTool({"find", in, "--json"});
      ASSERT_EQ(json.status, 0) << json.err;
      // The scans count as upright, so the answer must equal the turn just applied, not the one
      // that undoes it: 90 must be found as 90, not 270. At 180 the two are the same, so only the
      // quarter turns check the direction.
      const std::string right =
          "\"orientation\": " + std::to_string(turn) + ",";
      // Text pages must be decided at each turn. The others may also come out as null, but a wrong
      // angle fails for both kinds.
      if (text)
        EXPECT_NE(json.out.find(right), std::string::npos) << json.out;
      else
        EXPECT_TRUE(json.out.find(right) != std::string::npos ||
                    json.out.find("\"orientation\": null,") !=
                        std::string::npos)
            << json.out;
    }
  }
}

}  // namespace
}  // namespace skewmend::tool::test
