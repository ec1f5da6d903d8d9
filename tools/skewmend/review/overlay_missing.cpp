// A build without Cairo (the Windows cross-build) draws no overlays.
#include "review/overlay.h"

namespace skewmend::tool {

// BatchReport::DrawOverlay asks this first and on false skips the drawing without recording an
// error, so the report shows a dash for the overlay.
bool OverlaysBuiltIn() { return false; }

// The four stubs fail after setting *error, which must not be null; the picture and the layout
// stay as they were passed.
bool DrawReplayOverlay(const ReplayScene&, Raster*, OverlayLayout*,
                       std::string* error) {
  *error = "this skewmend was built without Cairo and draws no overlays";
  return false;
}

bool DrawFindOverlay(const FindScene&, Raster*, OverlayLayout*,
                     std::string* error) {
  *error = "this skewmend was built without Cairo and draws no overlays";
  return false;
}

bool DrawReplayOverlay(const ReplayScene&, VectorOverlay*, std::string* error) {
  *error = "this skewmend was built without Cairo and draws no overlays";
  return false;
}

bool DrawFindOverlay(const FindScene&, VectorOverlay*, std::string* error) {
  *error = "this skewmend was built without Cairo and draws no overlays";
  return false;
}

}  // namespace skewmend::tool
