// Which way is up: how far a page's content is turned clockwise from
// upright, 0, 90, 180 or 270 degrees, from the evidence its text gives
// without reading it.
//
// The page is reduced to an ink mask at about 150 dpi, once by rows and once
// by columns.  Text lines run the way whose strips show the most empty gaps
// between lines once sheared to their tilt; that settles 0/180 against
// 90/270.  Along the lines, each piece of a line a strip crosses has an
// x-height band, from the profile's sharpest rise to its sharpest fall, and
// Latin script puts more ink above that band (ascenders, capitals, the dots
// of i and j) than below it (descenders, commas): the sign of the mean log
// ratio over all pieces, tested against its own spread, settles up from
// down.  A page with too few lines, or evidence too weak to stand that test,
// is unsure rather than guessed.
#pragma once

#include "skewmend.h"

namespace skewmend::find {

// What the detector may conclude: unsure is never a guess.
constexpr int kOrientationUnsure = -1;

// The tunables, with the values the detector was measured with.
struct OrientationTuning {
  // Resolution of the ink mask.  Lower is faster but thins the ascender and
  // descender zones of small type below what can be told.
  int work_dpi = 150;
  // Resolution assumed when the caller knows none.
  int default_dpi = 300;
  // A pixel is ink when darker than this fraction of the paper's level.
  double ink_fraction = 0.6;
  // Tilts searched each way, in degrees.
  double max_tilt_degrees = 15.0;
  // Width of the strips a page is cut into along its lines, in inches:
  // short enough that columns and a small tilt error do not smear the lines
  // and that many line pieces weigh up and down, long enough to hold a few
  // words each.
  double strip_inches = 0.6;
  // A row of a strip's profile is a gap between lines when it holds less
  // than this fraction of the strip's mean ink per row.
  double gap_fraction = 0.1;
  // The share of gap rows along the lines must exceed the share across them
  // by this factor to tell the way the lines run.
  double min_direction_ratio = 1.4;
  // Or the up-down score along one way must exceed the other way's (each
  // plus one) by this factor times the same ratio.
  double shape_weight = 3.0;
  // Fewer text lines than this and the page is unsure.
  double min_lines = 5.0;
  // The mean log ratio of ink above to ink below the bands must stand this
  // many standard errors away from zero to tell up from down.
  double min_up_down_score = 3.0;
};

struct Orientation {
  // How far the content is turned clockwise from upright: 0, 90, 180, 270,
  // or kOrientationUnsure.
  int degrees = kOrientationUnsure;
  // 0..1, 0.5 at the weakest evidence still decided; also reported, lower,
  // for an unsure page.
  double confidence = 0.0;
  // Tilt of the text lines as the direction search measured it, degrees,
  // positive clockwise on the screen (a tenth of a degree or so: the page
  // finder measures it finely).
  double tilt_degrees = 0.0;
  // The evidence: text lines found, the shares of gap rows along rows and
  // along columns, and the up-down score (standard errors, positive when
  // the tops face the decided way).
  double lines = 0.0;
  double row_gap_share = 0.0;
  double column_gap_share = 0.0;
  double up_down_score = 0.0;
};

// The orientation of the page in `image.srect` (24, 8 or 1 bits per pixel,
// the layout the library rotates; a 1-bit page's ink is its less common bit
// value).  Resolutions of 0 or less mean unknown.  False for a refused
// input: null address, another depth, a rectangle outside the buffer; a page
// under an inch either way at the working resolution is accepted and unsure.
bool DetectOrientation(const IMAGEDESC& image, int bpp, int x_dpi, int y_dpi,
                       const OrientationTuning& tuning, Orientation* result);

}  // namespace skewmend::find
