#include "diag/dump.h"

namespace skewmend {

// The bitmap dump is not built yet: a request saves nothing.
void DumpSourceImage(const SKEWMEND2*) {}

}  // namespace skewmend
