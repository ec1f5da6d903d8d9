// --report on the batch commands: the page it writes, read as a browser with
// scripting off would show it, and the pictures it links to.
#include "review/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "review/overlay.h"
#include "support/test_env.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// The <tr ...> tag of the row with this id, or "".
std::string RowTag(const std::string& html, const std::string& id) {
  // The closing quote is part of the search, so asking for page-1-1 does not stop at a row whose
  // id is page-1-10.
  const std::size_t at = html.find("<tr id=\"" + id + "\"");
  if (at == std::string::npos) return "";
  // Counts up to and including the closing bracket. The tag ends at the first one found, so an
  // attribute value holding a raw bracket would cut it short.
  return html.substr(at, html.find('>', at) - at + 1);
}

// Reads one attribute out of a tag that RowTag returned. The space searched for before the name
// keeps a short name from matching the tail of a longer one, such as look in data-look. A missing
// attribute gives a marker text, so it can be told from one that is present but empty.
std::string Attribute(const std::string& tag, const std::string& name) {
  const std::size_t at = tag.find(" " + name + "=\"");
  if (at == std::string::npos) return "<none>";
  // The 3 covers the space, the equals sign and the opening quote: for data-turn, nine letters
  // long, the value starts 12 characters after the match.
  const std::size_t start = at + name.size() + 3;
  return tag.substr(start, tag.find('"', start) - start);
}

// Each page's row with its outcome and whether it needs a look, in the
// batch's order (for a reader without the script).
struct Row {
  // The input's place in the batch, then the page within it, both from 1; a file that could not be
  // read gets page 0, as in page-2-0.
  const char* id;
  const char* outcome;
  // The attribute's text, "1" for a page that needs a look and "0" for one that does not.
  const char* look;
};
void ExpectRows(const std::string& html, const std::vector<Row>& rows) {
  std::size_t last = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const std::string tag = RowTag(html, r.id);
    // Leaves only this helper when a row is missing, so the calling test still runs its later
    // checks.
    ASSERT_FALSE(tag.empty());
    EXPECT_EQ(Attribute(tag, "data-outcome"), r.outcome);
    EXPECT_EQ(Attribute(tag, "data-look"), r.look);
    // Each row must start after the one before it, so the right rows in the wrong order fail too.
    EXPECT_GT(html.find(tag), last);
    last = html.find(tag);
  }
}

// The overlay of the first page linked and written, where overlays are
// drawn.
void ExpectFirstOverlay(const std::string& html, const std::string& report) {
  if (OverlaysBuiltIn()) ExpectReportOverlay(html, report, "0001-1");
}

TEST(Report, ListsEveryPageWithItsOutcomeAndPictures) {
  // The unreadable file stands between two good ones, so the test also shows that a failure does
  // not stop the batch: the third input must still be deskewed, while the exit status is 1.
  const std::string tilted = WorkPath("tilted.png");
  const ToolRun page = RunTool({"testpage", tilted, "--depth", "8", "--size",
                                "200x260", "--angle", "3"});
  ASSERT_EQ(page.status, 0) << page.err;
  // Same size and angle as the first page, because the one set of corner options that testpage
  // printed for that page is given for the whole batch.
  const std::string colour = WorkPath("colour.png");
  ASSERT_EQ(RunTool({"testpage", colour, "--depth", "24", "--size", "200x260",
                     "--angle", "3"})
                .status,
            0);
  const std::string broken = NotAnImage("broken.png");
  const std::string report = WorkPath("report");
  std::vector<std::string> args = {"deskew",   tilted,
                                   broken,     colour,
                                   "--output", WorkPath("{stem}-upright.png"),
                                   "--report", report};
  for (const std::string& w : Words(page.out)) args.push_back(w);
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("report in " + report + "/index.html"),
            std::string::npos)
      << run.err;

  const std::string html =
      skewmend::test::ReadFileBytes(report + "/index.html");
  ASSERT_FALSE(html.empty());
  ExpectRows(html, {{"page-1-1", "deskewed", "0"},
                    {"page-2-0", "failed", "1"},
                    {"page-3-1", "deskewed", "0"}});
  EXPECT_NE(html.find("broken.png: is not an image file"), std::string::npos);
  EXPECT_NE(html.find("<b id=\"count-failed\">1</b> failed"),
            std::string::npos);
  // The tilt the corners show: testpage turns the page counter-clockwise.
  EXPECT_EQ(Attribute(RowTag(html, "page-1-1"), "data-tilt").substr(0, 3),
            "-2.");
  for (const char* picture : {"0001-1-before.png", "0001-1-after.png",
                              "0003-1-before.png", "0003-1-after.png"}) {
    SCOPED_TRACE(picture);
    const std::string path = report + "/pages/" + picture;
    EXPECT_NE(html.find(std::string("src=\"pages/") + picture + "\""),
              std::string::npos);
    const Raster thumbnail = ReadOrFail(path);
    EXPECT_EQ(thumbnail.bpp, 24);
    // The test pages are 260 high, over this limit, so pictures copied at full size would fail
    // here.
    EXPECT_LE(std::max(thumbnail.width, thumbnail.height), 220);
  }
  ExpectFirstOverlay(html, report);
  EXPECT_TRUE(Exists(WorkPath("tilted-upright.png")));
}

// find --report shows what deskew --auto would do to each page, from the
// scan alone: no "after" pictures, the finder's overlay.
TEST(Report, FindShowsWhatDeskewWouldDo) {
  const std::string tilted = WorkPath("tilted.png");
  ASSERT_EQ(
      RunTool({"testpage", tilted, "--size", "200x260", "--angle", "3"}).status,
      0);
  // An empty page gives the finder nothing to go by, which must end as unsure and needing a look,
  // not as a failure.
  const std::string blank = WorkPath("blank.png");
  WriteOrFail(blank, BlankPage(200, 260));
  const std::string broken = NotAnImage("broken.png");
  const std::string report = WorkPath("found");
  const ToolRun run =
      RunTool({"find", tilted, blank, broken, "--report", report});
  EXPECT_EQ(run.status, 1) << run.err;
  // One line of output for each file that could be read; the broken one adds none here.
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;

  const std::string html =
      skewmend::test::ReadFileBytes(report + "/index.html");
  ASSERT_FALSE(html.empty());
  ExpectRows(html, {{"page-1-1", "straighten", "0"},
                    {"page-2-1", "unsure", "1"},
                    {"page-3-0", "failed", "1"}});
  // The attribute must be there even on the failed row, as Attribute would otherwise return its
  // marker instead of "0".
  for (const char* id : {"page-1-1", "page-2-1", "page-3-0"})
    EXPECT_EQ(Attribute(RowTag(html, id), "data-turn"), "0") << id;
  EXPECT_NE(html.find("<b id=\"count-straighten\">1</b> to straighten"),
            std::string::npos);
  EXPECT_NE(html.find("not sure where the page is"), std::string::npos);
  EXPECT_EQ(Attribute(RowTag(html, "page-1-1"), "data-tilt").substr(0, 3),
            "-2.");
  EXPECT_TRUE(Exists(report + "/pages/0001-1-before.png"));
  // The dots and dash limit the search to picture names, so the word "after" may still appear in
  // the page's text.
  EXPECT_EQ(html.find("-after."), std::string::npos);
  ExpectFirstOverlay(html, report);
}

// A page's overlay is titled by where its corners came from: never by a
// host, which sends no page to deskew.
TEST(Report, TitlesAnOverlayByWhereItsCornersCameFrom) {
  struct Case {
    const char* name;
    bool corners_found;
    Outcome outcome;
    CornersFrom from;
    const char* title_says;
  } cases[] = {
      {"given", false, Outcome::kDeskewed, CornersFrom::kGiven, "given"},
      {"given, upright", false, Outcome::kUpright, CornersFrom::kGiven,
       "given"},
      {"found", true, Outcome::kDeskewed, CornersFrom::kFinder,
       "found by the page finder"},
      {"found upright", true, Outcome::kUpright, CornersFrom::kFinder,
       "found by the page finder"},
      {"finder unsure", true, Outcome::kUnsure, CornersFrom::kWholeScan,
       "left whole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PageFindings f;
    f.corners_found = c.corners_found;
    f.outcome = c.outcome;
    // The outcome counts as well as the flag: the unsure case has corners_found set and still must
    // give kWholeScan, while deskewed and upright pages follow the flag alone.
    const CornersFrom from = CornersFromFindings(f);
    EXPECT_EQ(from, c.from);
    const std::string title = ScanTitle(from);
    EXPECT_NE(title.find(c.title_says), std::string::npos) << title;
    EXPECT_EQ(title.find("host"), std::string::npos) << title;
  }
}

// Exact turns are shown and counted.
TEST(Report, RotateCountsItsTurns) {
  const std::string in = WorkPath("page.png");
  WriteOrFail(in, SeededRaster(40, 30, 8, 4));
  const std::string report = WorkPath("turns");
  const ToolRun run =
      RunTool({"rotate", in, "--turn", "90", "-o",
               WorkPath("{stem}-turned.png"), "--report", report});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 of 1 files done (1 page, 1 turned)"),
            std::string::npos)
      << run.err;
  const std::string html =
      skewmend::test::ReadFileBytes(report + "/index.html");
  EXPECT_EQ(Attribute(RowTag(html, "page-1-1"), "data-turn"), "90");
  EXPECT_NE(html.find("<b id=\"count-turned\">1</b> turned"),
            std::string::npos);
  // The input is 40 wide and 30 high, so a quarter turn makes the width 30; an unturned copy would
  // still be 40.
  EXPECT_EQ(ReadOrFail(WorkPath("page-turned.png")).width, 30);
}

}  // namespace
}  // namespace skewmend::tool::test
