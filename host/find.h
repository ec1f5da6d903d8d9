// The page finder as every front end asks it: the corners chosen for the
// deskew they will be given to, the turn that puts the text upright, and
// when deskew's own search leaves a page unrotated.
#pragma once

#include <string>

#include "image.h"
#include "skewmend_find.h"

namespace skewmend::host {

struct FindRequest {
  bool right = false;     // the page at the right end of the deskew's rows
  bool bilinear = false;  // the deskew samples bilinearly
  double max_tilt = 0;    // search up to this tilt when beyond the default
};

skewmend_find_image FinderImage(const ScanImage& scan);

// False, with `failure` and a message, when the finder refuses the image.
bool FindPage(const ScanImage& scan, const FindRequest& request,
              skewmend_find_result* found, Failure* failure,
              std::string* error);

// The clockwise turn that puts the scan's content upright: 0 when it is
// upright or the finder is unsure which way is up, else 90, 180 or 270.
// `told` (may be null) receives what the finder said, unsure when it
// refused the image.
int UprightTurn(const ScanImage& scan, skewmend_find_orientation_result* told);

// Below the finder's own bar for deskewing a page.
bool Unsure(const skewmend_find_result& found);

// Why deskew's own search leaves the found page unrotated: the finder is
// unsure, or found it tilted more than `max_tilt` (0: any tilt will do),
// which the front end calls `max_tilt_name`.  Empty when the page is used.
std::string UnrotatedBecause(const skewmend_find_result& found, double max_tilt,
                             const std::string& max_tilt_name);

}  // namespace skewmend::host
