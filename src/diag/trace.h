// The record trace: with the log on, every field of a page description the
// host sends is logged, one line each, before anything is derived from it.
#pragma once

#include "frame/record.h"
#include "skewmend.h"

namespace skewmend {

// Logs the caller's record field by field.  With the log off it returns at
// once without reading the record.  Reads nothing beyond the size the record
// declares: a record without widths shows the widths derived from its row
// pitches, one shorter than the oldest version 0 for the fields it lacks.
void TraceRecord(const SKEWMEND2* rec);
// The same for a record read already: the fields it declares, the widths
// the driver takes.
void TraceRecord(const CallerRecord& rec);

}  // namespace skewmend
