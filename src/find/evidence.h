// The two kinds of evidence the finder reads, each a pure function of the
// scan and its reduced grey image, and the tunables they share.
#pragma once

#include <vector>

#include "find/grey.h"
#include "find/line_fit.h"
#include "skewmend_find.h"

namespace skewmend::find {

// A page as measured: the tilt (radians, positive turned clockwise on the
// screen) and its four corners in continuous pixel coordinates (a pixel's
// centre at +0.5), in the order leftTop, leftBottom, rightTop, rightBottom.
struct Measured {
  bool found = false;
  double tilt = 0;
  double x[4] = {0, 0, 0, 0}, y[4] = {0, 0, 0, 0};
  double confidence = 0;
  double upright_below = 0;  // radians: a smaller tilt is reported upright
  int sides_seen = 0;        // bits 1 << Side of the edges measured
  int doubts = 0;            // kDoubt* bits
  int lines = 0;             // text lines counted (content)
  double dark_ink = 1;       // the share of the ink that is dark (content)
  int faintest = 0;  // grey levels from the paper of the faintest backing
                     // of a side seen (edges)
};

enum Corner { kLeftTop = 0, kLeftBottom = 1, kRightTop = 2, kRightBottom = 3 };

// The page's sides, in the order of the public SKEWMEND_FIND_SIDE_* bits.
enum Side { kSideLeft = 0, kSideTop = 1, kSideRight = 2, kSideBottom = 3 };

// Why a result is less sure, as the public SKEWMEND_FIND_DOUBT_* bits.
enum Doubt {
  kDoubtFewLines = SKEWMEND_FIND_DOUBT_FEW_LINES,
  kDoubtLinesNotParallel = SKEWMEND_FIND_DOUBT_LINES_NOT_PARALLEL,
  kDoubtFaintLines = SKEWMEND_FIND_DOUBT_FAINT_LINES,
  kDoubtEdgesNotStraight = SKEWMEND_FIND_DOUBT_EDGES_NOT_STRAIGHT,
  kDoubtEdgesNotParallel = SKEWMEND_FIND_DOUBT_EDGES_NOT_PARALLEL,
  kDoubtSidesDisagree = SKEWMEND_FIND_DOUBT_SIDES_DISAGREE,
  kDoubtFewSides = SKEWMEND_FIND_DOUBT_FEW_SIDES,
  kDoubtEdgesAndText = SKEWMEND_FIND_DOUBT_EDGES_AND_TEXT,
};

// The paper's grey level: a high percentile of the middle of the scan.
int PaperLevel(const Grey& reduced);

// A walk in from one border of the scan across its backing, on the
// reduced image: the backing's level one pixel in (-1 where the border
// holds no backing unlike the paper), and on each scanline that begins on
// it the first step to the paper: its depth in reduced pixels (-1 for
// none), and as a point in full-resolution continuous coordinates (t
// along the border, s across it).
struct BorderWalk {
  int backing = -1;
  std::vector<int> reached;
  std::vector<EdgePoint> points;
};

// The walks from the left, right, top and bottom borders, and the paper's
// level they walk to (the commonest bright level of the middle).
struct Walks {
  int paper = 255;
  BorderWalk border[4];
};
Walks WalkBorders(const Grey& reduced, int factor, int min_contrast);

// The page's border against a backing that differs from the paper by at
// least the settings' edge contrast, lighter or darker, on two or more of
// its sides: coarse edge points on the reduced image walked in from each
// border of the scan, consensus lines through them, the lines agreeing on
// a tilt (modulo a quarter turn) taken as the page's sides, each measured
// again at full resolution to a fraction of a pixel, and made one
// rectangle at their common tilt; a side not seen lies at the scan's
// border, as far out as the scan shows the page.
Measured FindEdges(const skewmend_find_image& image, const Grey& reduced,
                   const Walks& walks, int factor,
                   const skewmend_find_settings& settings);

// Backing the page's rectangle holds along each border of the scan (left,
// top, right, bottom), in full-resolution pixels (see
// skewmend_find_result.borderBacking): the backing's straight inner
// boundary where the border's walk crossed into the rectangle.
void BorderBacking(const skewmend_find_image& image, const Grey& reduced,
                   int factor, const Measured& page, const Walks& walks,
                   skewmend_find_strip strips[4]);

// The tilt of the page's text lines and rules: the sharpness of the ink's
// sheared row profile, swept over the tilt range on the working image
// halved, maximised there, then on the finer image's sampled columns (the
// working image when there is no finer one).  The corners are the scan's
// own size turned by the tilt about its centre, grown to hold every ink
// pixel.  `plain` forces the plain row loops (see grey.h); the working
// images and sample lists come from `arena`.
Measured FindContent(const skewmend_find_image& image,
                     const Reduction& reduction, int factor,
                     const skewmend_find_settings& settings, bool plain,
                     Arena* arena);

// What FindContent uses of the arena after a reduction of this size.
std::size_t ContentBytes(const ReductionSize& size);

}  // namespace skewmend::find
