// replay against logs and dumps the library itself wrote: the tool's deskew
// runs as a host would, with the log and the dump counter on, and replaying
// its trace must give the same output file byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "review/overlay.h"
#include "support/test_env.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

std::string FileBytes(const std::string& path) {
  return skewmend::test::ReadFileBytes(path);
}

class Replay : public testing::Test {
 protected:
  void SetUp() override { StartHost(); }
  // A fresh log, and the next dump numbered 7.
  void StartHost() {
    std::remove(LogPath().c_str());
    for (int n : {7, 8}) std::remove(DumpPath(n).c_str());
    skewmend::test::SetSettingDword("WriteLog", 1);
    skewmend::test::SetSettingDword("image", 7);
  }
  void TearDown() override { skewmend::test::RemoveSettingsKey(); }

  std::string LogPath() const {
    return skewmend::test::TempFolder() + "Skewmend.log";
  }
  std::string DumpPath(int n) const {
    char name[32];
    std::snprintf(name, sizeof name, "skewmend%03d.bmp", n);
    return skewmend::test::TempFolder() + name;
  }

  // A host's request: a tilted test page deskewed with these options, at
  // 300 dpi as the dump records it.  Returns the output file.
  std::string Deskew(const std::string& name, int bpp, int degrees,
                     const std::vector<std::string>& options) {
    const std::string tilted = WorkPath(name + "-tilted.bmp");
    const ToolRun page = RunTool(
        {"testpage", tilted, "--depth", std::to_string(bpp), "--size",
         "200x260", "--angle", std::to_string(degrees), "--dpi", "300"});
    EXPECT_EQ(page.status, 0) << page.err;
    const std::string out = WorkPath(name + "-host.bmp");
    std::vector<std::string> args = {"deskew", tilted, out};
    for (const std::string& w : Words(page.out)) args.push_back(w);
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    return out;
  }

  // Replays without the settings, so the replay adds nothing to the log.
  ToolRun RunReplay(const std::vector<std::string>& args) {
    skewmend::test::RemoveSettingsKey();
    std::vector<std::string> all = {"replay"};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool(all);
  }
};

TEST_F(Replay, ReproducesTheHostsOutputBytes) {
  struct Case {
    const char* name;
    int bpp, degrees;
    std::vector<std::string> host, replay;  // options of each
    const char* export_line;
  } cases[] = {
      {"grey-auto",
       8,
       -3,
       {"--threshold", "40", "--size", "230x270"},
       {"--threshold", "40"},
       "fnSkewmend3, the page at the left"},
      {"colour-right",
       24,
       4,
       {"--align", "right", "--size", "240x260", "--fill", "10,20,30"},
       {"--fill", "10,20,30"},
       "fnSkewmend2, the page at the right"},
      {"bilevel-bilinear",
       1,
       -2,
       {"--bilinear", "--fill", "none"},
       {},
       "fnSkewmend3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartHost();
    const std::string host = Deskew(c.name, c.bpp, c.degrees, c.host);
    ASSERT_TRUE(Exists(DumpPath(7))) << "the library dumped no source image";
    const std::string replayed = WorkPath(std::string(c.name) + "-replay.bmp");
    std::vector<std::string> args = {LogPath(), DumpPath(7), replayed};
    args.insert(args.end(), c.replay.begin(), c.replay.end());
    const ToolRun run = RunReplay(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(c.export_line), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("the library returned 0; wrote " + replayed),
              std::string::npos)
        << run.out;
    EXPECT_EQ(FileBytes(replayed), FileBytes(host));
  }
}

// The log as a busy host leaves it: another thread's lines, some looking
// like trace lines, between every two lines, and plain "\n" line ends.
std::string Interleave(const std::string& log) {
  std::istringstream in(log);
  std::string out;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\n";
    out += "2031/ 1/ 2  3:04:05.0" + std::to_string(10 + n % 80) +
           "   Thread ID(    BEEF) : " +
           (n % 3 == 0   ? "orgSkewmend2.bpp = 99"
            : n % 3 == 1 ? "skewmend.pos2 = (1,1)"
                         : "fill_use_param start") +
           "\n";
    ++n;
  }
  return out;
}

TEST_F(Replay, PicksItsRequestOutOfABusyLog) {
  const std::string first = Deskew("first", 8, 3, {"--fill", "90"});
  const std::string second = Deskew("second", 24, -4, {"--fill", "none"});
  ASSERT_TRUE(Exists(DumpPath(8)));
  const std::string busy = WorkPath("busy.log");
  std::ofstream(busy, std::ios::binary) << Interleave(FileBytes(LogPath()));

  const ToolRun list = RunReplay({busy, "--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("2 traced request(s)"), std::string::npos)
      << list.out;

  const ToolRun one = RunReplay({busy, DumpPath(7), WorkPath("one.bmp"),
                                 "--request", "1", "--fill", "90"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_NE(one.out.find("request 1 of 2"), std::string::npos) << one.out;
  EXPECT_EQ(FileBytes(WorkPath("one.bmp")), FileBytes(first));

  const ToolRun last = RunReplay({busy, DumpPath(8), WorkPath("last.bmp")});
  ASSERT_EQ(last.status, 0) << last.err;
  EXPECT_NE(last.out.find("request 2 of 2"), std::string::npos) << last.out;
  EXPECT_EQ(FileBytes(WorkPath("last.bmp")), FileBytes(second));
}

TEST_F(Replay, ALogOfMoreThreadsThanItFollowsKeepsItsWholeRequests) {
  // Five thousand threads that each start a trace and never finish it, then
  // a whole request: the reader forgets the oldest unfinished traces rather
  // than hold them all, and still finds the request.
  const std::string host = Deskew("crowded", 8, 3, {"--fill", "90"});
  std::string crowded;
  for (int t = 0; t < 5000; ++t) {
    char line[96];
    std::snprintf(line, sizeof line,
                  "\r\n2026/ 1/ 2  3:04:05.006   Thread ID(%8X) : "
                  "orgSkewmend2-------->",
                  0x10000 + t);
    crowded += line;
  }
  const std::string path = WorkPath("crowded.log");
  std::ofstream(path, std::ios::binary) << crowded << FileBytes(LogPath());

  const ToolRun list = RunReplay({path, "--list"});
  EXPECT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("1 traced request(s), 5000 incomplete"),
            std::string::npos)
      << list.out;
  const ToolRun run =
      RunReplay({path, DumpPath(7), WorkPath("crowded.bmp"), "--fill", "90"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(FileBytes(WorkPath("crowded.bmp")), FileBytes(host));
}

TEST_F(Replay, SaysWhatTheLogCannotTell) {
  Deskew("unknown-colour", 8, 3, {"--fill", "90"});
  const ToolRun run =
      RunReplay({LogPath(), DumpPath(7), WorkPath("guessed.bmp")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("the log does not keep: used white"),
            std::string::npos)
      << run.out;
}

TEST_F(Replay, RefusesWhatItCannotReproduce) {
  Deskew("refused", 8, 3, {});
  WriteOrFail(WorkPath("other.bmp"), SeededRaster(20, 20, 8, 1));
  std::ofstream(WorkPath("empty.log"), std::ios::binary)
      << "\r\n2031/ 1/ 2  3:04:05.006   Thread ID(       1) : "
         "orgSkewmend2-------->\r\n";
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{LogPath(), WorkPath("other.bmp"), WorkPath("refused.bmp")},
       "is it that request's dump?"},
      {{LogPath(), DumpPath(7), WorkPath("refused.bmp"), "--request", "2"},
       "--request 2: "},
      {{WorkPath("empty.log"), DumpPath(7), WorkPath("refused.bmp")},
       "no complete deskew request is traced in it (1 incomplete)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ToolRun run = RunReplay(c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(WorkPath("refused.bmp")));
  }
}

// The host's request, with its right corners moved so far that the library
// refuses it: the replay says so and fails, as the host's call did.
TEST_F(Replay, ARefusedRequestFailsAndWritesNothing) {
  Deskew("far", 8, 3, {});
  std::istringstream in(FileBytes(LogPath()));
  std::string far_log;
  for (std::string line; std::getline(in, line);) {
    for (const char* field : {"rightTop.x = ", "rightBottom.x = "}) {
      const std::size_t at = line.find(field);
      if (at != std::string::npos)
        line = line.substr(0, at) + field + "1000000000\r";
    }
    far_log += line + "\n";
  }
  std::ofstream(WorkPath("far.log"), std::ios::binary) << far_log;
  const std::string out = WorkPath("far-replay.bmp");
  const ToolRun run = RunReplay({WorkPath("far.log"), DumpPath(7), out});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("the library refused request 1 (fnSkewmend3 "
                         "returned -1), as it did the host's; nothing written"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("RT (1000000000,"), std::string::npos) << run.out;
  EXPECT_FALSE(Exists(out));
}

int CountColour(const Raster& picture, Rgb colour) {
  int n = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x) {
      const unsigned char* p = picture.row(y) + 3 * x;
      n += p[0] == colour.r && p[1] == colour.g && p[2] == colour.b;
    }
  return n;
}

// The overlay alone (no OUT), and for a refused request too, which is when
// a support engineer needs it most.
TEST_F(Replay, DrawsTheRequestAsAnOverlay) {
  if (!OverlaysBuiltIn()) GTEST_SKIP() << "built without Cairo";
  Deskew("overlay", 24, -3, {"--align", "right"});
  const std::string picture = WorkPath("overlay.png");
  const ToolRun run = RunReplay({LogPath(), DumpPath(7), "--overlay", picture});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("overlay:     " + picture), std::string::npos);
  const Raster drawn = ReadOrFail(picture);
  ASSERT_EQ(drawn.bpp, 24);
  // Each corner's dot, twice (scan and destination), and its labels.
  for (const Rgb& colour : kCornerColours)
    EXPECT_GT(CountColour(drawn, colour), 2 * 60);

  std::ofstream(WorkPath("off.log"), std::ios::binary) << [&] {
    std::string log = FileBytes(LogPath());
    const std::size_t at = log.find("rightTop.x = ");
    return log.substr(0, at) + "rightTop.x = 1000000000\r" +
           log.substr(log.find('\n', at));
  }();
  const std::string refused = WorkPath("refused.png");
  const ToolRun off =
      RunReplay({WorkPath("off.log"), DumpPath(7), WorkPath("unwritten.bmp"),
                 "--overlay", refused});
  EXPECT_EQ(off.status, 1) << off.err;
  EXPECT_TRUE(Exists(refused));
  EXPECT_FALSE(Exists(WorkPath("unwritten.bmp")));
}

}  // namespace
}  // namespace skewmend::tool::test
