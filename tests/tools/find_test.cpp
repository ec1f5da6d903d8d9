// find and deskew --auto end to end: a test page the tool tilts itself,
// found, printed as JSON, and put upright whole; an unsure page left as it
// was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/image_file.h"
#include "io/safe_output.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// The number after "key": in a one-line JSON object, or NaN.
double JsonNumber(const std::string& json, const std::string& key,
                  int index = 0) {
  std::size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nan("");
  at += key.size() + 3;
  for (int i = 0; i < index; ++i) at = json.find(',', at) + 1;
  while (at < json.size() && (json[at] == ' ' || json[at] == '[')) ++at;
  return std::strtod(json.c_str() + at, nullptr);
}

// The share of pixels of two same-sized images that differ when the
// second is shifted by (dx, dy).
double DifferentShare(const Raster& a, const Raster& b, int dx, int dy) {
  long long differ = 0, n = 0;
  for (int y = 2; y < a.height - 2; ++y)
    for (int x = 2; x < a.width - 2; ++x) {
      differ += PixelAt(a, x, y) != PixelAt(b, x + dx, y + dy);
      ++n;
    }
  return static_cast<double>(differ) / static_cast<double>(n);
}

TEST(ToolFind, FindsTheTestPageAndDeskewsItWhole) {
  const std::string tilted = WorkPath("tilted.png");
  const std::string upright = WorkPath("upright.png");
  // 3 degrees clockwise on a darker bed, at 100 dpi.
  const ToolRun page = RunTool({"testpage", tilted, "--upright", upright,
                                "--depth", "8", "--angle", "-3"});
  ASSERT_EQ(page.status, 0) << page.err;

  const ToolRun json = RunTool({"find", tilted, "--json"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out.rfind("{\"corners\": {\"leftTop\": [", 0), 0u) << json.out;
  EXPECT_NE(json.out.find("\"source\": \"edges\""), std::string::npos);
  EXPECT_NEAR(JsonNumber(json.out, "tilt_degrees"), 3.0, 0.03);
  EXPECT_GE(JsonNumber(json.out, "confidence"), 0.5);
  EXPECT_EQ(JsonNumber(json.out, "slant"), 1000000);
  // find without --json prints what deskew takes, on one line.
  const ToolRun options = RunTool({"find", tilted});
  ASSERT_EQ(options.status, 0) << options.err;
  EXPECT_EQ(options.out.rfind("--corners ", 0), 0u) << options.out;
  EXPECT_NE(options.out.find(" --slant 1000000,"), std::string::npos);
  EXPECT_EQ(options.out.find('\n'), options.out.size() - 1);

  const std::string out = WorkPath("deskewed.png");
  const ToolRun deskew = RunTool({"deskew", tilted, out, "--auto"});
  ASSERT_EQ(deskew.status, 0) << deskew.err;
  EXPECT_EQ(deskew.out, "");
  const Raster want = ReadOrFail(upright), got = ReadOrFail(out);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  // Whole and in place: a row or a column off would match worse.
  const double in_place = DifferentShare(want, got, 0, 0);
  EXPECT_LT(in_place, 0.01);
  for (const auto& [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
    EXPECT_LT(in_place, DifferentShare(want, got, dx, dy)) << dx << "," << dy;
}

TEST(ToolFind, AnUnsurePageIsLeftAsItWas) {
  const std::string blank = WorkPath("blank.png");
  const Raster white = BlankPage(400, 300);
  WriteOrFail(blank, white);
  const std::string out = WorkPath("out.png");
  const ToolRun run = RunTool({"deskew", blank, out, "--auto"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Said after the page's name, so a batch tells which page it was.
  EXPECT_NE(run.err.find(blank + ": not sure where the page is"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("left unrotated"), std::string::npos) << run.err;
  const Raster got = ReadOrFail(out);
  ASSERT_EQ(got.width, 400);
  ASSERT_EQ(got.height, 300);
  EXPECT_EQ(DifferentShare(white, got, 0, 0), 0.0);
}

// Many scans at once: each page's line in the order given, named by its file
// (and page), the same as find prints for that page alone; a file that
// cannot be read is reported and skipped.
TEST(ToolFind, ManyScansPrintTheirPagesInOrder) {
  std::vector<std::string> scans;
  // The last name has characters JSON escapes.
  for (const char* angle : {"4", "-2", "1"}) {
    scans.push_back(WorkPath(std::string("tilted") + angle +
                             (angle[0] == '1' ? " \"a\\b\".png" : ".png")));
    ASSERT_EQ(RunTool({"testpage", scans.back(), "--size", "300x380", "--angle",
                       angle})
                  .status,
              0);
  }
  // Two pages in one file: the first two scans.
  const std::string book = WorkPath("book.tif");
  {
    SafeOutput out;
    std::string error;
    ASSERT_TRUE(out.Open(book, {}, OutputPolicy{}, &error)) << error;
    auto writer = MakeImageWriter(FileFormat::kTiff, out.fd(), {});
    for (int i = 0; i < 2; ++i) {
      Page page;
      page.raster = ReadOrFail(scans[i]);
      ASSERT_TRUE(writer->Add(page, &error)) << error;
    }
    ASSERT_TRUE(writer->Finish(&error) && out.Commit(&error)) << error;
  }
  const std::string broken = NotAnImage("broken.png");

  std::vector<std::string> alone;
  for (const std::string& scan : scans) {
    const ToolRun one = RunTool({"find", scan});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.err, "");  // no summary for a single scan
    alone.push_back(one.out);
  }
  const std::vector<std::string> inputs = {scans[0], broken, book, scans[2]};
  std::vector<std::string> args = {"find", "-j", "3"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const ToolRun lines = RunTool(args);
  EXPECT_EQ(lines.status, 1);
  EXPECT_EQ(lines.out, scans[0] + "\t" + alone[0] + book + "\t--page 1 " +
                           alone[0] + book + "\t--page 2 " + alone[1] +
                           scans[2] + "\t" + alone[2]);
  EXPECT_NE(lines.err.find(broken + ": is not an image file"),
            std::string::npos)
      << lines.err;
  EXPECT_NE(lines.err.find("skewmend find: 3 of 4 files done (4 pages)"),
            std::string::npos)
      << lines.err;

  // JSON Lines: one object a page, saying which.
  args.push_back("--json");
  const ToolRun json = RunTool(args);
  EXPECT_EQ(json.status, 1);
  const std::string escaped =
      scans[2].substr(0, scans[2].size() - 10) + " \\\"a\\\\b\\\".png";
  const std::vector<std::pair<std::string, int>> pages = {
      {scans[0], 1}, {book, 1}, {book, 2}, {escaped, 1}};
  std::size_t at = 0;
  for (const auto& [file, page] : pages) {
    SCOPED_TRACE(file + " page " + std::to_string(page));
    const std::size_t end = json.out.find('\n', at);
    ASSERT_NE(end, std::string::npos) << json.out;
    const std::string object = json.out.substr(at, end - at);
    EXPECT_EQ(object.front(), '{');
    EXPECT_EQ(object.back(), '}');
    EXPECT_NE(object.find("\"file\": \"" + file +
                          "\", \"page\": " + std::to_string(page) + "}"),
              std::string::npos)
        << object;
    at = end + 1;
  }
  EXPECT_EQ(at, json.out.size());
  EXPECT_NEAR(JsonNumber(json.out, "tilt_degrees"), -4.0, 0.1);

  // One picture cannot show many pages.
  const ToolRun overlay =
      RunTool({"find", scans[0], scans[1], "--overlay", WorkPath("o.png")});
  EXPECT_EQ(overlay.status, 2);
  EXPECT_NE(overlay.err.find("--report DIR"), std::string::npos) << overlay.err;
}

// A name with a newline or tab would break the line it starts: it comes
// quoted as bash reads it back, and every other name as it is.
TEST(ToolFind, NamesThatWouldBreakTheirLineAreQuoted) {
  const std::string folder = WorkPath("");
  ASSERT_EQ(
      RunTool({"testpage", folder + "page.png", "--size", "300x380"}).status,
      0);
  // Relative names, as given, so that one may start like a quoted one.
  const std::vector<std::string> names = {"new\nline.png", "tab\there.png",
                                          "$'quote'.png", "plain name.png"};
  std::vector<std::string> args = {"find", "-j", "2"};
  for (const std::string& name : names) {
    ASSERT_EQ(link((folder + "page.png").c_str(), (folder + name).c_str()), 0)
        << name;
    args.push_back(name);
  }
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const ToolRun run = RunTool(args);
  ASSERT_EQ(chdir(before), 0);
  std::free(before);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < run.out.size();) {
    const std::size_t end = run.out.find('\n', at);
    lines.push_back(run.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), names.size()) << run.out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string printed = lines[i].substr(0, lines[i].find('\t'));
    SCOPED_TRACE(printed);
    if (i == 3) {
      EXPECT_EQ(printed, names[i]);
      continue;
    }
    // What bash makes of the quoted name is the file's name.
    const std::string script = folder + "echo-name.sh";
    {
      std::FILE* f = std::fopen(script.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fprintf(f, "printf '%%s' %s\n", printed.c_str());
      std::fclose(f);
    }
    std::FILE* shell = popen(("bash '" + script + "'").c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string read_back;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, shell)) > 0;)
      read_back.append(buffer, n);
    pclose(shell);
    EXPECT_EQ(read_back, names[i]);
  }
}

// Real scans from ../shared/samples, when the folder is there: a tilted
// text page comes out with straight lines, an upright one stays as it is.
TEST(ToolFind, StraightensARealScanAndLeavesAnUprightOne) {
  struct stat st;
  if (stat(SKEWMEND_SAMPLES_DIR, &st) != 0 || !S_ISDIR(st.st_mode))
    GTEST_SKIP() << "no sample scans at " << SKEWMEND_SAMPLES_DIR;
  const std::string samples = SKEWMEND_SAMPLES_DIR;
  const ToolRun tilted =
      RunTool({"find", samples + "/imgsrc001.png", "--json"});
  ASSERT_EQ(tilted.status, 0) << tilted.err;
  EXPECT_GT(std::fabs(JsonNumber(tilted.out, "tilt_degrees")), 1.0);
  const std::string out = WorkPath("imgsrc001-upright.png");
  ASSERT_EQ(
      RunTool({"deskew", samples + "/imgsrc001.png", out, "--auto"}).status, 0);
  const ToolRun again = RunTool({"find", out, "--json"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(JsonNumber(again.out, "tilt_degrees"), 0.0) << again.out;
  EXPECT_GE(JsonNumber(again.out, "confidence"), 0.5);

  const ToolRun upright =
      RunTool({"find", samples + "/imgsrc002.png", "--json"});
  ASSERT_EQ(upright.status, 0) << upright.err;
  EXPECT_EQ(JsonNumber(upright.out, "tilt_degrees"), 0.0) << upright.out;
}

}  // namespace
}  // namespace skewmend::tool::test
