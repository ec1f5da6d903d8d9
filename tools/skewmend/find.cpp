// find: where the page lies in a scan and how far it is tilted, found from
// its pixels by the library's page finder, printed as the options deskew
// takes or as one JSON object.  deskew --auto uses the same search.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "batch.h"
#include "commands.h"
#include "image_file.h"
#include "overlay.h"
#include "skewmend_find.h"
#include "turn.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "find";

struct FindOptions {
  std::string in;
  std::optional<bool> right;
  bool bilinear = false;
  bool json = false;
  // Zero on an axis means the option was not given; FinderImage then uses the scan's own
  // resolution for that axis.
  int dpi[2] = {0, 0};
  std::string overlay;  // a picture of what was found, when given
  OutputPolicy policy;
};

// The options deskew takes; a turn first when the content is not upright,
// the corners then those of the turned scan.
void PrintOptions(const skewmend_find_result& r, int turn) {
  // No newline here, so the turn and the corners come out as one line to paste after deskew. A
  // turn of 0 is left out because deskew's --turn takes only 90, 180 or 270.
  if (turn != 0) std::printf("--turn %d ", turn);
  // Left top, left bottom, right top, right bottom, each x before y. DrawFound writes the same
  // order into the picture's heading, so the two must change together.
  std::printf("--corners %d,%d,%d,%d,%d,%d,%d,%d --slant %d,%d\n", r.leftTop.x,
              r.leftTop.y, r.leftBottom.x, r.leftBottom.y, r.rightTop.x,
              r.rightTop.y, r.rightBottom.x, r.rightBottom.y, r.slant.x,
              r.slant.y);
}

// The corners and slant of the scan as it is, and how far its content is
// turned (null when unsure).
void PrintJson(const skewmend_find_result& r,
               const skewmend_find_orientation_result& turned) {
  // Kept as text so that an unsure result prints as a bare null and a known one as a bare number,
  // both valid JSON without quotes.
  char orientation[8] = "null";
  if (turned.degrees != SKEWMEND_FIND_UNSURE)
    std::snprintf(orientation, sizeof orientation, "%d", turned.degrees);
  std::printf(
      "{\"corners\": {\"leftTop\": [%d, %d], \"leftBottom\": [%d, %d], "
      "\"rightTop\": [%d, %d], \"rightBottom\": [%d, %d]}, "
      "\"slant\": [%d, %d], \"tilt_degrees\": %.4f, \"source\": \"%s\", "
      "\"confidence\": %.2f, \"orientation\": %s, "
      "\"orientation_confidence\": %.2f}\n",
      r.leftTop.x, r.leftTop.y, r.leftBottom.x, r.leftBottom.y, r.rightTop.x,
      r.rightTop.y, r.rightBottom.x, r.rightBottom.y, r.slant.x, r.slant.y,
      r.tiltDegrees, skewmend_find_source_name(r.source), r.confidence,
      orientation, turned.confidence);
}

// Borrows the scan's pixels without copying them, so the scan must outlive the returned image.
// Resolution is chosen for each axis separately: a request of {600, 0} on a 300 by 300 scan gives
// 600 by 300.
skewmend_find_image FinderImage(const Raster& scan,
                                const FindRequest& request) {
  skewmend_find_image image{};
  image.addr = scan.pixels.data();
  image.rowbytes = scan.rowbytes;
  image.width = scan.width;
  image.height = scan.height;
  image.bpp = scan.bpp;
  image.xResolution = request.dpi[0] > 0 ? request.dpi[0] : scan.xdpi;
  image.yResolution = request.dpi[1] > 0 ? request.dpi[1] : scan.ydpi;
  return image;
}

}  // namespace

// True means only that the search ran, not that its answer is good: callers compare
// found->confidence with the default minConfidence themselves. The error text is set only on
// failure.
bool FindPageInScan(const Raster& scan, const FindRequest& request,
                    skewmend_find_result* found, std::string* error) {
  skewmend_find_settings settings;
  skewmend_find_default_settings(&settings);
  settings.alignment = request.right ? 1 : 0;
  settings.correct = request.bilinear ? 1 : 0;
  // A larger max_tilt widens the search, up to 30 degrees. A smaller one leaves the default alone,
  // because AutomaticPage compares the tilt found with the limit itself and can then say in its
  // note why the page was left unrotated.
  if (request.max_tilt > settings.maxTiltDegrees)
    settings.maxTiltDegrees = std::min(30.0, request.max_tilt);
  const skewmend_find_image image = FinderImage(scan, request);
  const int rc = skewmend_find_page(&image, &settings, found);
  if (rc == SKEWMEND_FIND_OK) return true;
  *error = rc == SKEWMEND_FIND_NO_MEMORY
               ? "out of memory while looking for the page"
               : "the page finder refused the image (error " +
                     std::to_string(rc) + ")";
  return false;
}

// Has no way to report an error: a failed orientation search counts as unsure and gives a turn of
// 0, so the page is simply kept as scanned. The result goes to `found` as well unless that is
// null.
int UprightTurn(const Raster& scan, const FindRequest& request,
                skewmend_find_orientation_result* found) {
  const skewmend_find_image image = FinderImage(scan, request);
  skewmend_find_orientation_result told{SKEWMEND_FIND_UNSURE, 0.0};
  if (skewmend_find_orientation(&image, &told) != SKEWMEND_FIND_OK)
    told = {SKEWMEND_FIND_UNSURE, 0.0};
  if (found != nullptr) *found = told;
  // The finder tells how far the content is already turned clockwise; the answer is the clockwise
  // turn that completes the circle. Content at 90 needs 270 and content at 180 needs 180, while
  // the final remainder makes upright content 0 instead of 360.
  return told.degrees == SKEWMEND_FIND_UNSURE ? 0 : (360 - told.degrees) % 360;
}

PageGeometry GeometryOf(const skewmend_find_result& found) {
  PageGeometry page;
  page.left_top = found.leftTop;
  page.left_bottom = found.leftBottom;
  page.right_top = found.rightTop;
  page.right_bottom = found.rightBottom;
  page.slant = found.slant;
  return page;
}

// The right and bottom corners lie one past the last pixel: a scan of 2480 by 3508 ends at (2480,
// 3508), not (2479, 3507). With square corners and a zero slant this describes a page without
// tilt, which is what deskew --auto falls back on for a page it leaves unrotated.
PageGeometry WholeScan(const Raster& scan) {
  PageGeometry page;
  page.left_top = {0, 0};
  page.left_bottom = {0, scan.height};
  page.right_top = {scan.width, 0};
  page.right_bottom = {scan.width, scan.height};
  page.slant = {0, 0};
  return page;
}

// The finder's picture of the scan as it is (before any turn).
bool DrawFound(const FindOptions& o, const Raster& scan,
               const skewmend_find_result& found, std::string* error) {
  FindScene scene;
  // Only the address is kept, so the scan has to stay alive until the overlay is drawn.
  scene.scan = &scan;
  for (int i = 0; i < 4; ++i) {
    // measuredCorners is a flat run of x, y pairs: corner 2, for example, comes from elements 4
    // and 5.
    scene.corners[i][0] = found.measuredCorners[2 * i];
    scene.corners[i][1] = found.measuredCorners[2 * i + 1];
  }
  scene.from_edges = found.source == SKEWMEND_FIND_EDGES;
  scene.tilt_degrees = found.tiltDegrees;
  scene.confidence = found.confidence;
  // Ten numbers of at most 11 characters and 39 characters of fixed text come to 149, so the line
  // fits with its terminator.
  char corners[200];
  std::snprintf(corners, sizeof corners,
                "for deskew: --corners %d,%d,%d,%d,%d,%d,%d,%d --slant %d,%d",
                found.leftTop.x, found.leftTop.y, found.leftBottom.x,
                found.leftBottom.y, found.rightTop.x, found.rightTop.y,
                found.rightBottom.x, found.rightBottom.y, found.slant.x,
                found.slant.y);
  scene.heading = {o.in, corners};
  skewmend_find_settings defaults;
  skewmend_find_default_settings(&defaults);
  // The same confidence test as AutomaticPage makes, so the picture's warning agrees with what
  // deskew --auto does; a change to one belongs in the other.
  if (found.confidence < defaults.minConfidence)
    scene.heading.push_back("unsure: deskew --auto leaves this page unrotated");
  Raster picture;
  return DrawFindOverlay(scene, &picture, nullptr, error) &&
         WriteResult(kCommand, o.overlay, picture, 0, {o.in}, o.policy, error);
}

Command AddFindCommand(CLI::App* tool) {
  // The options parsed from the command line are written into this object later, after this
  // function has returned. The returned lambda holds its own shared pointer, which keeps the
  // object alive until the command runs.
  auto o = std::make_shared<FindOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "finds the page in a scan and prints how to deskew it\n"
      "Finds where the page lies in SCAN and how far it is tilted, from the "
      "page's edges against the scanner's backing or, when none shows, from "
      "its text lines, and which way is up from its text. Prints the options "
      "'skewmend deskew' takes (--corners and --slant, one line, with --turn "
      "first when the page is not upright: the corners are then those of the "
      "turned scan) or, with --json, one JSON object with the corners and "
      "slant in the scan as it is, the tilt in degrees (positive: turned "
      "clockwise), the evidence (edges or content), a confidence from 0 to "
      "1, and the orientation: how far the content is turned clockwise (0, "
      "90, 180, 270, or null when unsure) with its confidence.");
  AddImagePositional(app, "SCAN", "the scan", &o->in);
  app->add_flag("--json", o->json, "print one JSON object instead")
      ->disable_flag_override();
  AddAlignOption(app,
                 "the deskew the corners are for: the page at the left "
                 "(default) or right end of the output",
                 &o->right);
  AddBilinearFlag(app, &o->bilinear);
  AddDpiOption(app, "the scan's resolution (default: the file's, or 300)",
               o->dpi);
  AddImagePositional(app, "--overlay",
                     "also draw what was found over the scan: the page's "
                     "edges or the text's direction, the corners, the "
                     "outline, the tilt and the confidence",
                     &o->overlay)
      ->required(false)
      ->option_text("PICTURE");
  AddOutputPolicyOptions(app, &o->policy);
  return {app, [o] {
            std::string error;
            Raster scan;
            if (!ReadImageFile(o->in, &scan, &error))
              return Failure(kCommand, error);
            FindRequest request;
            request.right = o->right.value_or(false);
            request.bilinear = o->bilinear;
            request.dpi[0] = o->dpi[0];
            request.dpi[1] = o->dpi[1];
            skewmend_find_result found;
            if (!FindPageInScan(scan, request, &found, &error))
              return Failure(kCommand, o->in + ": " + error);
            // The picture is made before the result is printed, so when it fails the command ends
            // without having printed any corners.
            if (!o->overlay.empty() && !DrawFound(*o, scan, found, &error))
              return Failure(kCommand, "--overlay: " + error);
            skewmend_find_orientation_result turned;
            const int turn = UprightTurn(scan, request, &turned);
            // JSON describes the scan as read, with the orientation as a separate field, so it
            // needs no second search even when the content is turned.
            if (o->json) {
              PrintJson(found, turned);
            } else if (turn == 0) {
              PrintOptions(found, 0);
            } else {
              // The corners deskew needs once the scan is turned upright.
              skewmend_find_result upright;
              // Searches again in a turned copy instead of turning the first corners. DeskewPage
              // also turns first and searches afterwards, so the printed options follow the same
              // path as --auto. The copy is a temporary that lives until this call is over, long
              // enough for the pixels FinderImage borrows.
              if (!FindPageInScan(TurnClockwise(scan, turn), request, &upright,
                                  &error))
                return Failure(kCommand, o->in + ": " + error);
              PrintOptions(upright, turn);
            }
            return 0;
          }};
}

}  // namespace skewmend::tool
