#include "find/orientation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skewmend_find.h"
#include "support/text_page.h"

namespace skewmend::find {
namespace {

using test::GreyPage;
using test::TextStyle;

// `desc` points into `page` or `bits`. Moving a Scan keeps that valid, as a moved vector keeps its
// buffer; a copy would still point into the original.
struct Scan {
  GreyPage page;
  std::vector<unsigned char> bits;  // the 1-bit form, when asked for
  IMAGEDESC desc{};
  int bpp = 8;
};

// A page turned and tilted, as a scanner gives it.
Scan MakeScan(const GreyPage& upright, int turn, double tilt, int bpp,
              std::uint32_t seed) {
  Scan scan;
  // The turn comes first, so the tilt is measured from the page as turned, which is how the tests
  // expect it back.
  scan.page = test::Tilt(test::TurnClockwise(upright, turn), tilt);
  test::AddScannerLook(&scan.page, seed);
  scan.desc = scan.page.Desc();
  scan.bpp = bpp;
  if (bpp == 1) {
    int rowbytes = 0;
    scan.bits = test::PackBits(scan.page, &rowbytes);
    // Packed rows are shorter, so the stride has to change along with the address.
    scan.desc.addr = scan.bits.data();
    scan.desc.rowbytes = rowbytes;
  }
  return scan;
}

// An A4 page at 300 dpi: a smaller one holds too few lines of small type
// for up and down to be told apart with confidence.
TextStyle A4(const char* font, double points, int columns = 1) {
  TextStyle style;
  style.font = font;
  style.points = points;
  style.columns = columns;
  return style;
}

struct TextCase {
  const char* font;
  double points;
  int columns;
  int turn;
  int bpp;
  double tilt;
};

class TextPage : public testing::TestWithParam<TextCase> {};

TEST_P(TextPage, ComesOutInItsTurn) {
  const TextCase& c = GetParam();
  // Fixed by the case, so a failure repeats: the first one gives 0 + 24 + 10 + 1 = 35.
  const std::uint32_t seed = static_cast<std::uint32_t>(
      c.turn * 7 + c.bpp * 3 + static_cast<int>(c.points) + c.columns);
  Scan scan =
      MakeScan(test::RenderTextPage(A4(c.font, c.points, c.columns), seed),
               c.turn, c.tilt, c.bpp, seed);
  Orientation found;
  ASSERT_TRUE(DetectOrientation(scan.desc, scan.bpp, 300, 300, {}, &found));
  EXPECT_EQ(found.degrees, c.turn)
      << "confidence " << found.confidence << ", lines " << found.lines
      << ", up-down score " << found.up_down_score << ", gap shares "
      << found.row_gap_share << " / " << found.column_gap_share;
  EXPECT_GE(found.confidence, 0.5);
  // Six of the eight tilts lie further than this from zero, so a constant 0 would fail them.
  EXPECT_NEAR(found.tilt_degrees, c.tilt, 0.5);
}

// Proportional and typewriter faces, one and two columns, every turn at
// both depths, small type and a tilt either way.
INSTANTIATE_TEST_SUITE_P(
    Faces, TextPage,
    testing::Values(TextCase{"DejaVu Sans", 10, 1, 0, 8, 1.5},
                    TextCase{"DejaVu Sans", 9, 2, 90, 1, -2.0},
                    TextCase{"DejaVu Serif", 11, 1, 180, 8, 0.0},
                    TextCase{"DejaVu Serif", 10, 2, 270, 1, 2.5},
                    TextCase{"DejaVu Sans Mono", 10, 1, 0, 1, -1.0},
                    TextCase{"DejaVu Sans Mono", 12, 1, 90, 8, 3.0},
                    TextCase{"DejaVu Sans Mono", 10, 2, 180, 1, -3.0},
                    TextCase{"DejaVu Sans Condensed", 9, 1, 270, 8, 0.5}));

TEST(UnsurePage, WithoutEnoughTextIsNeverGuessed) {
  TextStyle three_lines = A4("DejaVu Serif", 11);
  three_lines.max_lines = 3;
  GreyPage blank{2480, 3508, std::vector<unsigned char>(2480 * 3508, 250)};
  const GreyPage pages[] = {blank, test::RenderPicture(2480, 3508, 5),
                            test::RenderTextPage(three_lines, 6)};
  for (const GreyPage& page : pages) {
    // Turned by 90, the page's rows run down the scan, so both directions have to come out unsure.
    for (int turn : {0, 90}) {
      Scan scan = MakeScan(page, turn, 1.0, 8, 9);
      Orientation found;
      // Being unsure is an answer, not a failure, so the call still returns true.
      ASSERT_TRUE(DetectOrientation(scan.desc, 8, 300, 300, {}, &found));
      EXPECT_EQ(found.degrees, kOrientationUnsure) << "turn " << turn;
      EXPECT_LT(found.confidence, 0.5);
    }
  }
}

// The seeded sets the margin between decided and unsure was measured on
// (tests/support/text_page.h; bench/orientation_bench.cpp reports them):
// no page turned wrongly; pages without letters, and scripts whose letters
// do not carry Latin's cue, unsure; Latin text decided.
class SeededSet : public testing::TestWithParam<const char*> {};

TEST_P(SeededSet, NoPageIsTurnedWrongly) {
  const std::vector<test::PageRecipe> recipes =
      test::OrientationRecipes(GetParam());
  if (recipes.empty()) GTEST_SKIP() << "fontconfig has none of its faces";
  int unsure = 0;
  for (const test::PageRecipe& r : recipes) {
    SCOPED_TRACE(r.name);
    test::RecipeScan scan = test::DrawRecipe(r);
    Orientation found;
    ASSERT_TRUE(DetectOrientation(scan.Desc(), r.bpp, r.dpi_tag, r.dpi_tag, {},
                                  &found));
    const std::string evidence =
        "strength " + std::to_string(found.strength) + ", letters " +
        std::to_string(found.letter_evidence) + ", leaning to " +
        std::to_string(found.leaning_to);
    if (r.must_be_unsure) {
      EXPECT_EQ(found.degrees, kOrientationUnsure) << evidence;
    } else if (found.degrees != kOrientationUnsure) {
      EXPECT_EQ(found.degrees, r.turn) << evidence;
    }
    if (found.degrees == kOrientationUnsure) {
      unsure += !r.must_be_unsure;
      EXPECT_LT(found.confidence, 0.5) << evidence;
    } else {
      EXPECT_GE(found.confidence, 0.9) << evidence;
    }
  }
  // Latin text of every face, grey or colour, is decided; of the typed pages
  // (thin slab serifs, double spaced, on files that say 480 dpi, nothing or 72
  // dpi), one in twenty-four is left unsure.
  const std::string set = GetParam();
  if (set == "latin" || set == "colour") {
    EXPECT_EQ(unsure, 0);
  }
  if (set == "typewriter") {
    EXPECT_LE(unsure, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, SeededSet,
                         testing::Values("latin", "typewriter", "colour",
                                         "cyrillic-greek", "hebrew", "japanese",
                                         "headline", "blocks", "table", "form",
                                         "picture", "noise", "marks"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// A typewritten page (a Courier-like face: thin strokes, slab serifs on the
// descenders too) about 4000 pixels wide, turned a quarter turn either way,
// is decided alike whether its file says 480 dpi, nothing, or 72 dpi (a
// scan 55 inches wide: the resolution is the page's, not the file's).
TEST(TypedPage, QuarterTurnedIsDecidedWhateverItsFileSays) {
  if (!test::FontPresent("Nimbus Mono PS"))
    GTEST_SKIP() << "no Nimbus Mono PS (fonts-urw-base35)";
  TextStyle typed = A4("Nimbus Mono PS", 12);
  typed.line_spacing = 2.0;
  typed.dpi = 480;
  const GreyPage page = test::RenderTextPage(typed, 44);
  for (int turn : {90, 270}) {
    Scan scan = MakeScan(page, turn, 0.8, 8, 45);
    ASSERT_GE(scan.page.width, 3900);
    for (int dpi : {480, 0, 72}) {
      SCOPED_TRACE(testing::Message() << "turn " << turn << ", " << dpi);
      Orientation found;
      ASSERT_TRUE(DetectOrientation(scan.desc, 8, dpi, dpi, {}, &found));
      EXPECT_EQ(found.degrees, turn) << "strength " << found.strength;
    }
  }
}

TEST(UnsurePage, InputsItCannotReadAreRefused) {
  GreyPage page{400, 400, std::vector<unsigned char>(400 * 400, 255)};
  IMAGEDESC desc = page.Desc();
  Orientation found;
  // Set to a valid turn first, to show that a refusal overwrites it.
  found.degrees = 90;
  EXPECT_FALSE(DetectOrientation(desc, 4, 300, 300, {}, &found));
  EXPECT_EQ(found.degrees, kOrientationUnsure);
  IMAGEDESC outside = desc;
  // One row more than the 400 in the buffer, so reading it would run past the end.
  outside.srect.height = 401;
  EXPECT_FALSE(DetectOrientation(outside, 8, 300, 300, {}, &found));
  IMAGEDESC no_pixels = desc;
  no_pixels.addr = nullptr;
  EXPECT_FALSE(DetectOrientation(no_pixels, 8, 300, 300, {}, &found));
  // Under an inch at the working resolution: accepted, nothing to tell.
  EXPECT_TRUE(DetectOrientation(desc, 8, 600, 600, {}, &found));
  EXPECT_EQ(found.degrees, kOrientationUnsure);
}

// Through the finder's C interface, as a host calls it: a bottom-up buffer
// of an upside-down page.
TEST(FindOrientation, TellsAnUpsideDownPageFromItsCInterface) {
  GreyPage page =
      test::Tilt(test::TurnClockwise(
                     test::RenderTextPage(A4("DejaVu Serif", 10), 21), 180),
                 0.7);
  test::AddScannerLook(&page, 21);
  skewmend_find_image image{};
  image.width = page.width;
  image.height = page.height;
  image.bpp = 8;
  image.xResolution = image.yResolution = 300;
  image.addr = page.pixels.data();
  image.rowbytes = page.width;
  skewmend_find_orientation_result found{};
  ASSERT_EQ(skewmend_find_orientation(&image, &found), SKEWMEND_FIND_OK);
  EXPECT_EQ(found.degrees, 180);
  EXPECT_GE(found.confidence, 0.5);

  image.bpp = 4;
  // Seven is no quarter turn, so finding it afterwards shows that the refusal left the field
  // alone.
  found.degrees = 7;
  EXPECT_EQ(skewmend_find_orientation(&image, &found), SKEWMEND_FIND_BAD_IMAGE);
  EXPECT_EQ(found.degrees, 7);
  EXPECT_EQ(skewmend_find_orientation(nullptr, &found),
            SKEWMEND_FIND_BAD_IMAGE);
}

}  // namespace
}  // namespace skewmend::find
