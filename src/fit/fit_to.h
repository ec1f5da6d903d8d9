// The fit-to driver: turns the host's description of a scanned page into one
// rotation that puts the page upright in the destination.
#pragma once

#include "skewmend.h"

namespace skewmend {

// Where the page goes across the destination rows.
enum Alignment : int { kAlignLeft = 0, kAlignRight = 1 };

// The newest-version copy of the caller's record the driver works on: only
// the bytes the caller's version declares are read, the rest stay 0, and
// for a record without widths they are derived from the row pitches.
SKEWMEND2 FitWorkingCopy(const SKEWMEND2& rec);

// Builds the rotation for a working copy: source rectangle, rotation centre,
// placement by `alignment` and angle.  False for an alignment other than
// left or right, with *out left unspecified.
bool BuildFitRotation(const SKEWMEND2& work, int alignment, SKEWMEND* out);

// Traces the request, builds its rotation and runs it.  Returns what
// fnSkewmend returns, or -1 after telling the user for a refused alignment.
int fnSkewmendFitTo(const SKEWMEND2* rec, int alignment);

}  // namespace skewmend
