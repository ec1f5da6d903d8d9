/*
 * Passes a host scan to the page finder and turns its answers into what a front end acts on. Both
 * finder calls share one image conversion. A refused page search comes back as a failure kind with
 * a message, a refused orientation as no turn. A page that was found can then be judged for
 * whether it stays unrotated, and why.
 */
#include "find.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "page.h"

namespace skewmend::host {

skewmend_find_image FinderImage(const ScanImage& scan) {
  // Value-initialised because setBitIsWhite is not set below: it stays 0, so a set bit of a 1-bit
  // scan counts as black.
  skewmend_find_image image{};
  image.addr = scan.addr;
  image.rowbytes = scan.rowbytes;
  image.width = scan.width;
  image.height = scan.height;
  image.bpp = scan.bpp;
  image.xResolution = scan.xdpi;
  image.yResolution = scan.ydpi;
  return image;
}

bool FindPage(const ScanImage& scan, const FindRequest& request,
              skewmend_find_result* found, Failure* failure,
              std::string* error) {
  skewmend_find_settings settings;
  skewmend_find_default_settings(&settings);
  settings.alignment = request.right ? 1 : 0;
  settings.correct = request.bilinear ? 1 : 0;
  if (request.max_tilt > settings.maxTiltDegrees)
    settings.maxTiltDegrees = std::min(kMostTilt, request.max_tilt);
  const skewmend_find_image image = FinderImage(scan);
  const int rc = skewmend_find_page(&image, &settings, found);
  if (rc == SKEWMEND_FIND_OK) return true;
  if (rc == SKEWMEND_FIND_NO_MEMORY) {
    *failure = Failure::kMemory;
    *error = "out of memory while looking for the page";
  } else {
    *failure = Failure::kRefused;
    *error = "the page finder refused the image (skewmend_find_page returned " +
             std::to_string(rc) + ")";
  }
  return false;
}

int UprightTurn(const ScanImage& scan, skewmend_find_orientation_result* told) {
  const skewmend_find_image image = FinderImage(scan);
  skewmend_find_orientation_result answer{SKEWMEND_FIND_UNSURE, 0.0};
  if (skewmend_find_orientation(&image, &answer) != SKEWMEND_FIND_OK)
    answer = {SKEWMEND_FIND_UNSURE, 0.0};
  if (told != nullptr) *told = answer;
  // The finder tells how far the content is turned clockwise, so the turn back is the rest of the
  // circle: 90 gives 270. The remainder keeps 0 from becoming 360.
  return answer.degrees == SKEWMEND_FIND_UNSURE ? 0
                                                : (360 - answer.degrees) % 360;
}

bool Unsure(const skewmend_find_result& found) {
  skewmend_find_settings defaults;
  skewmend_find_default_settings(&defaults);
  // The bar comes from the finder's defaults; a confidence equal to it counts as sure.
  return found.confidence < defaults.minConfidence;
}

std::string UnrotatedBecause(const skewmend_find_result& found, double max_tilt,
                             const std::string& max_tilt_name) {
  char why[160] = "";
  // Doubt comes first, so a page both unsure and too tilted is reported as unsure.
  if (Unsure(found))
    std::snprintf(why, sizeof why,
                  "not sure where the page is (confidence %.2f)",
                  found.confidence);
  else if (max_tilt > 0 && std::fabs(found.tiltDegrees) > max_tilt)
    std::snprintf(why, sizeof why,
                  "the page is tilted %.2f degrees, more than %s %g",
                  found.tiltDegrees, max_tilt_name.c_str(), max_tilt);
  return why;
}

}  // namespace skewmend::host
