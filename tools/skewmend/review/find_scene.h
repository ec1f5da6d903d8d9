// What the page finder found, as deskew's options and as a picture's scene.
#pragma once

#include <string>

#include "io/raster.h"
#include "review/overlay.h"
#include "skewmend_find.h"

namespace skewmend::tool {

// The options deskew takes for the page found, one line ending in a
// newline; --turn first when `turn` is not 0, the corners then those of the
// turned scan.
std::string DeskewOptionsLine(const skewmend_find_result& found, int turn);

// The finder's picture of `scan`, the image it searched: the corners it
// measured and its evidence, headed by the options for deskew (--turn
// first when `turn` is not 0) and, when it is unsure, that deskew --auto
// leaves the page alone.
FindScene FoundScene(const Raster& scan, const skewmend_find_result& found,
                     int turn);

}  // namespace skewmend::tool
