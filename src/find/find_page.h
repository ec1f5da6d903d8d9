// The finder's entry point behind skewmend_find_page, for the tests that
// hold its fast row loops to the plain ones.
#pragma once

#include "skewmend_find.h"

namespace skewmend::find {

// skewmend_find_page, with `plain` forcing the plain row loops (grey.h);
// the export passes false.
int FindPage(const skewmend_find_image* image,
             const skewmend_find_settings* settings, bool plain,
             skewmend_find_result* result);

}  // namespace skewmend::find
