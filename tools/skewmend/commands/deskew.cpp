// deskew: a scanned page put upright the way a scanner driver asks the
// library to, with fnSkewmend3 (the page at the left of the output) or
// fnSkewmend2 (at the right).
#include "host/deskew.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/file_options.h"
#include "fit/plan.h"
#include "io/turn.h"
#include "review/request_check.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "deskew";

struct DeskewOptions {
  FileOptions files;
  PageCorners page;
  std::optional<bool> right;
  std::optional<Size> size;
  std::string fill = "auto";
  int threshold = host::kDefaultThreshold;
  bool bilinear = false;
  bool trust_geometry = false;
  bool automatic = false;  // --auto: the page finder gives the corners
  double max_tilt = 0;     // --auto: leave a page tilted more than this
  bool no_turn = false;    // --auto: keep the orientation as scanned
  int turn = 0;            // turn the scan clockwise first, exactly
};

// The host layer's request for one page: the fill value depends on the
// page's depth.
bool RequestFor(const DeskewOptions& o, int bpp, host::DeskewRequest* request,
                std::string* error) {
  if (!o.automatic) {
    request->page = o.page;
    request->turn = o.turn;
  }
  request->find_turn = !o.no_turn;
  request->max_tilt = o.max_tilt;
  request->trust_geometry = o.trust_geometry;
  request->right = o.right.value_or(false);
  request->bilinear = o.bilinear;
  request->threshold = o.threshold;
  if (o.size) request->size = host::PageSize{o.size->width, o.size->height};
  if (o.fill == "none") {
    request->fill = host::FillChoice::kNone;
  } else if (o.fill != "auto") {
    request->fill = host::FillChoice::kValue;
    if (!ParsePixelValue(o.fill, bpp, &request->fill_value, error)) {
      *error = "--fill: " + *error;
      return false;
    }
  }
  request->words = TheToolsGeometryWords();
  return true;
}

// What standard error says of the page, also when its deskew failed.
void Note(const host::DeskewDone& done, PageDone* out) {
  if (done.told && done.turn != 0)
    out->notes.push_back("the text is turned; turned " +
                         std::to_string(done.turn) +
                         " degrees clockwise to put it upright");
  if (!done.unrotated_because.empty())
    out->notes.push_back(done.unrotated_because + "; left unrotated");
}

// What the report says of the page deskewed.
void Describe(const DeskewOptions& o, const host::DeskewDone& done,
              PageDone* out) {
  PageFindings& f = out->findings;
  const SKEWMEND2& rec = done.record;
  const bool right = o.right.value_or(false);
  const FitGeometry fit = DeriveFitGeometry(rec, right);
  // A turned page is not left alone, even when it needs no tilt removed.
  const Outcome deskewed =
      fit.tilted || done.turn != 0 ? Outcome::kDeskewed : Outcome::kUpright;
  if (done.found) {
    // The finder's own doubts; its corners may lie past the scan's edges
    // on purpose, so the checks of given corners do not apply.
    const skewmend_find_result& found = *done.found;
    f.tilt_degrees = found.tiltDegrees;
    f.evidence =
        found.source == SKEWMEND_FIND_EDGES ? "page edges" : "text lines";
    f.confidence = found.confidence;
    f.corners_found = true;
    f.outcome = deskewed;
    if (!done.unrotated_because.empty()) {
      f.outcome = Outcome::kUnsure;
      f.doubts.push_back(done.unrotated_because);
    }
  } else {
    f.tilt_degrees = CornerTiltDegrees(rec);
    f.evidence = "corners given";
    f.outcome = deskewed;
    f.doubts = CheckRequest(rec, fit, done.scan_width, done.scan_height, false);
  }
  f.turn = done.turn;
  f.orientation = done.told;
  // The request is over the scan once turned: the report turns the scan
  // as read the same way to draw it.
  SKEWMEND2 request = rec;
  request.srcimg.addr = request.dstimg.addr = nullptr;
  f.request = request;
  f.right_aligned = right;
  f.fill = o.fill;
}

int DeskewPage(const DeskewOptions& o, const Page& in, int threads,
               PageDone* out, std::string* error) {
  host::DeskewRequest request;
  if (!RequestFor(o, in.raster.bpp, &request, error)) return kExitUsage;
  request.threads = threads;
  Raster turned;
  host::DeskewHooks hooks;
  hooks.turn = [&](const host::ScanImage&, int degrees, host::ScanImage* scan,
                   std::string*) {
    turned = TurnClockwise(in.raster, degrees);
    *scan = ScanOf(turned);
    return true;
  };
  hooks.destination = [&](int width, int height, std::uint32_t prefill,
                          host::ScanImage* scan, host::PageImage* destination,
                          std::string* why) {
    Raster& result = out->page.raster;
    if (!AllocateRasterForOverwrite(width, height, scan->bpp, &result, why)) {
      *why = "the output: " + *why;
      return false;
    }
    result.xdpi = scan->xdpi;
    result.ydpi = scan->ydpi;
    FillRaster(&result, prefill);
    *destination = {result.pixels.data(), result.rowbytes, result.width,
                    result.height};
    return true;
  };
  host::DeskewDone done;
  host::Failure failure;
  const bool deskewed = host::DeskewScan(ScanOf(in.raster), request, hooks,
                                         &done, &failure, error);
  Note(done, out);
  if (!deskewed)
    return failure == host::Failure::kRequest ? kExitUsage : kExitFailure;
  Describe(o, done, out);
  // The whole turned scan copied one to one (an upright page found to be
  // all of it, or left alone): the page is the scan turned and no more.
  const bool copied =
      host::SameCorners(done.page,
                        host::WholeScan(done.scan_width, done.scan_height)) &&
      !IsTilted(done.page.slant) && !o.bilinear && !o.size;
  if (copied) out->turn_only = done.turn;
  return 0;
}

int Deskew(const DeskewOptions& o) {
  const host::PageSize page = host::PaperSize(o.page);
  if (!o.automatic && (page.width <= 0 || page.height <= 0))
    return UsageError(kCommand, "the corners give an empty page (" +
                                    std::to_string(page.width) + "x" +
                                    std::to_string(page.height) +
                                    "); check --corners and --slant");
  return RunFiles(
      kCommand, o.files,
      [&o](const Page& in, int threads, PageDone* out, std::string* error) {
        return DeskewPage(o, in, threads, out, error);
      });
}

}  // namespace

Command AddDeskewCommand(CLI::App* tool) {
  auto o = std::make_shared<DeskewOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "puts a scanned page upright, as a scanner driver asks the library "
      "to\n"
      "Puts the scanned page in IN upright and writes it to OUT (or each of "
      "many inputs, every page of each), the way a "
      "scanner driver asks the library to (fnSkewmend3, or fnSkewmend2 with "
      "--align right).");
  AddFileOptions(app, "the scan", &o->files);
  const PageOptions page = AddPageOptions(app, &o->page);
  // Without --auto both are needed; with it, neither may be given.
  page.corners->required(false);
  page.slant->required(false);
  CLI::Option* automatic =
      app->add_flag("--auto", o->automatic,
                    "find the page's corners and slant in each scan (as "
                    "'skewmend find' does) instead of --corners and --slant, "
                    "and turn a page whose text runs sideways or upside down "
                    "upright first; an unsure page is left unrotated, as "
                    "standard error says")
          ->disable_flag_override();
  automatic->excludes(page.corners);
  automatic->excludes(page.slant);
  app->add_flag("--no-turn", o->no_turn,
                "with --auto: keep the page's orientation as scanned, even "
                "when its text runs sideways or upside down")
      ->disable_flag_override()
      ->needs(automatic);
  AddValueOption(app, "--turn", "DEG",
                 "turn the scan clockwise by 90, 180 or 270 degrees, exactly, "
                 "before deskewing it; --corners and --slant are then those "
                 "of the turned scan (as 'skewmend find' prints them)",
                 "90, 180 or 270",
                 [o](const std::string& text, std::string*) {
                   return ParseInteger(text, 90, 270, &o->turn) &&
                          IsQuarterTurn(o->turn);
                 })
      ->excludes(automatic);
  AddValueOption(app, "--max-tilt", "DEG",
                 "with --auto: leave unrotated a page found tilted more than "
                 "DEG degrees either way",
                 "degrees from 0 to 30",
                 [o](const std::string& text, std::string*) {
                   return ParseReal(text, 0, 30, &o->max_tilt);
                 })
      ->needs(automatic);
  app->add_flag("--trust-geometry", o->trust_geometry,
                "hand the corners and slant to the library as they are, "
                "without checking that they form a page inside the scan and "
                "agree with each other")
      ->disable_flag_override();
  AddAlignOption(app, "put the page at the left (default) or right end of OUT",
                 &o->right);
  AddSizeOption(app,
                "OUT's size (default: the page's, as 'skewmend size' "
                "measures it); the page goes at its left or right end, from "
                "the top",
                &o->size);
  AddFillOption(app,
                "OUT's background: auto (default) the scan's own, as "
                "averaged from its border outside the page; none; or a value "
                "as for 'rotate --background'. The library fills 8 and 24 "
                "bits only; anything it leaves is white (or VALUE)",
                &o->fill);
  AddThresholdOption(app,
                     "auto fill: only border pixels brighter than N count "
                     "(default 200)",
                     &o->threshold);
  AddBilinearFlag(app, &o->bilinear);
  return {app, [o, page] {
            if (!o->automatic &&
                (page.corners->count() == 0 || page.slant->count() == 0))
              return UsageError(
                  kCommand, "--corners and --slant are required, or --auto");
            return Deskew(*o);
          }};
}

}  // namespace skewmend::tool
