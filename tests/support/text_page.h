// Pages of rendered Latin text, as a scanner would give them, for the page
// finder's tests and benchmarks: real glyphs from the DejaVu fonts through
// Cairo, turned and tilted by known angles, with blur, noise and shading.
#pragma once

#include <cstdint>
#include <vector>

#include "skewmend.h"

namespace skewmend::test {

// An 8-bit grey page, rows packed, 255 white.
struct GreyPage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;

  IMAGEDESC Desc();  // the whole page as the library takes it
};

struct TextStyle {
  const char* font = "DejaVu Sans";  // a fontconfig family name
  double points = 10.0;
  int columns = 1;
  int max_lines = 1000;  // per column; a few make a page without enough text
  double line_spacing = 1.3;  // baseline to baseline, in font sizes
  int dpi = 300;
  double width_inches = 8.27, height_inches = 11.69;  // A4
};

// Paragraphs of English-like words, ragged right, with one-inch margins.
GreyPage RenderTextPage(const TextStyle& style, std::uint32_t seed);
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

}  // namespace skewmend::test
