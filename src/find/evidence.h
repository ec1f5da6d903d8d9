// The two kinds of evidence the finder reads, each a pure function of the
// scan and its reduced grey image, and the tunables they share.
#pragma once

#include <vector>

#include "find/grey.h"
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
};

enum Corner { kLeftTop = 0, kLeftBottom = 1, kRightTop = 2, kRightBottom = 3 };

// The paper's grey level: a high percentile of the middle of the scan.
int PaperLevel(const Grey& reduced);

// The page's border against a backing that differs from the paper by at
// least the settings' edge contrast on all four sides of the scan: coarse
// edge points on the reduced image, a consensus line per side, then each
// side measured again at full resolution to a fraction of a pixel and the
// four lines made one rectangle at their common tilt.
Measured FindEdges(const skewmend_find_image& image, const Grey& reduced,
                   int factor, const skewmend_find_settings& settings);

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
