// The library's version as its own headers were when it was built: the
// macros a program compiled against newer or older headers no longer sees.
#include "skewmend_runtime_version.h"

extern "C" {

int skewmend_version(void) { return SKEWMEND_VERSION_NUMBER; }

const char* skewmend_version_string(void) { return SKEWMEND_VERSION_STRING; }

}  // extern "C"
