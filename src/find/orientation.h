// Which way is up: how far a page's content is turned clockwise from
// upright, 0, 90, 180 or 270 degrees, from the evidence its text gives
// without reading it.
//
// The page is reduced to an ink mask at about 150 dpi, once by rows and once
// by columns.  Text lines run the way whose strips show clearly more empty
// gaps between lines once sheared to their tilt; that settles 0/180 against
// 90/270.  Along the lines, each piece of a line a strip crosses has an
// x-height band, from the profile's sharpest rise to its sharpest fall, and
// Latin script puts more ink and more strokes above that band (ascenders,
// capitals, the dots of i and j) than below it (descenders, commas).  The
// detector first checks that the pieces are lines of such letters, and only
// then lets the sign of their mean lean, tested against its own spread,
// settle up from down.  Anything else (too few lines, bars or boxes without
// letters, a script whose letters do not lean, evidence too weak) is unsure
// rather than guessed.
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
  // by this factor to tell the way the lines run by their gaps alone.
  double min_direction_ratio = 1.4;
  // A scan larger than this many inches either way at the file's resolution
  // says a wrong resolution.
  double max_page_inches = 17.0;
  // The signs that a page's lines are lines of letters with Latin's cue,
  // each to be met before up is told from down:
  // fewer text lines than this and the page is unsure;
  double min_lines = 5.0;
  // this share of the line pieces shaped like letters (a band of the
  // x-height's size, inked in every row, and no taller than three of it);
  double min_letter_share = 0.45;
  // rows above or below the band, per band row (ascenders and capitals,
  // or descenders, reach out of it; bars, boxes, Hebrew and CJK do not);
  double min_zone_rows = 0.21;
  // ink above or below the band, per band ink;
  double min_zone_ink = 0.045;
  // and a mean lean (log ratio of ink and of strokes above to those below)
  // of this much either way (symmetric marks and scripts whose letters
  // reach out as much below as above lean by less).
  double min_lean = 0.25;
  // The mean lean must stand this many standard errors away from zero to
  // tell up from down.
  double min_up_down_score = 3.0;
};

struct Orientation {
  // How far the content is turned clockwise from upright: 0, 90, 180, 270,
  // or kOrientationUnsure.
  int degrees = kOrientationUnsure;
  // The chance that the turn the evidence points to is right, 0..1, as
  // measured at its strength; reported for an unsure page too.
  double confidence = 0.0;
  // The turn the evidence points to, decided or not.
  int leaning_to = 0;
  // The strength of the evidence: the up-down score where every sign of
  // letters is there, under min_up_down_score where one is missing.
  double strength = 0.0;
  // Tilt of the text lines as the direction search measured it, degrees,
  // positive clockwise on the screen (a tenth of a degree or so: the page
  // finder measures it finely).
  double tilt_degrees = 0.0;
  // The evidence: text lines found, the shares of gap rows along rows and
  // along columns, the signs of letters along the lines (their share of the
  // line pieces, rows and ink beyond the band, mean lean) and the weakest
  // of them over its threshold, and the up-down score (standard errors).
  double lines = 0.0;
  double row_gap_share = 0.0;
  double column_gap_share = 0.0;
  double letter_share = 0.0;
  double zone_rows = 0.0;
  double zone_ink = 0.0;
  double lean = 0.0;
  double letter_evidence = 0.0;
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
