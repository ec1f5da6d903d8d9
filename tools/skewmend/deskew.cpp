// deskew: a scanned page put upright the way a scanner driver asks the
// library to, with fnSkewmend3 (the page at the left of the output) or
// fnSkewmend2 (at the right).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "batch.h"
#include "command_line.h"
#include "commands.h"
#include "page_geometry.h"
#include "request_check.h"
#include "turn.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "deskew";
constexpr int kDefaultThreshold = 200;

struct DeskewOptions {
  FileOptions files;
  PageGeometry page;
  std::optional<bool> right;
  std::optional<Size> size;
  std::string fill = "auto";
  int threshold = kDefaultThreshold;
  bool bilinear = false;
  bool trust_geometry = false;
  bool automatic = false;  // --auto: the page finder gives the corners
  double max_tilt = 0;     // --auto: leave a page tilted more than this
  bool no_turn = false;    // --auto: keep the orientation as scanned
  int turn = 0;            // turn the scan clockwise first, exactly
};

FindRequest RequestOf(const DeskewOptions& o) {
  FindRequest request;
  request.right = o.right.value_or(false);
  request.bilinear = o.bilinear;
  request.max_tilt = o.max_tilt;
  return request;
}

// --auto: the corners and slant the page finder gives, or the whole scan
// unrotated when it is unsure or finds more tilt than allowed (a note for
// standard error).
bool AutomaticPage(const DeskewOptions& o, const Raster& source,
                   PageGeometry* page, PageFindings* findings,
                   std::vector<std::string>* notes, std::string* error) {
  skewmend_find_result found;
  if (!FindPageInScan(source, RequestOf(o), &found, error)) return false;
  skewmend_find_settings defaults;
  skewmend_find_default_settings(&defaults);
  char why[160] = "";
  if (found.confidence < defaults.minConfidence)
    std::snprintf(why, sizeof why,
                  "not sure where the page is (confidence %.2f)",
                  found.confidence);
  else if (o.max_tilt > 0 && std::fabs(found.tiltDegrees) > o.max_tilt)
    std::snprintf(why, sizeof why,
                  "the page is tilted %.2f degrees, more than --max-tilt %g",
                  found.tiltDegrees, o.max_tilt);
  findings->tilt_degrees = found.tiltDegrees;
  findings->evidence =
      found.source == SKEWMEND_FIND_EDGES ? "page edges" : "text lines";
  findings->confidence = found.confidence;
  findings->corners_found = true;
  if (why[0] != 0) {
    notes->push_back(std::string(why) + "; left unrotated");
    *page = WholeScan(source);
    findings->outcome = Outcome::kUnsure;
    findings->doubts.push_back(why);
  } else {
    *page = GeometryOf(found);
  }
  return true;
}

int DeskewPage(const DeskewOptions& o, const Page& in, Page* out,
               std::string* error) {
  // A quarter or half turn first, exactly; then the tilt, as scanned pages
  // are deskewed.
  int turn = o.turn;
  std::optional<skewmend_find_orientation_result> told;
  if (o.automatic && !o.no_turn) {
    told.emplace();
    turn = UprightTurn(in.raster, RequestOf(o), &*told);
    if (turn != 0)
      out->notes.push_back("the text is turned; turned " +
                           std::to_string(turn) +
                           " degrees clockwise to put it upright");
  }
  Raster turned;
  if (turn != 0) turned = TurnClockwise(in.raster, turn);
  const Raster& source = turn != 0 ? turned : in.raster;
  PageGeometry geometry = o.page;
  // The finder's corners need no check: a page found from its content may
  // reach past the scan's edges, to hold every ink pixel once upright.
  PageFindings found;
  if (o.automatic &&
      !AutomaticPage(o, source, &geometry, &found, &out->notes, error))
    return kExitFailure;
  if (!o.trust_geometry && !o.automatic) {
    const std::string disagreement =
        CheckPageGeometry(o.page, source.width, source.height);
    if (!disagreement.empty()) {
      *error = disagreement +
               " (--trust-geometry hands them to the library as they are)";
      return kExitUsage;
    }
  }
  SKEWMEND2 rec{};
  CopyPage(geometry, &rec);
  const bool right = o.right.value_or(false);
  // The destination rectangle is the page; the buffer is --size, the page
  // at its left or right end.
  int page[2];
  fnGetPaperSize(&rec, page);
  const int width = o.size ? o.size->width : page[0];
  const int height = o.size ? o.size->height : page[1];

  std::uint32_t background = WhiteValue(source.bpp);
  rec.fillMode = 1;
  if (o.fill == "none") {
    rec.fillMode = 0;
  } else if (o.fill != "auto") {
    if (!ParsePixelValue(o.fill, source.bpp, &background, error)) {
      *error = "--fill: " + *error;
      return kExitUsage;
    }
    rec.fillMode = 2;
    rec.fillColor = static_cast<int>(background);
  }
  Raster& result = out->raster;
  if (!AllocateRasterForOverwrite(width, height, source.bpp, &result, error)) {
    *error = "the output: " + *error;
    return kExitFailure;
  }
  result.xdpi = source.xdpi;
  result.ydpi = source.ydpi;
  FillRaster(&result, background);

  rec.cbSize = SKEWMEND2_V136_SIZE;
  // The library reads the source and never writes it.
  rec.srcimg = DescribeRaster(const_cast<Raster*>(&source));
  rec.dstimg = DescribeRaster(&result);
  rec.dstimg.srect.width = std::min(page[0], width);
  rec.dstimg.srect.height = std::min(page[1], height);
  rec.bpp = source.bpp;
  rec.correct = o.bilinear ? 1 : 0;
  rec.srcWidth = source.width;
  rec.dstWidth = result.width;
  const auto t = static_cast<unsigned>(o.threshold);
  rec.bgThreshold = t | t << 8 | t << 16;
  rec.xResolution = source.xdpi;
  rec.yResolution = source.ydpi;
  const int rc = right ? fnSkewmend2(&rec) : fnSkewmend3(&rec);
  if (rc != 0) {
    *error = std::string("the library refused to deskew it (") +
             (right ? "fnSkewmend2" : "fnSkewmend3") + " returned " +
             std::to_string(rc) +
             "): the corners lie too far from the scan for its fixed-point "
             "arithmetic";
    return kExitFailure;
  }
  PageFindings& f = out->findings;
  const FitGeometry fit = DeriveFitGeometry(rec, right);
  // A turned page is not left alone, even when it needs no tilt removed.
  const Outcome done =
      fit.tilted || turn != 0 ? Outcome::kDeskewed : Outcome::kUpright;
  if (o.automatic) {
    // The finder's own doubts; its corners may lie past the scan's edges
    // on purpose, so the checks of given corners do not apply.
    f = found;
    if (f.outcome != Outcome::kUnsure) f.outcome = done;
  } else {
    f.tilt_degrees = CornerTiltDegrees(rec);
    f.evidence = "corners given";
    f.outcome = done;
    f.doubts = CheckRequest(rec, fit, source.width, source.height, false);
  }
  f.turn = turn;
  f.orientation = told;
  // The request is over the scan once turned: the report turns the scan
  // as read the same way to draw it.
  rec.srcimg.addr = rec.dstimg.addr = nullptr;
  f.request = rec;
  f.right_aligned = right;
  f.fill = o.fill;
  return 0;
}

int Deskew(const DeskewOptions& o) {
  SKEWMEND2 rec{};
  CopyPage(o.page, &rec);
  int page[2];
  fnGetPaperSize(&rec, page);
  if (!o.automatic && (page[0] <= 0 || page[1] <= 0))
    return UsageError(kCommand, "the corners give an empty page (" +
                                    std::to_string(page[0]) + "x" +
                                    std::to_string(page[1]) +
                                    "); check --corners and --slant");
  return RunFiles(kCommand, o.files,
                  [&o](const Page& in, Page* out, std::string* error) {
                    return DeskewPage(o, in, out, error);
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
