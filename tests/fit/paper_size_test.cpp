/*
 * Checks fnGetPaperSize, which writes a page's width and height to a two-element array. The slant
 * selects the rule, edge lengths or plain corner differences, and three corners supply the
 * numbers.
 */
#include <gtest/gtest.h>

#include "skewmend.h"

namespace skewmend {
namespace {

struct PaperCase {
  const char* name;
  IMAGEPOINT slant, leftTop, rightTop, leftBottom;
  // The edge just under 100 is sqrt(99 * 99 + 14 * 14), about 99.98, and must give 99. Crossed
  // corners give 100 - 300 = -200, with no clamping to 0.
  int width, height;
};

// Tilted pages measure their top and left edges, truncated; upright pages
// (either slant component 0) take plain corner differences.
const PaperCase kPaperCases[] = {
    {"upright rule although corners are skewed",
     {0, 5},
     {10, 20},
     {110, 25},
     {12, 220},
     100,
     200},
    {"upright with x slant only",
     {5, 0},
     {10, 20},
     {110, 25},
     {12, 220},
     100,
     200},
    {"tilted 3-4-5 edges", {100, 3}, {0, 0}, {3, 4}, {-4, 3}, 5, 5},
    {"tilted edge just under 100 truncates",
     {99, 14},
     {50, 60},
     {149, 74},
     {36, 159},
     99,
     99},
    {"upright with corners crossed stays negative",
     {0, 0},
     {300, 50},
     {100, 40},
     {310, 20},
     -200,
     -30},
    {"tilted with negative slant is still tilted",
     {-7, 2},
     {0, 0},
     {6, 8},
     {0, 10},
     10,
     10},
};

class PaperSize : public testing::TestWithParam<PaperCase> {};

TEST_P(PaperSize, MeasuresThePage) {
  const PaperCase& c = GetParam();
  SCOPED_TRACE(c.name);
  SKEWMEND2 rec{};
  rec.slant = c.slant;
  rec.leftTop = c.leftTop;
  rec.rightTop = c.rightTop;
  rec.leftBottom = c.leftBottom;
  // Preset to a value no case expects, so an element left unwritten fails.
  int size[2] = {12345, 12345};
  fnGetPaperSize(&rec, size);
  EXPECT_EQ(size[0], c.width);
  EXPECT_EQ(size[1], c.height);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaperSize, testing::ValuesIn(kPaperCases));

// The result must stay 5 by 5 for sizes too short to hold later fields, and for a right bottom
// corner far from the page.
TEST(PaperSizeFields, IgnoresRightBottomAndVersion) {
  SKEWMEND2 rec{};
  rec.slant = {100, 3};
  rec.leftTop = {0, 0};
  rec.rightTop = {3, 4};
  rec.leftBottom = {-4, 3};
  for (int cb : {0, 105, 116, 136, -1}) {
    for (IMAGEPOINT rb : {IMAGEPOINT{0, 0}, IMAGEPOINT{-999, 123456}}) {
      rec.cbSize = cb;
      rec.rightBottom = rb;
      int size[2] = {0, 0};
      fnGetPaperSize(&rec, size);
      EXPECT_EQ(size[0], 5) << cb;
      EXPECT_EQ(size[1], 5) << cb;
    }
  }
}

}  // namespace
}  // namespace skewmend
