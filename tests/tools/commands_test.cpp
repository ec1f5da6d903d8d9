// The subcommands end to end: the built program run on small files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>

#include "io/image_file.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// Input files every case may name: IN1, IN8 and IN24 (BMP at those depths);
// DIR, a folder; OUT, which must never appear after a refused command.
class ToolCommand : public testing::Test {
 protected:
  // Runs before each test, so a case finds its inputs freshly written. The depth doubles as the
  // seed of the pixels. OUT gets a path but no file, because the refusal tests check that nothing
  // is created there.
  void SetUp() override {
    for (int bpp : {1, 8, 24}) {
      const std::string name = "IN" + std::to_string(bpp);
      files_[name] = WorkPath("in" + std::to_string(bpp) + ".bmp");
      WriteOrFail(files_[name], SeededRaster(16, 12, bpp, bpp));
    }
    files_["OUT"] = WorkPath("out.bmp");
    files_["DIR"] = WorkPath("");
  }
  // Swaps an argument for its path only when the whole argument is a key: "IN8" is replaced, while
  // "missing.bmp" and "out.gif" pass through as typed. The list is taken by value, so the caller's
  // table keeps its short names.
  std::vector<std::string> Expand(std::vector<std::string> args) const {
    for (std::string& a : args)
      if (files_.count(a)) a = files_.at(a);
    return args;
  }
  // From short name to path. Tests read it with at(), which throws on a misspelt name, where
  // operator[] would quietly add an empty path.
  std::map<std::string, std::string> files_;
};

TEST_F(ToolCommand, EveryCommandHasHelp) {
  for (const char* command :
       {"rotate", "deskew", "size", "replay", "testpage", "find"}) {
    SCOPED_TRACE(command);
    const ToolRun run = RunTool({command, "--help"});
    EXPECT_EQ(run.status, 0);
    // rfind with position 0 can match only at the very start, so this is a "starts with" test: the
    // usage line has to open the text and name this command.
    EXPECT_EQ(run.out.rfind(std::string("Usage: skewmend ") + command, 0), 0u)
        << run.out;
    // The same text from "help COMMAND", made from the same definitions.
    const ToolRun help = RunTool({"help", command});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, run.out);
  }
  const ToolRun top = RunTool({"--help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_NE(top.out.find("PNG, TIFF"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("deskew "), std::string::npos) << top.out;
  // A bare "help" prints the same text as --help and, unlike running with no command, is not an
  // error.
  EXPECT_EQ(RunTool({"help"}).out, top.out);
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  // The macro has to be a string literal, since it is joined to its neighbours at compile time.
  // The comparison is exact, so the version line is the whole output.
  EXPECT_EQ(version.out, "skewmend " SKEWMEND_TOOL_VERSION "\n");
}

// Status 2 goes with a request the tool does not accept, even one it can judge only against the
// image, such as background 2 for a 1-bit file. Status 1 goes with work that failed: a file that
// cannot be opened, an image over the size limit, a rotation the library refuses.
TEST_F(ToolCommand, BadArgumentsGetOneClearMessageAndNoOutput) {
  // A consistent page for the deskew cases further down: the top edge runs from (2,1) to (12,2),
  // which is the direction 10,1 given as the slant. With sound geometry, the one option added to
  // it is what gets refused.
  const std::vector<std::string> kTilted = {"--corners", "2,1,1,10,12,2,11,11",
                                            "--slant", "10,1"};
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // Messages are matched as substrings, so the first case of a group holds the full sentence and
  // its siblings often just the "got" part. Two numbers can be traced: 65535 x 65535 at one byte a
  // pixel is 4294836225 bytes, shown as 4.0 GiB; corners 5,5 5,1 1,5 1,1 give width 1 - 5 and
  // height 1 - 5, hence -4x-4.
  std::vector<Case> cases = {
      {{}, 2, "skewmend: no command given"},
      {{"spin"}, 2, "unknown command 'spin'"},
      {{"rotate", "IN8", "--angle", "3"}, 2, "give IN and OUT"},
      {{"rotate", "IN8", "OUT"},
       2,
       "give --angle DEG, or --turn 90, 180 or 270"},
      {{"rotate", "IN8", "OUT", "--angle", "steep"},
       2,
       "--angle expects degrees from -360 to 360, got 'steep'"},
      // Numbers are decimal, whole and in range, or refused.
      {{"rotate", "IN8", "OUT", "--angle", "0x10"},
       2,
       "--angle expects degrees from -360 to 360, got '0x10'"},
      {{"rotate", "IN8", "OUT", "--angle", "3deg"}, 2, "got '3deg'"},
      {{"rotate", "IN8", "OUT", "--angle", "inf"}, 2, "got 'inf'"},
      {{"rotate", "IN8", "OUT", "--angle", "nan"}, 2, "got 'nan'"},
      {{"rotate", "IN8", "OUT", "--angle", "1e999"}, 2, "got '1e999'"},
      {{"rotate", "IN8", "OUT", "--angle", "361"}, 2, "got '361'"},
      {{"rotate", "IN8", "OUT", "--angle", " 3"}, 2, "got ' 3'"},
      {{"rotate", "IN8", "OUT", "--angle", "cw"}, 2, "got 'cw'"},
      {{"rotate", "IN8", "OUT", "--angle", "2cww"}, 2, "got '2cww'"},
      {{"rotate", "IN8", "OUT", "--angle", "1", "--png-compression", "best"},
       2,
       "--png-compression expects fast or small, got 'best'"},
      // An overlay never replaces the scan it shows.
      {{"find", "IN8", "--overlay", "OUT", "--in-place"},
       2,
       "unknown option '--in-place'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--angle", "4"},
       2,
       "option --angle is given more than once"},
      {{"rotate", "IN8", "OUT", "--angle"}, 2, "option --angle needs a value"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--spin"},
       2,
       "unknown option '--spin'"},
      {{"rotate", "IN8", "OUT", "--angle=3", "--bilinear=yes"},
       2,
       "option --bilinear takes no value"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--about", "4"},
       2,
       "--about expects X,Y with whole numbers from -1000000 to 1000000, got "
       "'4'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--about", "1.5,2"},
       2,
       "got '1.5,2'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--to", "0x4,2"},
       2,
       "got '0x4,2'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--size", "0x5"},
       2,
       "--size expects WxH with each side from 1 to 65535, got '0x5'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--size", "65536x5"},
       2,
       "got '65536x5'"},
      // size --scan reads its WxH as --size does.
      {{"size", "--scan", "300"},
       2,
       "--scan expects WxH with each side from 1 to 65535, got '300'"},
      {{"size", "--scan", "300x300x2"}, 2, "got '300x300x2'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--depth", "4"},
       2,
       "--depth expects 1, 8 or 24, got '4'"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--background", "256"},
       2,
       "value 256 is out of range 0..255"},
      {{"rotate", "IN1", "OUT", "--angle", "3", "--background", "2"},
       2,
       "out of range 0..1 for a 1-bit image"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--background", "1,2,3"},
       2,
       "a colour R,G,B needs a 24-bit image"},
      {{"rotate", "IN8", "out.gif", "--angle", "3"},
       2,
       "out.gif: cannot tell the image format from the extension '.gif'"},
      {{"rotate", "missing.bmp", "OUT", "--angle", "3"},
       1,
       "missing.bmp: cannot open"},
      {{"rotate", "DIR", "OUT", "--angle", "3"},
       1,
       ": is a folder, not an image file"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--size", "65535x65535"},
       1,
       "the image is too large (65535x65535 at 8 bits is 4.0 GiB of pixels; "
       "at most 1 GiB)"},
      {{"rotate", "IN8", "OUT", "--angle", "3", "--about", "70000,0"},
       1,
       "the library refused the rotation"},
      {{"rotate", "IN8", "OUT", "IN1", "--angle", "3"},
       2,
       "3 files given: for more than one input, give --output-dir"},
      {{"deskew", "IN8", "OUT"},
       2,
       "--corners and --slant are required, or --auto"},
      {{"deskew", "IN8", "OUT", "--corners", "1,2,3,4,5,6,7,8"},
       2,
       "--corners and --slant are required, or --auto"},
      {{"deskew", "IN8", "OUT", "--auto", "--slant", "1,1"},
       2,
       "--slant excludes --auto"},
      {{"deskew", "IN8", "OUT", "--max-tilt", "3", "--corners",
        "1,2,3,4,5,6,7,8", "--slant", "1,1"},
       2,
       "--max-tilt requires --auto"},
      {{"deskew", "IN8", "OUT", "--auto", "--max-tilt", "31"},
       2,
       "--max-tilt expects degrees from 0 to 30, got '31'"},
      {{"find", "missing.bmp"}, 1, "missing.bmp: cannot open"},
      {{"deskew", "IN8", "OUT", "--corners", "1,2,3", "--slant", "1,1"},
       2,
       "--corners expects eight whole numbers"},
      {{"deskew", "IN8", "OUT", "--corners", "1,2,3,4,5,6,7,8x", "--slant",
        "1,1"},
       2,
       "got '1,2,3,4,5,6,7,8x'"},
      {{"deskew", "IN8", "OUT", "--corners", "5,5,5,1,1,5,1,1", "--slant",
        "0,0"},
       2,
       "the corners give an empty page (-4x-4)"},
      {{"size", "--corners", "1,1,1,1,1,1,1,1"}, 2, "--slant is required"},
      {{"size", "extra", "--slant", "0,0"}, 2, "unexpected argument 'extra'"},
      {{"replay", "log.txt"}, 2, "expected LOG, DUMP and OUT"},
      {{"replay", "missing.log", "IN8", "OUT"}, 1, "missing.log: cannot open"},
      {{"replay", "log.txt", "IN8", "OUT", "--request", "0"},
       2,
       "--request expects 1, 2, ... or -1, -2, ... counted from the last, got "
       "'0'"},
      {{"help", "spin"}, 2, "skewmend help: unknown command 'spin'"},
      {{"testpage", "OUT", "--angle", "50"},
       2,
       "--angle expects degrees between -45 and 45"},
  };
  // Options that deskew must refuse although the page itself is well described. They are kept
  // apart from the table above so that the corners and slant need not be repeated in each row.
  const std::pair<std::vector<std::string>, const char*> deskew_options[] = {
      {{"--align", "middle"}, "--align expects left or right, got 'middle'"},
      {{"--threshold", "300"}, "--threshold expects 0..255, got '300'"},
      {{"--dpi", "0"},
       "--dpi expects X or X,Y dots per inch from 1 to 65535, got '0'"},
      {{"--dpi", "300,1e3"}, "got '300,1e3'"},
      {{"--fill", "grey"}, "--fill: expected white, black, a number or R,G,B"},
      {{"--size", "10"}, "--size expects WxH with each side from 1 to 65535"},
  };
  // Builds "deskew IN8 OUT", the sound geometry, then the bad option, and files it with the other
  // cases. The short names stay in place here, because the loop below expands them.
  for (const auto& [option, message] : deskew_options) {
    std::vector<std::string> args = {"deskew", "IN8", "OUT"};
    args.insert(args.end(), kTilted.begin(), kTilted.end());
    args.insert(args.end(), option.begin(), option.end());
    cases.push_back({args, 2, message});
  }
  for (const Case& c : cases) {
    const std::vector<std::string> args = Expand(c.args);
    // The expanded command line goes into the trace, so a failure names the row of the table it
    // came from.
    std::string shown;
    for (const std::string& a : args) shown += a + " ";
    SCOPED_TRACE(shown);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    // The first newline has to be the last character, so the message is one line and is ended.
    // With an empty err both sides would be npos and agree, but the message check above has failed
    // by then.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1)
        << "one line: " << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    // A refused command may not leave even an empty or partial file behind.
    EXPECT_FALSE(Exists(files_.at("OUT")));
    // If a case did create the file, it goes now, so that the Exists check of the following cases
    // does not fail for the same reason. Usually there is nothing to remove, and the result is
    // ignored.
    std::remove(files_.at("OUT").c_str());
  }
}

// --angle is counter-clockwise; "cw" or "ccw" after it says so in words.
TEST_F(ToolCommand, AnAnglesDirectionCanBeSaidInWords) {
  // The word is read in either case and combines with the sign: "cw" negates the number, so -1.5cw
  // is 1.5 counter-clockwise, while "CCW" leaves 2 as it is.
  const std::pair<const char*, const char*> same[] = {
      {"2cw", "-2"}, {"2CCW", "2"}, {"-1.5cw", "1.5"}};
  for (const auto& [words, number] : same) {
    SCOPED_TRACE(words);
    // Both names are reused on each pass of the loop, which is why the two runs carry -f.
    const std::string a = WorkPath("words.bmp"), b = WorkPath("number.bmp");
    ASSERT_EQ(RunTool({"rotate", files_.at("IN24"), a, "--angle", words, "-f"})
                  .status,
              0);
    ASSERT_EQ(RunTool({"rotate", files_.at("IN24"), b, "--angle", number, "-f"})
                  .status,
              0);
    EXPECT_EQ(ReadOrFail(a).pixels, ReadOrFail(b).pixels);
  }
  EXPECT_NE(RunTool({"rotate", "--help"}).out.find("counter-clockwise"),
            std::string::npos);
}

// A page drawn on several threads, in bands, is the page drawn on one.
TEST_F(ToolCommand, OnePageOnManyThreadsIsThePageOnOne) {
  const std::string scan = WorkPath("scan.png");
  const ToolRun made =
      RunTool({"testpage", scan, "--size", "900x1300", "--depth", "24"});
  ASSERT_EQ(made.status, 0) << made.err;
  // testpage prints the options that describe its tilted page, so its output, split into words,
  // can be added to a deskew command unchanged.
  std::vector<std::string> corners = Words(made.out);
  // The output path is missing here on purpose: it is appended after the options, together with
  // the thread count, so that the two runs of a command differ in nothing else.
  const std::vector<std::vector<std::string>> commands = {
      {"rotate", scan, "--angle", "2.5", "--bilinear"},
      {"deskew", scan, "--bilinear", "--align", "right"},
  };
  // A copy, because the deskew arguments are extended in place.
  for (std::vector<std::string> args : commands) {
    SCOPED_TRACE(args[0]);
    if (args[0] == "deskew")
      args.insert(args.end(), corners.begin(), corners.end());
    std::vector<std::string> one = args, many = args;
    one.insert(one.end(), {WorkPath("one.png"), "-j", "1", "-f"});
    many.insert(many.end(), {WorkPath("many.png"), "-j", "8", "-f"});
    ASSERT_EQ(RunTool(one).status, 0);
    ASSERT_EQ(RunTool(many).status, 0);
    // Equality is exact, with no tolerance: a rounding difference or a gap where two bands meet
    // would show up as a changed byte.
    EXPECT_EQ(ReadOrFail(WorkPath("many.png")).pixels,
              ReadOrFail(WorkPath("one.png")).pixels);
  }
}

// "--" ends the options: what follows is a file, even a name that starts
// with '-' or is a command's.
TEST_F(ToolCommand, EndOfOptionsMarksFiles) {
  // File names are added straight onto this path, so it has to end in a slash.
  const std::string folder = WorkPath("");
  WriteOrFail(folder + "-in.bmp", SeededRaster(16, 12, 8, 3));
  // A hard link gives the same image a second name, one that is also a subcommand and has no
  // extension.
  ASSERT_EQ(link((folder + "-in.bmp").c_str(), (folder + "find").c_str()), 0);
  // The leading '-' shows only in a relative name, so the test has to work from inside the folder.
  // getcwd with a null buffer allocates the string, and the test frees it below.
  char* before = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  const ToolRun run = RunTool({"rotate", "--angle", "90", "--expand",
                               "--format", "png", "--", "-in.bmp", "-out.png"});
  const ToolRun commandlike = RunTool(
      {"rotate", "--angle", "0", "--format", "bmp", "--", "find", "-copy"});
  // The working directory belongs to the whole process. It is put back before the results are
  // asserted, because a failed ASSERT returns at once and would leave later tests in the wrong
  // folder.
  ASSERT_EQ(chdir(before), 0);
  std::free(before);
  ASSERT_EQ(run.status, 0) << run.err;
  // The input is 16 x 12, so after a quarter turn with --expand the width is the old height, 12.
  EXPECT_EQ(ReadOrFail(folder + "-out.png").width, 12);
  ASSERT_EQ(commandlike.status, 0) << commandlike.err;
  // Neither "find" nor "-copy" has an extension to tell the format by, so the command names it
  // with --format.
  EXPECT_TRUE(Exists(folder + "-copy"));
}

// The old output has to survive a run that had permission to replace it. The second half covers an
// output whose folder does not exist, which the tool reports and does not create.
TEST_F(ToolCommand, AFailedWriteLeavesTheOldOutputAlone) {
  const std::string out = WorkPath("kept.png");
  WriteOrFail(out, SeededRaster(5, 5, 8, 1));
  const Raster before = ReadOrFail(out);
  const std::string broken = WorkPath("broken.bmp");
  WriteOrFail(broken, SeededRaster(40, 40, 8, 2));
  // The pixels alone take 40 x 40 = 1600 bytes at 8 bits, so a file cut to 600 bytes cannot hold
  // them, whatever its header takes.
  ASSERT_EQ(truncate(broken.c_str(), 600), 0);
  // -f allows kept.png to be replaced. Without it the run could be refused for the existing file,
  // and the broken input would prove nothing.
  const ToolRun run = RunTool({"rotate", broken, out, "--angle", "5", "-f"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(broken + ": truncated BMP file"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadOrFail(out).pixels, before.pixels);

  const ToolRun nowhere =
      RunTool({"rotate", files_.at("IN8"), WorkPath("no/such/dir/out.png"),
               "--angle", "5"});
  EXPECT_EQ(nowhere.status, 1);
  EXPECT_NE(nowhere.err.find("no/such/dir/out.png: cannot create"),
            std::string::npos)
      << nowhere.err;
}

// Quarter turn: destination pixel (x, y) shows source pixel
// (about.x - (y - to.y), about.y + (x - to.x)), background elsewhere.
class QuarterTurn : public ToolCommand,
                    public testing::WithParamInterface<int> {};

TEST_P(QuarterTurn, MovesEveryPixelWhereExpected) {
  const int bpp = GetParam();
  const Raster source = SeededRaster(9, 6, bpp, 40 + bpp);
  WriteOrFail(WorkPath("quarter-in.bmp"), source);
  // The colour is given as R,G,B at 24 bits only. The word "black" stands for a different stored
  // value at the other depths: 0 at 8 bits, but 1 at 1 bit, where dark pixels are ones.
  const ToolRun run =
      RunTool({"rotate", WorkPath("quarter-in.bmp"), WorkPath("quarter.png"),
               "--angle", "90", "--about", "4,2", "--to", "3,4", "--size",
               "7x11", "--background", bpp == 24 ? "10,20,30" : "black"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Raster out = ReadOrFail(WorkPath("quarter.png"));
  ASSERT_EQ(out.width, 7);
  ASSERT_EQ(out.height, 11);
  // No --depth is given, so the result keeps the depth of the source.
  ASSERT_EQ(out.bpp, bpp);
  // A colour whose three bytes differ shows the fill's byte order.
  const std::uint32_t background = bpp == 24  ? 10 | 20 << 8 | 30 << 16
                                   : bpp == 1 ? 1
                                              : 0;
  // Mismatches are counted and checked once, so a wrong turn gives one failure with a number and
  // not one for each pixel. The other pixel loops that count do the same.
  int wrong = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 7; ++x) {
      // With these numbers sx = 8 - y and sy = x - 1. Destination (1,0) shows source (8,0), the
      // top right corner, as a counter-clockwise turn should. Column 0 (sy = -1) and rows 9 and 10
      // (sx = -1 and -2) fall outside the 9 x 6 source, so the case also covers the background.
      const int sx = 4 - (y - 4), sy = 2 + (x - 3);
      const bool inside = sx >= 0 && sx < 9 && sy >= 0 && sy < 6;
      const std::uint32_t expected =
          inside ? PixelAt(source, sx, sy) : background;
      if (PixelAt(out, x, y) != expected) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Depths, QuarterTurn, testing::Values(1, 8, 24));

// Without --about, --to and --size the result has the size of the source and turns about its
// centre. Both sides are odd, so the centre is pixel (3,2), which stays where it is, and (0,0)
// shows (6,4).
TEST_F(ToolCommand, HalfTurnAboutTheDefaultCentresMirrorsBothWays) {
  const Raster source = SeededRaster(7, 5, 24, 77);
  WriteOrFail(WorkPath("half-in.tif"), source);
  const ToolRun run = RunTool({"rotate", WorkPath("half-in.tif"),
                               WorkPath("half.bmp"), "--angle", "180"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Raster out = ReadOrFail(WorkPath("half.bmp"));
  int wrong = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      if (PixelAt(out, x, y) != PixelAt(source, 6 - x, 4 - y)) ++wrong;
  EXPECT_EQ(wrong, 0);
}

TEST_F(ToolCommand, BilinearAtZeroDegreesAveragesEachBlock) {
  const Raster source = SeededRaster(6, 5, 8, 12);
  WriteOrFail(WorkPath("blocks.bmp"), source);
  const ToolRun run =
      RunTool({"rotate", WorkPath("blocks.bmp"), WorkPath("blocks-out.bmp"),
               "--angle", "0", "--bilinear"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Raster out = ReadOrFail(WorkPath("blocks-out.bmp"));
  // Stops one short of the last row and column, whose blocks would reach past the source.
  for (int y = 0; y + 1 < 5; ++y)
    for (int x = 0; x + 1 < 6; ++x) {
      // At zero degrees a pixel is the mean of itself and its neighbours to the right, below and
      // diagonally below, rounded down: 10, 11, 12 and 14 sum to 47 and give 11. The sum is taken
      // in 32 bits, so four values of 255 cannot overflow it.
      const std::uint32_t sum =
          PixelAt(source, x, y) + PixelAt(source, x + 1, y) +
          PixelAt(source, x, y + 1) + PixelAt(source, x + 1, y + 1);
      EXPECT_EQ(PixelAt(out, x, y), sum / 4) << x << "," << y;
    }
}

// Every format at every depth through the tool and back to BMP.
TEST_F(ToolCommand, EachFormatAndDepthSurvivesTheTool) {
  for (int bpp : {1, 8, 24})
    for (const char* ext : {".png", ".tif", ".bmp"}) {
      SCOPED_TRACE(std::to_string(bpp) + ext);
      // Depth and extension are both part of the names, so no two passes share a file and no run
      // needs -f. In a name such as back8.png.bmp the last extension decides the format.
      const std::string middle =
          WorkPath("through" + std::to_string(bpp) + ext);
      const std::string back =
          WorkPath("back" + std::to_string(bpp) + ext + ".bmp");
      ASSERT_EQ(RunTool({"rotate", files_.at("IN" + std::to_string(bpp)),
                         middle, "--angle", "0"})
                    .status,
                0);
      // A turn by zero degrees without --bilinear copies pixels exactly, so a difference at the
      // end comes from writing or reading a format.
      ASSERT_EQ(RunTool({"rotate", middle, back, "--angle", "0"}).status, 0);
      EXPECT_EQ(ReadOrFail(back).pixels,
                ReadOrFail(files_.at("IN" + std::to_string(bpp))).pixels);
    }
}

TEST_F(ToolCommand, DepthOptionConvertsTheResult) {
  Raster colour;
  std::string error;
  ASSERT_TRUE(AllocateRaster(4, 1, 24, &colour, &error));
  // Four pixels in R,G,B order: red, white, black and a mixed colour. With a single row, padding
  // at the end of rows cannot matter to the copy below.
  const unsigned char pixels[] = {255, 0, 0, 255, 255, 255,
                                  0,   0, 0, 100, 150, 200};
  std::copy(pixels, pixels + 12, colour.pixels.begin());
  WriteOrFail(WorkPath("colours.png"), colour);
  // Red gives 0.299 x 255 = 76.2, so 76. The last pixel gives 29.9 + 88.05 + 22.8 = 140.75, so
  // 141: the result is rounded, not cut. At 1 bit, 76 and 0 lie below 128 and become 1, while 255
  // and 141 become 0.
  struct Case {
    const char* depth;
    std::vector<std::uint32_t> expected;
  } cases[] = {
      {"8", {76, 255, 0, 141}},  // luminance 0.299 R + 0.587 G + 0.114 B
      {"1", {1, 0, 1, 0}},       // black below 128
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const std::string out = WorkPath(std::string("depth") + c.depth + ".tif");
    ASSERT_EQ(RunTool({"rotate", WorkPath("colours.png"), out, "--angle", "0",
                       "--depth", c.depth})
                  .status,
              0);
    const Raster converted = ReadOrFail(out);
    ASSERT_EQ(converted.bpp, std::atoi(c.depth));
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(PixelAt(converted, x, 0), c.expected[x]);
  }
}

TEST_F(ToolCommand, SizePrintsWhatTheLibraryMeasures) {
  // Corners run top left, bottom left, top right, bottom right. The last is 0,0 in these rows
  // because the size comes from the first three. In the second row the top edge (3,4) and the left
  // edge (-4,3) are both 5 long. In the third the top edge (99,14) is 99.98 long and prints as 99,
  // cut and not rounded. The last row shows that a negative width is printed as it is.
  struct Case {
    const char* corners;
    const char* slant;
    const char* printed;
  } cases[] = {
      // Upright: differences of the corners, even when they are not square.
      {"10,20,12,220,110,25,0,0", "0,5", "100x200\n"},
      // Tilted: lengths of the top and left edges.
      {"0,0,-4,3,3,4,0,0", "100,3", "5x5\n"},
      {"0,0,0,100,99,14,0,0", "99,14", "99x100\n"},
      {"50,0,50,10,40,0,0,0", "0,0", "-10x10\n"},
  };
  // Corners no page has: only as they are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.corners);
    const ToolRun run = RunTool({"size", "--corners", c.corners, "--slant",
                                 c.slant, "--trust-geometry"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, c.printed);
  }
}

// size checks the corners and slant as deskew does before it measures.
TEST_F(ToolCommand, SizeChecksTheGeometryFirst) {
  const std::string page = "20,30,10,230,220,40,210,240";  // 2.9° clockwise
  // The top edge (200,10) is 200.2 long and the left edge (-10,200) as well, so both sides are cut
  // to 200. The slant 1000,50 has the same proportion as 200,10, so it agrees with the corners.
  const ToolRun good = RunTool(
      {"size", "--corners", page, "--slant", "1000,50", "--scan", "300x300"});
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(good.out, "200x200\n");
  // One mistake per row: the left and right corners exchanged, the two slant numbers exchanged,
  // and a scan of 5 x 5 when no corner has x below 10 or y below 30.
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--corners", "220,40,210,240,20,30,10,230", "--slant", "1000,50"},
       "left and right (or top and bottom) are swapped"},
      {{"--corners", page, "--slant", "50,1000"},
       "but the corners are tilted 2.86° clockwise, which is --slant 1000,50"},
      {{"--corners", page, "--slant", "1000,50", "--scan", "5x5"},
       "lies wholly outside the 5x5 scan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    std::vector<std::string> args = {"size"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun refused = RunTool(args);
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(c.says), std::string::npos) << refused.err;
    // The same arguments pass once the checks are waived, which shows that the check refused them
    // and not the parsing or the measuring.
    args.push_back("--trust-geometry");
    EXPECT_EQ(RunTool(args).status, 0);
  }
}

// The share of pixels of `a` that differ clearly from `b` at (x + dx, y + dy),
// over the interior they have in common.
double DifferentShare(const Raster& a, const Raster& b, int dx, int dy) {
  // Compares `a` with `b` shifted by (dx, dy), leaving out a border of two pixels, where
  // resampling mixes in what lies beside the page. Pixels that land outside `b` are not counted at
  // all.
  int different = 0, total = 0;
  for (int y = 2; y + 2 < a.height; ++y)
    for (int x = 2; x + 2 < a.width; ++x) {
      if (x + dx < 0 || x + dx >= b.width || y + dy < 0 || y + dy >= b.height)
        continue;
      const std::uint32_t p = PixelAt(a, x, y), q = PixelAt(b, x + dx, y + dy);
      bool differs = false;
      // A 24-bit pixel is compared byte by byte and differs if any one channel does. Other depths
      // have a single value in the low byte.
      for (int shift = 0; shift < (a.bpp == 24 ? 24 : 8); shift += 8) {
        const int d = static_cast<int>((p >> shift) & 0xFF) -
                      static_cast<int>((q >> shift) & 0xFF);
        // Greys and colours may drift by up to 64 levels through resampling; a 1-bit pixel has no
        // middle ground, so any change counts.
        differs = differs || std::abs(d) > (a.bpp == 1 ? 0 : 64);
      }
      different += differs;
      ++total;
    }
  // With no overlap the share is 1, the worst value, so a placement wholly off the page can never
  // pass for a match.
  return total == 0 ? 1.0 : static_cast<double>(different) / total;
}

// The same, at the best placement within a pixel of (dx, dy): the page's
// measured size is truncated, which may move its centre by one pixel.
double DifferentShareNear(const Raster& a, const Raster& b, int dx, int dy) {
  // Starts at the largest share possible and keeps the lowest of the nine placements.
  double best = 1.0;
  for (int ox = -1; ox <= 1; ++ox)
    for (int oy = -1; oy <= 1; ++oy)
      best = std::min(best, DifferentShare(a, b, dx + ox, dy + oy));
  return best;
}

// A tilted test page and the options that deskew it.
std::vector<std::string> MakeTestPage(const std::string& tilted,
                                      const std::string& upright, int bpp,
                                      int degrees) {
  // Writes the tilted page and its upright original, then returns the printed corner and slant
  // options. --overwrite is needed because some callers draw to the same names several times. The
  // status is checked with EXPECT, since ASSERT can only be used in functions that return void.
  const ToolRun page = RunTool(
      {"testpage", tilted, "--upright", upright, "--depth", std::to_string(bpp),
       "--size", "300x400", "--angle", std::to_string(degrees), "--overwrite"});
  EXPECT_EQ(page.status, 0) << page.err;
  return Words(page.out);
}

class TiltedPage : public ToolCommand,
                   public testing::WithParamInterface<std::tuple<int, int>> {};

TEST_P(TiltedPage, ComesOutUpright) {
  // The pair is the depth and the tilt in degrees, as combined in the instantiation further down.
  const auto [bpp, degrees] = GetParam();
  const std::string tilted = WorkPath("tilted.png");
  const std::string upright = WorkPath("upright.tif");
  const std::string deskewed = WorkPath("deskewed.bmp");
  std::vector<std::string> deskew = {"deskew", tilted, deskewed};
  for (const std::string& w : MakeTestPage(tilted, upright, bpp, degrees))
    deskew.push_back(w);
  const ToolRun run = RunTool(deskew);
  ASSERT_EQ(run.status, 0) << run.err;

  const Raster out = ReadOrFail(deskewed);
  ASSERT_EQ(out.bpp, bpp);
  // The sides are lengths measured between whole-number corners and then cut, so they may miss 300
  // and 400 by one.
  EXPECT_NEAR(out.width, 300, 1);
  EXPECT_NEAR(out.height, 400, 1);
  // Nearest sampling there and back moves only a few edges of strokes; the
  // page left tilted would differ along every line of text.
  EXPECT_LT(DifferentShareNear(ReadOrFail(upright), out, 0, 0), 0.01);
}

TEST_F(ToolCommand, AlignPutsThePageAtEitherEndOfAWiderDestination) {
  const std::string tilted = WorkPath("tilted.bmp");
  const std::string upright = WorkPath("upright.bmp");
  std::vector<std::string> options = MakeTestPage(tilted, upright, 8, -3);
  const Raster page = ReadOrFail(upright);
  for (const char* align : {"left", "right"}) {
    SCOPED_TRACE(align);
    const std::string out = WorkPath(std::string(align) + ".bmp");
    // The destination is 60 pixels wider and 20 taller than the 300 x 400 page, so the two
    // alignments put it in clearly different places.
    std::vector<std::string> args = {"deskew", tilted,   out,      "--align",
                                     align,    "--size", "360x420"};
    args.insert(args.end(), options.begin(), options.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Raster wide = ReadOrFail(out);
    ASSERT_EQ(wide.width, 360);
    // Right alignment starts the page at 360 - 300 = 60. No shift down is expected in either case:
    // the page stays at the top.
    const int at = std::string(align) == "left" ? 0 : 60;
    EXPECT_LT(DifferentShareNear(page, wide, at, 0), 0.01);
    // The other end must fit badly. Without this check, a page so empty that it matches anywhere
    // would pass for both alignments.
    EXPECT_GT(DifferentShareNear(page, wide, 60 - at, 0), 0.1);
  }
}

TEST_F(ToolCommand, FillChoicesReachTheAreaBesideThePage) {
  // The estimated bed is 56, which is below the default threshold and becomes white, but not below
  // 40, so it is kept. In 24-bit values red is the low byte: 0x403830 is red 0x30, green 0x38,
  // blue 0x40.
  struct Case {
    int bpp;
    std::vector<std::string> fill;
    std::uint32_t beside;  // a pixel right of the page
  } cases[] = {
      {8, {"--fill", "none"}, 255},
      {8, {"--fill", "0"}, 0},
      {8, {}, 255},  // the bed is darker than the default threshold
      {8, {"--threshold", "40"}, 56},  // the bed itself, estimated
      {24, {"--fill", "10,20,30"}, 10 | 20 << 8 | 30 << 16},
      {24, {"--threshold", "40"}, 0x403830},
      {1, {"--fill", "black"}, 1},  // the library fills no bilevel page
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bpp) + " bits, " +
                 (c.fill.empty() ? "" : c.fill.back()));
    const std::string tilted = WorkPath("fill-tilted.bmp");
    std::vector<std::string> args = {
        "deskew", tilted,    WorkPath("filled.bmp"),
        "--size", "330x400", "--overwrite"};
    for (const std::string& w :
         MakeTestPage(tilted, WorkPath("fill-upright.bmp"), c.bpp, 4))
      args.push_back(w);
    // An empty list adds nothing, so that row tests the tool's defaults.
    args.insert(args.end(), c.fill.begin(), c.fill.end());
    const ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    const Raster out = ReadOrFail(WorkPath("filled.bmp"));
    // The page is about 300 wide in a destination of 330, so x = 320 lies well to the right of it,
    // even with a width one pixel off. Row 200 is half way down, away from the corners.
    EXPECT_EQ(PixelAt(out, 320, 200), c.beside);
  }
}

// Six runs: three depths, each tilted once in either direction.
INSTANTIATE_TEST_SUITE_P(DepthsAndTilts, TiltedPage,
                         testing::Combine(testing::Values(1, 8, 24),
                                          testing::Values(-3, 4)));

// Exact turns: every pixel moved, none resampled, the sides and the
// resolution swapped at 90 and 270.
class ExactTurn : public ToolCommand,
                  public testing::WithParamInterface<int> {};

TEST_P(ExactTurn, MovesEveryPixelAndTheResolution) {
  const int bpp = GetParam();
  // Neither 11 nor 6 is a multiple of 8, so at 1 bit the rows end inside a byte both before and
  // after a sideways turn.
  Raster source = SeededRaster(11, 6, bpp, 60 + bpp);
  // The two resolutions differ, so a swap that was forgotten, or made at 180 degrees, would be
  // noticed.
  source.xdpi = 300;
  source.ydpi = 150;
  WriteOrFail(WorkPath("turn-in.png"), source);
  for (int degrees : {90, 180, 270}) {
    SCOPED_TRACE(degrees);
    const std::string out = WorkPath("turned.png");
    // --turn counts clockwise, while a bare --angle counts counter-clockwise, so --turn 90 and
    // --angle 90 go opposite ways.
    const ToolRun run = RunTool({"rotate", WorkPath("turn-in.png"), out,
                                 "--turn", std::to_string(degrees), "-f"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Raster turned = ReadOrFail(out);
    const bool sideways = degrees != 180;
    ASSERT_EQ(turned.width, sideways ? 6 : 11);
    ASSERT_EQ(turned.height, sideways ? 11 : 6);
    EXPECT_EQ(turned.xdpi, sideways ? 150 : 300);
    int wrong = 0;
    for (int y = 0; y < turned.height; ++y)
      for (int x = 0; x < turned.width; ++x) {
        // Clockwise: the source's left column becomes the top row.
        const int sx = degrees == 90 ? y : degrees == 180 ? 10 - x : 10 - y;
        // Traced for the top left pixel of the result: at 90 it shows source (0,5), the bottom
        // left; at 180 source (10,5), the bottom right; at 270 source (10,0), the top right.
        const int sy = degrees == 90 ? 5 - x : degrees == 180 ? 5 - y : x;
        if (PixelAt(turned, x, y) != PixelAt(source, sx, sy)) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
  }
  // Exactly one of --turn and --angle must be given, and --turn takes quarter turns only. 45
  // degrees, both options together and neither of them are each refused with status 2.
  const ToolRun odd = RunTool(
      {"rotate", WorkPath("turn-in.png"), WorkPath("odd.png"), "--turn", "45"});
  EXPECT_EQ(odd.status, 2);
  const ToolRun both =
      RunTool({"rotate", WorkPath("turn-in.png"), WorkPath("both.png"),
               "--turn", "90", "--angle", "90"});
  EXPECT_EQ(both.status, 2);
  const ToolRun neither =
      RunTool({"rotate", WorkPath("turn-in.png"), WorkPath("neither.png")});
  EXPECT_EQ(neither.status, 2);
  EXPECT_NE(neither.err.find("--turn"), std::string::npos) << neither.err;
}

INSTANTIATE_TEST_SUITE_P(Depths, ExactTurn, testing::Values(1, 8, 24));

}  // namespace
}  // namespace skewmend::tool::test
