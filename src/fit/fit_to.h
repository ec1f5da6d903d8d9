// The fit-to driver: turns the host's description of a scanned page into one
// rotation that puts the page upright in the destination (its arithmetic in
// fit/plan.h), behind the destination fill of the deskew exports.
#pragma once

#include "fit/plan.h"
#include "skewmend.h"

namespace skewmend {

// Traces the request, builds its rotation and runs it.  Returns what
// fnSkewmend returns, or -1 after telling the user for a refused alignment.
int fnSkewmendFitTo(const SKEWMEND2* rec, int alignment);

}  // namespace skewmend
