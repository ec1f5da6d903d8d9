/*
 * Runs one deskew from request to drawn page. DeskewScan settles an exact turn, has ChoosePage
 * supply the corners, measures them, obtains a destination through a hook, then packs everything
 * with DeskewRecord for DeskewOnThreads. Each step works on the scan the step before left, since
 * the hooks may replace it, so the order matters. Results gather in `done` along the way, and part
 * of them is already filled in when a later step fails.
 */
#include "deskew.h"

#include <algorithm>

#include "bands.h"

namespace skewmend::host {

namespace {

// The page's size, false for an empty page.
bool MeasurePage(const PageCorners& page, PageSize* paper, Failure* failure,
                 std::string* error) {
  *paper = PaperSize(page);
  // Both sides must be positive: 0x400 is refused. `paper` is written either way, and the message
  // reads it.
  if (paper->width > 0 && paper->height > 0) return true;
  *failure = Failure::kRequest;
  *error = "the corners give an empty page (" + std::to_string(paper->width) +
           "x" + std::to_string(paper->height) + ")";
  return false;
}

// Where the deskew's page comes from: given (and checked), or found.
bool ChoosePage(const ScanImage& scan, const DeskewRequest& request,
                const DeskewHooks& hooks, DeskewDone* done, Failure* failure,
                std::string* error) {
  if (request.page) {
    PageSize paper;
    if (!MeasurePage(*request.page, &paper, failure, error)) return false;
    // Trusting the geometry skips only the comparison with the scan; an empty page has been
    // refused above regardless.
    if (!request.trust_geometry) {
      const std::string disagreement = CheckPageGeometry(
          *request.page, scan.width, scan.height, request.words);
      if (!disagreement.empty()) {
        *failure = Failure::kRequest;
        *error = disagreement + request.trust_hint;
        return false;
      }
    }
    done->page = *request.page;
    return true;
  }
  // The finder's corners need no check: a page found from its content may
  // reach past the scan's edges, to hold every ink pixel once upright.
  FindRequest find;
  find.right = request.right;
  find.bilinear = request.bilinear;
  find.max_tilt = request.max_tilt;
  skewmend_find_result found;
  if (!FindPage(scan, find, &found, failure, error)) return false;
  // Kept even when the page is then rejected, so the caller can still report what was found.
  done->found = found;
  done->unrotated_because =
      UnrotatedBecause(found, request.max_tilt, request.max_tilt_name);
  if (done->unrotated_because.empty()) {
    done->page = CornersOf(found);
    return true;
  }
  done->page = WholeScan(scan.width, scan.height);
  *failure = Failure::kFrontEnd;
  // With no hook the whole scan is deskewed. A hook returning false ends the deskew, and the
  // failure set just above then counts as the front end's.
  return !hooks.unrotated || hooks.unrotated(done->unrotated_because, error);
}

SKEWMEND2 DeskewRecord(const DeskewRequest& request, const PageCorners& page,
                       PageSize paper, const ScanImage& scan,
                       const PageImage& destination) {
  SKEWMEND2 rec{};
  PutCorners(page, &rec);
  rec.cbSize = SKEWMEND2_V136_SIZE;
  // The library reads the source and never writes it.
  rec.srcimg.addr = const_cast<unsigned char*>(scan.addr);
  rec.srcimg.rowbytes = scan.rowbytes;
  rec.srcimg.im_h = scan.height;
  rec.srcimg.srect = {0, 0, scan.width, scan.height};
  rec.dstimg.addr = destination.addr;
  rec.dstimg.rowbytes = destination.rowbytes;
  rec.dstimg.im_h = destination.height;
  // The destination rectangle is the page, at the left or right end.
  rec.dstimg.srect = {0, 0, std::min(paper.width, destination.width),
                      std::min(paper.height, destination.height)};
  rec.bpp = scan.bpp;
  rec.correct = request.bilinear ? 1 : 0;
  rec.srcWidth = scan.width;
  rec.dstWidth = destination.width;
  rec.fillMode = request.fill == FillChoice::kNone    ? 0
                 : request.fill == FillChoice::kValue ? 2
                                                      : 1;
  if (request.fill == FillChoice::kValue)
    rec.fillColor = static_cast<int>(request.fill_value);
  const auto t = static_cast<unsigned>(request.threshold);
  // The one threshold is repeated in three bytes: 200 (0xC8) becomes 0xC8C8C8. A value above 255
  // would spill into the next byte.
  rec.bgThreshold = static_cast<int>(t | t << 8 | t << 16);
  rec.xResolution = scan.xdpi;
  rec.yResolution = scan.ydpi;
  return rec;
}

}  // namespace

bool DeskewScan(const ScanImage& scanned, const DeskewRequest& request,
                const DeskewHooks& hooks, DeskewDone* done, Failure* failure,
                std::string* error) {
  *failure = Failure::kFrontEnd;
  // A quarter or half turn first, exactly; then the tilt, as scanned pages
  // are deskewed.
  done->turn = request.turn;
  // Given corners rule out the search for the upright turn; they are then read in the scan as
  // turned by `request.turn`.
  if (!request.page && request.find_turn) {
    done->told.emplace();
    done->turn = UprightTurn(scanned, &*done->told);
  }
  ScanImage scan = scanned;
  if (done->turn != 0 && !hooks.turn(scanned, done->turn, &scan, error))
    return false;
  if (!ChoosePage(scan, request, hooks, done, failure, error)) return false;

  PageSize paper;
  if (!MeasurePage(done->page, &paper, failure, error)) return false;
  // The destination may differ from the page, and DeskewRecord takes the smaller of each side: a
  // 300x400 page in a 200x500 destination gets a 200x400 rectangle.
  const PageSize size = request.size.value_or(paper);
  // With FillChoice::kNone this white stays wherever the library draws nothing.
  const std::uint32_t prefill = request.fill == FillChoice::kValue
                                    ? request.fill_value
                                    : WhiteValue(scan.bpp);
  PageImage destination;
  *failure = Failure::kFrontEnd;
  if (!hooks.destination(size.width, size.height, prefill, &scan, &destination,
                         error))
    return false;
  done->scan_width = scan.width;
  done->scan_height = scan.height;
  // Built only after the destination hook, which may have given new scan memory. The record
  // borrows both pixel buffers, so they must outlive its use.
  done->record = DeskewRecord(request, done->page, paper, scan, destination);
  const int rc = DeskewOnThreads(&done->record, request.right, request.threads);
  if (rc != 0) {
    *failure = Failure::kRefused;
    *error = std::string("the library refused to deskew the page (") +
             (request.right ? "fnSkewmend2" : "fnSkewmend3") + " returned " +
             std::to_string(rc) +
             "): the corners lie too far from the scan for its fixed-point "
             "arithmetic";
    return false;
  }
  *failure = Failure::kNone;
  return true;
}

}  // namespace skewmend::host
