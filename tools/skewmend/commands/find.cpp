// find: where the page lies in a scan and how far it is tilted, found from
// its pixels by the library's page finder, printed as the options deskew
// takes or as one JSON object per page; many scans are looked at on several
// threads, their lines printed in the order given.  deskew --auto uses the
// same search.
#include "host/find.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/file_options.h"
#include "io/image_file.h"
#include "io/page_output.h"
#include "io/turn.h"
#include "review/find_scene.h"
#include "review/overlay.h"
#include "skewmend_find.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "find";

struct FindOptions {
  InputOptions files;
  std::optional<bool> right;
  bool bilinear = false;
  bool json = false;
  std::string overlay;  // a picture of what was found, when given
  OutputPolicy policy;
};

std::string Printf(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
std::string Printf(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// A JSON string: quotes, backslashes and control characters escaped, UTF-8
// as it is, and what is not UTF-8 as U+FFFD (one for each stretch a UTF-8
// reader replaces), so that a name from any file system still makes valid
// JSON.
std::string JsonString(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false,
                                   nlohmann::json::error_handler_t::replace);
}

// A name as the one-line form prints it: as it is, unless a control
// character (a newline, a tab) would break the line, or it starts like such
// a quoted name; then quoted as bash's $'...' reads it back.
std::string LineName(const std::string& name) {
  bool plain = name.compare(0, 2, "$'") != 0;
  for (const char c : name)
    plain &= static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
  if (plain) return name;
  std::string quoted = "$'";
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '\'') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (byte < 0x20 || byte == 0x7f) {
      quoted += Printf("\\x%02x", byte);
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The corners and slant of the scan as it is, how far its content is
// turned (null when unsure), and the page it describes.
std::string JsonLine(const skewmend_find_result& r,
                     const skewmend_find_orientation_result& turned,
                     const PagePlace& place) {
  char orientation[8] = "null";
  if (turned.degrees != SKEWMEND_FIND_UNSURE)
    std::snprintf(orientation, sizeof orientation, "%d", turned.degrees);
  return Printf(
             "{\"corners\": {\"leftTop\": [%d, %d], \"leftBottom\": [%d, %d], "
             "\"rightTop\": [%d, %d], \"rightBottom\": [%d, %d]}, "
             "\"slant\": [%d, %d], \"tilt_degrees\": %.4f, \"source\": \"%s\", "
             "\"confidence\": %.2f, \"orientation\": %s, "
             "\"orientation_confidence\": %.2f, \"file\": ",
             r.leftTop.x, r.leftTop.y, r.leftBottom.x, r.leftBottom.y,
             r.rightTop.x, r.rightTop.y, r.rightBottom.x, r.rightBottom.y,
             r.slant.x, r.slant.y, r.tiltDegrees,
             skewmend_find_source_name(r.source), r.confidence, orientation,
             turned.confidence) +
         JsonString(place.input) + ", \"page\": " + std::to_string(place.page) +
         "}\n";
}

}  // namespace

namespace {

// --overlay: the finder's picture of the scan as it is (before any turn).
bool DrawFound(const FindOptions& o, const PagePlace& place, const Raster& scan,
               const skewmend_find_result& found, std::string* error) {
  FindScene scene = FoundScene(scan, found, 0);
  scene.heading.insert(scene.heading.begin(), place.input);
  Raster picture;
  return DrawFindOverlay(scene, &picture, nullptr, error) &&
         WriteReviewPicture(kCommand, o.overlay, std::move(picture),
                            {place.input}, o.policy, error);
}

// What deskew --auto would make of the page, for the report.
PageFindings FindingsOf(const skewmend_find_result& upright, int turn,
                        const skewmend_find_orientation_result& told) {
  PageFindings f;
  f.tilt_degrees = upright.tiltDegrees;
  f.evidence =
      upright.source == SKEWMEND_FIND_EDGES ? "page edges" : "text lines";
  f.confidence = upright.confidence;
  f.turn = turn;
  f.orientation = told;
  f.found = upright;
  if (host::Unsure(upright)) {
    f.outcome = Outcome::kUnsure;
    f.doubts.push_back(Printf("not sure where the page is (confidence %.2f)",
                              upright.confidence));
  } else {
    f.outcome = turn != 0 || upright.tiltDegrees != 0 ? Outcome::kDeskewed
                                                      : Outcome::kUpright;
  }
  return f;
}

int FindOnPage(const FindOptions& o, const PagePlace& place, const Page& in,
               PageSeen* seen, std::string* error) {
  if (!o.overlay.empty() && place.pages > 1 && o.files.page == 0) {
    *error = "has " + std::to_string(place.pages) +
             " pages and --overlay draws one: pick it with --page N, or give "
             "--report DIR for a picture of every page";
    return kExitUsage;
  }
  const Raster& scan = in.raster;
  host::FindRequest request;
  request.right = o.right.value_or(false);
  request.bilinear = o.bilinear;
  skewmend_find_orientation_result told;
  const int turn = host::UprightTurn(ScanOf(scan), &told);
  // --json and --overlay describe the scan as it is; the one-line form and
  // the report what deskew --auto does, the scan turned upright first.
  const bool report = !o.files.report_dir.empty();
  skewmend_find_result found{}, upright{};
  host::Failure failure;
  if ((turn == 0 || o.json || !o.overlay.empty()) &&
      !host::FindPage(ScanOf(scan), request, &found, &failure, error))
    return kExitFailure;
  if (turn == 0)
    upright = found;
  else if ((!o.json || report) &&
           !host::FindPage(ScanOf(TurnClockwise(scan, turn)), request, &upright,
                           &failure, error))
    return kExitFailure;
  if (!o.overlay.empty() && !DrawFound(o, place, scan, found, error)) {
    *error = "--overlay: " + *error;
    return kExitFailure;
  }
  if (o.json) {
    seen->printed = JsonLine(found, told, place);
  } else {
    // With more than one page, each line starts with its file (and page),
    // a tab after it.
    const bool many = o.files.files.size() > 1 || place.pages > 1;
    seen->printed =
        (many ? LineName(place.input) + "\t" : "") +
        (place.pages > 1 ? "--page " + std::to_string(place.page) + " " : "") +
        DeskewOptionsLine(upright, turn);
  }
  if (report) seen->findings = FindingsOf(upright, turn, told);
  return 0;
}

}  // namespace

Command AddFindCommand(CLI::App* tool) {
  auto o = std::make_shared<FindOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "finds the page in scans and prints how to deskew them\n"
      "Finds where the page lies in each scan FILE and how far it is tilted, "
      "from the page's edges against the scanner's backing or, when none "
      "shows, from its text lines, and which way is up from its text. Prints "
      "the "
      "options 'skewmend deskew' takes (--corners and --slant, one line, "
      "with --turn first when the page is not upright: the corners are then "
      "those of the turned scan) or, with --json, one JSON object with the "
      "corners and slant in the scan as it is, the tilt in degrees "
      "(positive: turned clockwise), the evidence (edges or content), a "
      "confidence from 0 to 1, the orientation (how far the content is "
      "turned clockwise: 0, 90, 180, 270, or null when unsure) with its "
      "confidence, and the file and page (from 1) it describes.\n"
      "Many scans, and every page of a multi-page file, are looked at on "
      "-j threads and printed in the order given: with --json one object a "
      "line (JSON Lines); else each line starts with the file's name and a "
      "tab, and --page N for a page of a multi-page file. A file that "
      "cannot be read is reported and skipped (exit status 1 at the end); "
      "with more than one file a summary line ends standard error.");
  AddInputOptions(app, "the scans", &o->files);
  app->add_flag("--json", o->json, "print one JSON object a page instead")
      ->disable_flag_override();
  AddAlignOption(app,
                 "the deskew the corners are for: the page at the left "
                 "(default) or right end of the output",
                 &o->right);
  AddBilinearFlag(app, &o->bilinear);
  AddImagePositional(app, "--overlay",
                     "also draw what was found over the scan (one page): the "
                     "page's edges or the text's direction, the corners, the "
                     "outline, the tilt and the confidence",
                     &o->overlay)
      ->required(false)
      ->option_text("PICTURE");
  AddOutputPolicyOptions(app, "the --overlay PICTURE", &o->policy);
  return {app, [o] {
            if (!o->overlay.empty() && o->files.files.size() > 1)
              return UsageError(kCommand,
                                "--overlay draws one scan; give --report DIR "
                                "for a picture of every page");
            return LookAtFiles(kCommand, o->files,
                               [o](const PagePlace& place, const Page& in,
                                   PageSeen* seen, std::string* error) {
                                 return FindOnPage(*o, place, in, seen, error);
                               });
          }};
}

}  // namespace skewmend::tool
