// A scanned page put upright, as every front end of the library asks for
// it: the request from the caller's choices and their defaults, the checks
// of given corners, and the one sequence of a deskew of its own: which way
// is up, an exact turn, the page found, the destination, the library.
// The front end only translates its arguments, holds the pixels and says
// what happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "find.h"
#include "image.h"
#include "page.h"
#include "skewmend.h"

namespace skewmend::host {

enum class FillChoice {
  kAuto,   // the scan's own background, as the library averages it
  kNone,   // the library leaves the destination as it was
  kValue,  // the library fills with `fill_value`
};

struct DeskewRequest {
  // The page in the scan as given, or none: the page finder's, in the scan
  // turned upright first unless `find_turn` is false.
  std::optional<PageCorners> page;
  int turn = 0;           // with `page`: turn clockwise first, exactly
  bool find_turn = true;  // without `page`
  double max_tilt = 0;    // without `page`: leave a page tilted more alone
  bool trust_geometry = false;  // with `page`: hand it over unchecked
  bool right = false;           // fnSkewmend2: the page at the right end
  bool bilinear = false;
  FillChoice fill = FillChoice::kAuto;
  std::uint32_t fill_value = 0;  // for kValue, in the scan's pixel terms
  int threshold = kDefaultThreshold;
  std::optional<PageSize> size;  // the destination's; default the page's
  int threads = 1;  // the page may be drawn on this many (same bytes)

  // How the front end names its options in messages.
  GeometryWords words{"--corners takes", "--slant"};
  std::string max_tilt_name = "--max-tilt";
  std::string trust_hint =
      " (--trust-geometry hands them to the library as they are)";
};

// What the front end does with its own pixels.  Each returns false with a
// message on failure, and may throw what its own errors are.
struct DeskewHooks {
  // The scan turned clockwise by `degrees` (90, 180 or 270), its resolution
  // swapped when sideways, in memory kept until the deskew is done.
  std::function<bool(const ScanImage& scan, int degrees, ScanImage* turned,
                     std::string* error)>
      turn;
  // The page finder's page is not used, for the reason given (and the
  // whole scan is deskewed instead): the front end may stop here.  May be
  // left empty.
  std::function<bool(const std::string& why, std::string* error)> unrotated;
  // A destination of `width` x `height` pixels at the scan's depth, every
  // pixel `prefill` (1 bit: 0 white); the front end may give the scan
  // anew, a copy where the two would share memory.
  std::function<bool(int width, int height, std::uint32_t prefill,
                     ScanImage* scan, PageImage* destination,
                     std::string* error)>
      destination;
};

struct DeskewDone {
  int turn = 0;  // the exact clockwise turn made first
  std::optional<skewmend_find_orientation_result> told;  // when asked
  std::optional<skewmend_find_result> found;  // when the finder was asked
  std::string unrotated_because;              // why the found page was not used
  PageCorners page;                           // what was deskewed
  int scan_width = 0, scan_height = 0;        // the scan deskewed, once turned
  SKEWMEND2 record{};                         // as the library took it
};

// Runs the whole deskew.  False with `failure` and a message (about the
// page, without naming the file) when it cannot be done.
bool DeskewScan(const ScanImage& scan, const DeskewRequest& request,
                const DeskewHooks& hooks, DeskewDone* done, Failure* failure,
                std::string* error);

}  // namespace skewmend::host
