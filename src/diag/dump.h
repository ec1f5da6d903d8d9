// The source image dump: with the "image" counter set, every deskew request
// saves its source image as a numbered bitmap in the temporary folder.
#pragma once

#include "frame/record.h"
#include "skewmend.h"

namespace skewmend {

// Never fails visibly; changes neither the record nor the images.
void DumpSourceImage(const SKEWMEND2* rec);
void DumpSourceImage(const CallerRecord& rec);

}  // namespace skewmend
