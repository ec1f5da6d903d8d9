// What the fit-to driver makes of a page description, worked out once and
// purely (no log, no diagnostics, no pixels touched): the page's size, its
// tilt from the slant, and the one rotation that puts it upright in the
// destination.  The exports, the page finder's choice of corners, and the
// tool's pictures and checks of a request all take it from here.
#pragma once

#include "frame/record.h"
#include "skewmend.h"

namespace skewmend {

// Where the page goes across the destination rows.
enum Alignment : int { kAlignLeft = 0, kAlignRight = 1 };

// Both components non-zero: the page is tilted, else upright.
inline bool IsTilted(const IMAGEPOINT& slant) {
  return slant.x != 0 && slant.y != 0;
}

// The angle that turns a tilted page back upright, in radians: its tilt,
// positive for a page turned clockwise on the screen; 0 for an upright one.
double SlantRadians(const IMAGEPOINT& slant);

// The page's width and height in pixels as fnGetPaperSize gives them: for a
// tilted page the truncated lengths of its top and left edges, for an
// upright one the differences of its corners.
void MeasurePaperSize(const SKEWMEND2& rec, int size[2]);

// Builds the rotation for a working copy (FitWorkingCopy): source
// rectangle, rotation centre, placement by `alignment` and angle.  False
// for an alignment other than left or right, with *out left unspecified.
bool BuildFitRotation(const SKEWMEND2& work, int alignment, SKEWMEND* out);

}  // namespace skewmend
