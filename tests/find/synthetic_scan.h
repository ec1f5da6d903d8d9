// Seeded scans of text pages for measuring the page finder: a page of
// glyph-like words in lines and paragraphs, a heading, a rule and a framed
// figure (or a book page: larger type round a picture), tilted by a known
// angle with the library's own bilinear kernel onto a dark, grey or white
// scanner backing (or filling the scan), then blurred, shaded unevenly and
// given noise as a scanner would, at 24, 8 or 1 bit (where a grey backing
// comes out black, or every grey is dithered).  Drawn at 300 dpi or at any
// other resolution (drawn finer and averaged down, as a sensor does), with
// the mishaps of real scans on request: a lid's shadow down one side, the
// page running off one side, a photo's perspective.  What the page's tilt
// and corners really are comes with it.
#pragma once

#include <cstdint>
#include <vector>

#include "skewmend.h"
#include "skewmend_find.h"

namespace skewmend::test {

enum class Backing { kDark, kGrey, kWhite, kFills };

// A side of the scan: its left, top, right or bottom border.
enum class ScanSide {
  kNone = -1,
  kLeft = 0,
  kTop = 1,
  kRight = 2,
  kBottom = 3
};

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

  // The sizes above (and the type, margins and bed) are at 300 dpi; the
  // scan is drawn at this resolution, every size scaled to it.
  int dpi = 300;
  int paper = -1;          // the paper's grey level (-1: nearly white, warm)
  int backing_level = -1;  // the backing's grey level (-1: the kind's own)
  int max_lines = 0;       // lines of text at most (0: as many as fit)
  double type_scale = 1;   // the type's size beside 11 points
  // A book page: type a little larger and more widely spaced, a picture of
  // many greys between paragraphs instead of the heading and chart.
  bool book = false;
  // A lid's shadow: a dark strip down this side of the scan, `shadow_width`
  // pixels (at 300 dpi) deep at the side's start, `shadow_slope` more per
  // pixel along it.
  // It runs along `shadow_share` of the side from its start.
  ScanSide shadow = ScanSide::kNone;
  double shadow_width = 0, shadow_slope = 0, shadow_share = 1;
  // The page running off this side of the scan: `cut_share` of the page's
  // extent across that side is not in the scan.
  ScanSide cut = ScanSide::kNone;
  double cut_share = 0.15;
  // A photo's perspective, square on at the scan's centre: lines converge,
  // a line's tilt changing by up to this many radians from the centre to
  // the scan's border.
  double perspective = 0;
  bool dither = false;  // 1 bit: error diffusion rather than a threshold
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
  int dpi = 300;  // its true resolution
  // The lid's shadow as drawn: how deep it reaches in from its side at the
  // side's start and where it ends (top then bottom, left then right), and
  // how far along the side it runs, in pixels.
  ScanSide shadow = ScanSide::kNone;
  double shadow_depth[2] = {0, 0};
  double shadow_length = 0;
  ScanSide cut = ScanSide::kNone;
  // The paper's colour as drawn, red, green, blue (a grey scan's three
  // alike), before the light's fall-off and the noise.
  double paper[3] = {0, 0, 0};

  // The scan as the finder sees it, its file saying its true resolution.
  skewmend_find_image View() const;
  // The same saying `tagged_dpi` (0: saying nothing).
  skewmend_find_image View(int tagged_dpi) const;
};

SyntheticScan MakeScan(const ScanPlan& plan);

}  // namespace skewmend::test
