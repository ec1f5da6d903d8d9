// What a page job found out about a page, beside the pixels it made: for the
// batch report, which shows it to people checking a batch by eye.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "skewmend.h"
#include "skewmend_find.h"

namespace skewmend::tool {

enum class Outcome {
  kDeskewed,  // turned upright
  kUpright,   // left alone: the page already stands upright
  kUnsure,    // left alone: the evidence was too weak to turn it
  kFailed,    // nothing written for it
};

struct PageFindings {
  Outcome outcome = Outcome::kDeskewed;
  std::optional<double> tilt_degrees;  // positive turned clockwise
  std::string evidence;                // what the tilt was told from
  std::optional<double> confidence;    // 0 a guess .. 1 certain
  std::vector<std::string> doubts;     // worth a look even when done
  // The deskew request handed to the library, for the page's overlay; its
  // image addresses are not kept.
  std::optional<SKEWMEND2> request;
  bool right_aligned = false;
  std::string fill;  // the destination fill, in words
  // The corners came from the page finder, which may put them past the
  // scan's edges on purpose (to keep every ink pixel of a page found from
  // its text).
  bool corners_found = false;
  // The exact clockwise turn (0, 90, 180 or 270) made before the tilt was
  // removed, or for a command that only looks, the one deskew --auto would
  // make; the request and the finder's result are those of the turned scan.
  int turn = 0;
  // Which way is up, where the orientation finder was asked.
  std::optional<skewmend_find_orientation_result> orientation;
  // What the page finder found, for its overlay (commands that only look).
  std::optional<skewmend_find_result> found;
};

}  // namespace skewmend::tool
