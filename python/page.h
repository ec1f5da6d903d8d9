// A page in a scan as the library's deskew takes it: its four corners and
// the slant of an edge, and how the finder came to it when it found it.
#pragma once

#include <optional>
#include <string>

#include "skewmend.h"

namespace skewmend::python {

struct Finding {
  double tilt_degrees;  // positive: the page is turned clockwise
  std::string source;   // the evidence: "edges" or "content"
  double confidence;    // 0 (a guess) to 1
  // How far the content is turned clockwise: 0, 90, 180 or 270; -1 unsure.
  int orientation;
  double orientation_confidence;
};

struct Page {
  IMAGEPOINT left_top, left_bottom, right_top, right_bottom;
  IMAGEPOINT slant;
  std::optional<Finding> finding;  // none for a page given by its corners
};

}  // namespace skewmend::python
