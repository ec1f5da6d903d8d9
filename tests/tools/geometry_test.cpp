// Page geometry checked before the library sees it, and rotate --expand.
#include <gtest/gtest.h>

#include <sstream>

#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// Checks that deskew refuses corners and a slant that contradict each other, and that rotate with
// --expand keeps the whole picture. The first test takes its corners and slant from what testpage
// prints, changes one of them at a time, and runs deskew on the result. It then reads the slant
// suggested in an error message and feeds that back in. The second counts black pixels to see
// whether the turn lost any of the picture.
std::vector<int> Numbers(const std::string& text) {
  std::vector<int> numbers;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, ',');)
    numbers.push_back(std::stoi(part));
  return numbers;
}

std::string Joined(const std::vector<int>& numbers) {
  std::string text;
  // A comma goes before every number but the first, giving the form that Numbers splits.
  for (int n : numbers) text += (text.empty() ? "" : ",") + std::to_string(n);
  return text;
}

TEST(Geometry, ContradictionsStopTheDeskewAndSayWhatTheCornersImply) {
  // A page turned 3 degrees clockwise: its slant is about 9986,523.
  const std::string scan = WorkPath("tilted.png");
  const ToolRun page = RunTool({"testpage", scan, "--angle", "-3"});
  ASSERT_EQ(page.status, 0) << page.err;
  // The output is used by position: words[1] holds the corners and words[3] the slant that goes
  // with them.
  const std::vector<std::string> words = Words(page.out);
  ASSERT_EQ(words[0], "--corners");
  const std::vector<int> c = Numbers(words[1]);  // LT, LB, RT, RB
  ASSERT_EQ(c.size(), 8u);
  // Puts the two right corners where the left ones belong, with each x, y pair kept whole.
  const std::string swapped_sides =
      Joined({c[4], c[5], c[6], c[7], c[0], c[1], c[2], c[3]});
  // Moves the x values alone by the same amount. Shape and tilt stay as they were, so the place is
  // the one thing wrong.
  const std::string far_away = Joined({c[0] + 90000, c[1], c[2] + 90000, c[3],
                                       c[4] + 90000, c[5], c[6] + 90000, c[7]});
  // 9986 and 523 are 10000 times the cosine and sine of 3 degrees, so exchanging them or changing
  // a sign gives a contradiction of known size.
  struct Case {
    std::string corners, slant;
    const char* message;
  } cases[] = {
      {words[1], "9986,-523",
       "--slant 9986,-523 points up or to the left; a tilted page's slant runs "
       "down and to the right (both numbers positive). The corners are tilted "
       "2.99° clockwise, which is --slant 1000,52"},
      {words[1], "523,9986",
       "--slant 523,9986 says the page is tilted 3.00° counter-clockwise, but "
       "the corners are tilted 2.99° clockwise"},
      {words[1], "0,0", "says the page is upright, but the corners are tilted"},
      {swapped_sides, words[3],
       "left and right (or top and bottom) are swapped"},
      {far_away, words[3], "lies wholly outside the"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const std::string out = WorkPath("upright.png");
    const ToolRun run = RunTool(
        {"deskew", scan, out, "--corners", k.corners, "--slant", k.slant});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(k.message), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--trust-geometry"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(out));
  }
  // What the corners imply is a slant the check takes.
  const ToolRun wrong = RunTool({"deskew", scan, WorkPath("a.png"), "--corners",
                                 words[1], "--slant", "0,0"});
  const std::size_t at = wrong.err.find("which is --slant ");
  ASSERT_NE(at, std::string::npos) << wrong.err;
  // The 17 is the length of the text searched for; the slant runs from there to the next space or
  // line end.
  const std::string implied = wrong.err.substr(
      at + 17, wrong.err.find_first_of(" \n", at + 17) - at - 17);
  EXPECT_EQ(RunTool({"deskew", scan, WorkPath("b.png"), "--corners", words[1],
                     "--slant", implied})
                .status,
            0)
      << implied;
  // Told to trust them, the tool hands them over as they are.
  EXPECT_EQ(RunTool({"deskew", scan, WorkPath("c.png"), "--corners", words[1],
                     "--slant", "523,9986", "--trust-geometry"})
                .status,
            0);
}

long long BlackPixels(const Raster& image) {
  long long black = 0;
  // Value 0 is black at 8 and 24 bits but white in a bilevel raster, so this suits the grey images
  // below.
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) black += PixelAt(image, x, y) == 0;
  return black;
}

TEST(Geometry, ExpandKeepsTheWholeTurnedPicture) {
  Raster black;
  std::string error;
  ASSERT_TRUE(AllocateRaster(40, 20, 8, &black, &error));  // all 0
  const std::string in = WorkPath("black.png");
  WriteOrFail(in, black);
  // At 30 degrees a 40 by 20 picture needs 40 x 0.866 + 20 x 0.5 = 44.6 columns and 37.3 rows,
  // rounded up to 45 and 38. Half a turn more, -150, needs the same box.
  struct Case {
    const char* degrees;
    int width, height;
  } cases[] = {{"90", 20, 40}, {"30", 45, 38}, {"-150", 45, 38}, {"0", 40, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    const std::string out =
        WorkPath(std::string("expanded") + c.degrees + ".png");
    ASSERT_EQ(
        RunTool({"rotate", in, out, "--angle", c.degrees, "--expand"}).status,
        0);
    const Raster turned = ReadOrFail(out);
    EXPECT_EQ(turned.width, c.width);
    EXPECT_EQ(turned.height, c.height);
    // Nearest sampling keeps the area within an edge's worth of pixels.
    EXPECT_NEAR(static_cast<double>(BlackPixels(turned)), 800.0, 40.0);
  }
  const std::string cropped = WorkPath("cropped.png");
  ASSERT_EQ(RunTool({"rotate", in, cropped, "--angle", "30"}).status, 0);
  // Without --expand the corners that turn out of the frame are lost, well below the 800 black
  // pixels of the source.
  EXPECT_LT(BlackPixels(ReadOrFail(cropped)), 700);
  // Both options settle the output size, so giving them together is a usage error.
  EXPECT_EQ(RunTool({"rotate", in, WorkPath("x.png"), "--angle", "30",
                     "--expand", "--size", "5x5"})
                .status,
            2);
}

}  // namespace
}  // namespace skewmend::tool::test
