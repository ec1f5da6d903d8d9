// Background estimation: the average of the scan's bright pixels around the
// page, outside the page's margin rectangle.
#pragma once

#include <climits>

#include "skewmend.h"

namespace skewmend {

// The estimates' "no estimate" value, 0x80000000; a real one is never
// negative.
constexpr int kNoEstimate = INT_MIN;

// In source pixels; right and bottom are exclusive.
struct MarginRect {
  int left, top, right, bottom;
};

// The bounding box of the page's corners widened by 2 mm on every side at
// the record's resolutions, kept inside the scan.
void margin_rect(const SKEWMEND2* rec, MarginRect* margin);

// The average byte of the border pixels brighter than the threshold's byte
// 0, or kNoEstimate.  Logs "den is %d" unless the threshold refuses.
int estimate_8bit(const SKEWMEND2* rec, const MarginRect& margin);

// The three average bytes of the border pixels brighter than the threshold's
// bytes 0, 1 and 2 in every byte, packed as a fill colour, or kNoEstimate.
int estimate_24bit(const SKEWMEND2* rec, const MarginRect& margin);

}  // namespace skewmend
