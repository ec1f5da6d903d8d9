// fnGetPaperSize: the page's size in pixels from its corners.
#include "fit/plan.h"
#include "skewmend.h"

extern "C" SKEWMEND_API void SKEWMEND_CALL fnGetPaperSize(SKEWMEND2* rec,
                                                          int* size) {
  if (rec == nullptr || size == nullptr) return;
  skewmend::MeasurePaperSize(*rec, size);
}
