// Pages as a scanner would give them, for the orientation tests and
// benchmarks: real glyphs through Cairo (Latin faces, Cyrillic, Greek,
// Hebrew, Japanese), a headline script drawn from simple strokes, and pages
// without letters (blocks standing for words, tables, forms, pictures,
// noise, rows of symmetric marks); turned and tilted by known angles, with
// blur, noise and shading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "skewmend.h"

namespace skewmend::test {

// An 8-bit grey page, rows packed, 255 white.
struct GreyPage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;

  IMAGEDESC Desc();  // the whole page as the library takes it
};

enum class Script {
  kLatin,     // English-like words
  kCyrillic,  // Russian words
  kGreek,
  kHebrew,    // set right to left, lines flush right
  kJapanese,  // kana and kanji, no spaces, lines filled to the margin
  kHeadline,  // letters hanging from a bar along the top of each word, like
              // Devanagari: drawn from strokes, no font needed
};

struct TextStyle {
  const char* font = "DejaVu Sans";  // a fontconfig family name
  Script script = Script::kLatin;
  double points = 10.0;
  int columns = 1;
  int max_lines = 1000;  // per column; a few make a page without enough text
  double line_spacing = 1.3;  // baseline to baseline, in font sizes
  int dpi = 300;
  double width_inches = 8.27, height_inches = 11.69;  // A4
};

// Paragraphs of words, ragged at the end of the lines, with one-inch
// margins.
GreyPage RenderTextPage(const TextStyle& style, std::uint32_t seed);
// Whether fontconfig has the family itself rather than a stand-in.
bool FontPresent(const char* family);

// Pages without letters.
enum class Figure {
  kBlocks,   // lines of solid bars standing for words, headings, a frame
  kTable,    // ruled cells holding bars
  kForm,     // labels as bars, fields as rules, tick boxes, a frame
  kPicture,  // filled discs and rectangles of random greys
  kNoise,    // specks and smudges
  kMarks,    // rows of marks as tall above as below: dots, rings, crosses,
             // plus signs, bars centred on the row
};
GreyPage RenderFigurePage(Figure figure, int width, int height,
                          std::uint32_t seed);
const char* FigureName(Figure figure);
// Filled discs of random greys: a picture without text.
GreyPage RenderPicture(int width, int height, std::uint32_t seed);

// The page turned clockwise by 90, 180 or 270 degrees, pixels moved exactly.
GreyPage TurnClockwise(const GreyPage& page, int degrees);
// The page tilted clockwise on the screen by `degrees` about its centre with
// the library's bilinear kernel, onto white.
GreyPage Tilt(const GreyPage& page, double degrees);
// A 3 x 3 blur, noise of about 6 grey levels and shading 15 % darker at the
// left edge.
void AddScannerLook(GreyPage* page, std::uint32_t seed);
// Packed 1-bit rows, dark pixels as 1, the most significant bit leftmost.
std::vector<unsigned char> PackBits(const GreyPage& page, int* rowbytes);

// The seeded sets the orientation is measured on: each recipe says how to
// draw one scan and what the detector must make of it.
struct PageRecipe {
  std::string set;   // "latin", "typewriter", "blocks", ...
  std::string name;  // face or figure, size, columns, turn, depth
  bool text = true;  // false: a page without letters
  TextStyle style;   // for text pages
  Figure figure = Figure::kBlocks;
  int turn = 0;       // clockwise, as scanned
  double tilt = 0.0;  // degrees, clockwise
  int bpp = 8;        // 8, 1 or 24
  int dpi_tag = 300;  // the resolution the detector is told, 0 unknown
  std::uint32_t seed = 1;
  // The answers the detector may give: the turn, or unsure.  Pages without
  // letters, and scripts whose letters do not carry Latin's cue, must be
  // unsure; other text pages may be unsure but never wrong.
  bool must_be_unsure = false;
};

// A scan drawn from a recipe, at its depth.
struct RecipeScan {
  GreyPage grey;  // the 8-bit scan
  // Its 1-bit or 24-bit form, when the recipe asks for one.
  std::vector<unsigned char> bits;
  int bit_rowbytes = 0;
  IMAGEDESC Desc();
};
RecipeScan DrawRecipe(const PageRecipe& recipe);

// The sets' names, in the order they are reported.
std::vector<std::string> OrientationSetNames();
// Every recipe of one set ("" for all), leaving out faces fontconfig lacks.
std::vector<PageRecipe> OrientationRecipes(const std::string& set);

}  // namespace skewmend::test
