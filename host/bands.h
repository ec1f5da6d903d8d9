// The library's exports run on several threads for one page: planned once
// and drawn in bands of destination rows (skewmend_bands.h), where that
// pays; the same bytes and result as the export, whatever the threads.
#pragma once

#include "skewmend.h"

namespace skewmend::host {

// What fnSkewmend2 (right) or fnSkewmend3 returns for `rec`, drawn on up to
// `threads` threads.
int DeskewOnThreads(SKEWMEND2* rec, bool right, int threads);

// What fnSkewmend returns for `rec`, drawn on up to `threads` threads.
int RotateOnThreads(SKEWMEND* rec, int threads);

}  // namespace skewmend::host
