// Seeded scans of text pages at 300 dpi for measuring the page finder: a
// page of glyph-like words in lines and paragraphs, a heading, a rule and a
// framed figure, tilted by a known angle with the library's own bilinear
// kernel onto a dark, grey or white scanner backing (or filling the scan),
// then blurred, shaded unevenly and given noise as a scanner would, at 24,
// 8 or 1 bit (where a grey backing comes out black).  What the page's tilt
// and corners really are comes with it.
#pragma once

#include <cstdint>
#include <vector>

#include "skewmend.h"
#include "skewmend_find.h"

namespace skewmend::test {

enum class Backing { kDark, kGrey, kWhite, kFills };

struct ScanPlan {
  std::uint32_t seed = 1;
  int bpp = 8;
  double tilt_degrees = 0;  // positive: turned clockwise on the screen
  Backing backing = Backing::kDark;
  bool blur = true;
  double noise = 4;      // standard deviation in grey levels
  double shading = 0.1;  // darkest corner loses this share of its light
  int page_width = 2480, page_height = 3508;  // A4 at 300 dpi
  bool blank = false;                         // paper only, no text
  bool picture = false;  // round shapes of many greys instead of text
  // A torn-off top-left corner, a finger over the right edge, a staple by
  // the top edge and a dark margin along part of the left edge.
  bool damaged = false;
};

struct SyntheticScan {
  int width = 0, height = 0, bpp = 0, rowbytes = 0;
  std::vector<unsigned char> pixels;
  // The page before it was tilted, at the scan's depth.
  int page_width = 0, page_height = 0, page_rowbytes = 0;
  std::vector<unsigned char> page;
  // The tilt as the kernel's Q15 sine and cosine made it (degrees,
  // clockwise positive) and where the page's corners landed: x, y of
  // leftTop, leftBottom, rightTop, rightBottom, a pixel's centre at +0.5.
  double tilt_degrees = 0;
  double corners[8] = {};

  skewmend_find_image View() const;
};

SyntheticScan MakeScan(const ScanPlan& plan);

}  // namespace skewmend::test
