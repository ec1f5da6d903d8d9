/*
 * Gathers what a batch's page jobs found and writes it as a static HTML page with thumbnails and
 * overlays beside it. Open sets the folder and the wording, so it comes first. AddPage then draws
 * and writes a page's pictures without the lock and takes the mutex just to append the entry and
 * its errors. FailFile marks the entries of a file that failed as a whole. Finish, called once the
 * jobs are over, sorts the entries and joins Summary, TableStart and the rows into index.html. A
 * picture that cannot be written costs its link or thumbnail, not the report.
 */
#include "review/report.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "io/image_file.h"
#include "io/page_output.h"
#include "io/turn.h"
#include "review/find_scene.h"
#include "review/overlay.h"
#include "review/thumbnail.h"

#ifdef _WIN32
#include <io.h>
// WriteText calls the POSIX name. The macro stands after the other includes so that it renames
// nothing inside those headers.
#define write _write
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

// The page: its head, style and script, with @TITLE@ and @BODY@ to fill
// (review/report_page.html, built in).
extern const char kReportPage[];

namespace {

constexpr int kThumbnailSide = 220;

// For text and for attributes in double quotes: an apostrophe passes through, so a value must not
// go into a single-quoted attribute. One pass over the input never escapes its own output, but
// text escaped twice shows its entities: "&lt;" becomes "&amp;lt;".
std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Rounds to the decimals asked for: 1.256 with 2 gives "1.26". Text beyond 63 characters is cut
// off by snprintf.
std::string Fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

const char* PictureExtension() {
  return FormatBuiltIn(FileFormat::kPng) ? ".png" : ".bmp";
}

// The overlays' pictures of the scan and the result: photographs of
// paper, for which JPEG takes a fraction of PNG's time and bytes.
const char* ScanPictureExtension() {
  // Without JPEG this falls back to PNG, and without that to BMP, so there is an extension to use
  // in any build.
  return FormatBuiltIn(FileFormat::kJpeg) ? ".jpg" : PictureExtension();
}

// A report's files replace an earlier report's; a run makes them again, so
// they are not flushed to disk one by one.
OutputPolicy ReportFiles() {
  OutputPolicy policy;
  policy.overwrite = true;
  policy.durable = false;
  return policy;
}

// Commit is reached only when every byte has been written; an earlier failure returns with *error
// set.
bool WriteText(const std::string& path, const std::string& text,
               std::string* error) {
  SafeOutput out;
  if (!out.Open(path, {}, ReportFiles(), error)) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    // One call may take less than it was given, so the loop goes on from `done`. The cast matches
    // the unsigned count that the Windows function takes.
    const auto n = write(out.fd(), text.data() + done,
                         static_cast<unsigned>(text.size() - done));
    // Zero counts as a failure too, or a write that makes no progress would loop forever.
    if (n <= 0) {
      *error = path + ": cannot write: " + std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return out.Commit(error);
}

// Takes the raster by value: callers hand over a temporary or move theirs in, and must not use it
// afterwards.
bool WritePicture(const std::string& path, Raster picture, std::string* error) {
  return WriteReviewPicture("report", path, std::move(picture), {},
                            ReportFiles(), error);
}

}  // namespace

// A page looked at is "to straighten" where deskew --auto would turn or
// rotate it.
const char* BatchReport::OutcomeKey(Outcome outcome) const {
  // These keys become element ids, CSS class names and data attributes, so they must stay free of
  // spaces and markup; the wording for readers is in OutcomeText.
  switch (outcome) {
    case Outcome::kDeskewed:
      return writes_ ? "deskewed" : "straighten";
    case Outcome::kUpright:
      return "upright";
    case Outcome::kUnsure:
      return "unsure";
    default:
      return "failed";
  }
}

const char* BatchReport::OutcomeText(Outcome outcome) const {
  switch (outcome) {
    case Outcome::kDeskewed:
      return writes_ ? "deskewed" : "to straighten";
    case Outcome::kUpright:
      return writes_ ? "left alone as upright" : "upright";
    case Outcome::kUnsure:
      return writes_ ? "left alone as unsure" : "unsure";
    default:
      return "failed";
  }
}

// A turn decided on evidence near the margin between decided and unsure.
static bool TurnedNearTheMargin(const PageFindings& f) {
  // An unsure orientation is left out, as nothing was decided. A decision for 0 degrees counts
  // like one for a turn when its confidence is below the firm limit.
  return f.orientation && f.orientation->degrees != SKEWMEND_FIND_UNSURE &&
         f.orientation->confidence < SKEWMEND_FIND_ORIENTATION_FIRM;
}

// Summary's count and links and Row's highlight all use this one test, so they agree. A deskewed
// or upright page can still need a look, through a doubt or a weakly decided orientation.
bool NeedsALook(const BatchReport::Entry& e) {
  return e.findings.outcome == Outcome::kFailed ||
         e.findings.outcome == Outcome::kUnsure || !e.findings.doubts.empty() ||
         TurnedNearTheMargin(e.findings);
}

bool BatchReport::Open(const std::string& dir, const std::string& command,
                       bool writes, std::string* error) {
  dir_ = dir;
  writes_ = writes;
  // Paths are joined with "/" later on, so "out//" becomes "out". The last character is kept,
  // which leaves the root "/" intact.
  while (dir_.size() > 1 && (dir_.back() == '/' || dir_.back() == '\\'))
    dir_.pop_back();
  command_ = command;
  // The outer folder has to be made first, since "pages" lies inside it.
  return MakeFolder(dir_, error) && MakeFolder(dir_ + "/pages", error);
}

CornersFrom CornersFromFindings(const PageFindings& f) {
  // Tested before the outcome: corners given by the caller stay "given" even for an unsure page.
  if (!f.corners_found) return CornersFrom::kGiven;
  // Unsure, deskew --auto keeps the whole scan rather than a page.
  return f.outcome == Outcome::kUnsure ? CornersFrom::kWholeScan
                                       : CornersFrom::kFinder;
}

// The page's overlay as a drawing in DIR/pages, its pictures of the scan
// and the result beside it; false when none is drawn.
bool BatchReport::DrawOverlay(Entry* e, const Raster* before,
                              const Raster* after, const std::string& stem,
                              VectorOverlay* drawing,
                              std::vector<std::string>* errors) const {
  const PageFindings& f = e->findings;
  // Having nothing to draw is no error: it returns false and adds no message, unlike a drawing
  // that fails. A request can be replayed only with the result at hand, while a finding needs just
  // the scan.
  if (!before || !OverlaysBuiltIn() || !(f.found || (after && f.request)))
    return false;
  // The request and the finding are those of the scan once turned.
  Raster turned;
  // `turned` is declared outside the condition because `scan`, and through it the scene, points at
  // it until the drawing is done.
  if (f.turn != 0) turned = TurnClockwise(*before, f.turn);
  const Raster* scan = f.turn != 0 ? &turned : before;
  std::vector<std::string> heading = {
      e->input +
      (e->page > 0 ? " page " + std::to_string(e->page) : std::string()) +
      ": " + OutcomeText(f.outcome)};
  if (f.turn != 0)
    heading.push_back("drawn turned " + std::to_string(f.turn) +
                      "\xC2\xB0 clockwise, " +
                      (writes_ ? "as it was before its tilt was removed"
                               : "as deskew --auto turns it first"));
  const std::string ext = ScanPictureExtension();
  // The stem "pages/0001-1" gives "0001-1-overlay-scan.jpg" where JPEG is built in. The folder is
  // dropped because the drawing lies in the same folder as its pictures; AddPage puts it back when
  // writing them.
  const std::string name = stem.substr(stem.find('/') + 1);
  drawing->image_names = {name + "-overlay-scan" + ext,
                          name + "-overlay-result" + ext};
  std::string why;
  bool done;
  // A finding wins over a request when a page has both.
  if (f.found) {
    FindScene scene = FoundScene(*scan, *f.found, f.turn);
    // The finder's own heading lines go below the page's name and turn; the joined list then
    // replaces the scene's.
    heading.insert(heading.end(), scene.heading.begin(), scene.heading.end());
    scene.heading = heading;
    done = DrawFindOverlay(scene, drawing, &why);
  } else {
    ReplayScene scene;
    scene.source = scan;
    scene.destination = after;
    scene.record = *f.request;
    scene.right_aligned = f.right_aligned;
    scene.fill = f.fill;
    scene.corners_from = CornersFromFindings(f);
    scene.heading = heading;
    done = DrawReplayOverlay(scene, drawing, &why);
  }
  if (!done) {
    errors->push_back(why);
    return false;
  }
  return true;
}

void BatchReport::AddPage(Entry e, const Raster* before, const Raster* after) {
  char stem[48];
  // File positions count from 0 and names from 1: page 2 of file 0 gets "pages/0001-2". The pair
  // must be unique within a batch, or one page's pictures would replace another's.
  std::snprintf(stem, sizeof stem, "pages/%04d-%d", e.file + 1, e.page);
  const std::string ext = PictureExtension();
  std::vector<std::string> errors;
  if (before) {
    // Taken from the page as read, before any turn. Without a scan they stay 0, and NameCell
    // leaves the size out.
    e.width = before->width;
    e.height = before->height;
    e.bpp = before->bpp;
  }
  VectorOverlay drawing;
  const bool drawn = DrawOverlay(&e, before, after, stem, &drawing, &errors);
  // The thumbnails from the overlay's pictures where it has them: already
  // reduced, a fraction of the page to read again.
  const std::size_t shown = drawn ? drawing.images.size() : 0;
  // The overlay's scan picture is of the turned page, so a page with a turn takes its "before"
  // thumbnail from the original raster instead.
  const Raster* small_before =
      shown > 0 && e.findings.turn == 0 ? &drawing.images[0] : before;
  const Raster* small_after = shown > 1 ? &drawing.images[1] : after;
  auto thumbnail = [&](const Raster* image, const char* what,
                       std::string* name) {
    // A null or empty image leaves the name empty without an error, and Row shows a dash. A
    // picture that cannot be written also leaves it empty, but adds its reason to the list.
    if (image == nullptr || image->width <= 0) return;
    int w, h;
    FitWithin(image->width, image->height, kThumbnailSide, &w, &h);
    const std::string file = std::string(stem) + "-" + what + ext;
    std::string why;
    if (WritePicture(dir_ + "/" + file, ScaledRgb(*image, w, h), &why))
      *name = file;
    else
      errors.push_back(why);
  };
  // The thumbnails must be made before the loop below moves the overlay's pictures away, as both
  // pointers may refer to them.
  thumbnail(small_before, "before", &e.before);
  thumbnail(small_after, "after", &e.after);
  if (drawn) {
    bool written = true;
    std::string why;
    // Stops at the first failure. The drawing is written last and linked only if all its pictures
    // are there, so no link leads to an overlay with gaps.
    for (std::size_t i = 0; i < shown && written; ++i)
      written = WritePicture(dir_ + "/pages/" + drawing.image_names[i],
                             std::move(drawing.images[i]), &why);
    const std::string file = std::string(stem) + "-overlay.svg";
    if (written && WriteText(dir_ + "/" + file, drawing.svg, &why))
      e.overlay = file;
    else
      errors.push_back(why);
  }
  // The slow drawing and writing are over by now, so threads wait for each other only during these
  // appends.
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(e));
  errors_.insert(errors_.end(), errors.begin(), errors.end());
}

void BatchReport::FailFile(int file, const std::string& input,
                           const std::string& failure) {
  std::lock_guard<std::mutex> lock(mutex_);
  bool any = false;
  for (Entry& e : entries_) {
    if (e.file != file) continue;
    any = true;
    // A page that had already failed keeps its own, more exact reason.
    if (e.findings.outcome == Outcome::kFailed) continue;
    e.findings.outcome = Outcome::kFailed;
    e.failure = failure;
  }
  // With no page added for the file, one entry with page 0 stands for it, so the failure still
  // gets a row.
  if (any) return;
  Entry e;
  e.file = file;
  e.input = input;
  e.findings.outcome = Outcome::kFailed;
  e.failure = failure;
  entries_.push_back(std::move(e));
}

namespace {

// The name of a page's file without its folder.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Summary's links and Row's ids both come from here and must match. Unlike the picture names, the
// file number is not padded: "1-2" for page 2 of the first file.
std::string PageId(const BatchReport::Entry& e) {
  return std::to_string(e.file + 1) + "-" + std::to_string(e.page);
}

}  // namespace

// Finish calls this with the mutex held. It must not lock again, because std::mutex is not
// recursive.
std::string BatchReport::Summary(double seconds, int threads) const {
  int counts[4] = {0, 0, 0, 0}, look = 0, turned = 0;
  for (const Entry& e : entries_) {
    // The outcome's enum value is the index, so a new Outcome needs a larger array and a place in
    // the list below.
    ++counts[static_cast<int>(e.findings.outcome)];
    look += NeedsALook(e);
    turned += e.findings.turn != 0;
  }
  const int pages = static_cast<int>(entries_.size());
  std::string html = "<h1>skewmend " + Escaped(command_) + ": " +
                     std::to_string(pages) + (pages == 1 ? " page" : " pages") +
                     "</h1>\n";
  html += "<p class=\"summary\" id=\"summary\"><b id=\"count-pages\">" +
          std::to_string(pages) + "</b> pages in " + Fixed(seconds, 2) +
          " s on " + std::to_string(threads) +
          (threads == 1 ? " thread" : " threads") + ":";
  // Continues the sentence, for example "12 pages in 3.40 s on 4 threads: 9 deskewed, 2 left alone
  // as upright, 0 left alone as unsure, 1 failed".
  for (Outcome outcome : {Outcome::kDeskewed, Outcome::kUpright,
                          Outcome::kUnsure, Outcome::kFailed})
    html += std::string(outcome == Outcome::kDeskewed ? " " : ", ") +
            "<b id=\"count-" + OutcomeKey(outcome) + "\">" +
            std::to_string(counts[static_cast<int>(outcome)]) + "</b> " +
            OutcomeText(outcome);
  html += std::string("; <b id=\"count-turned\">") + std::to_string(turned) +
          "</b> " + (writes_ ? "turned" : "found turned") +
          " by a quarter or half turn; <b id=\"count-look\">" +
          std::to_string(look) + "</b> need a look.</p>\n";
  // The pages needing a look, as links: the list works without the script.
  if (look > 0) {
    html += "<p>Needs a look:";
    for (const Entry& e : entries_)
      if (NeedsALook(e))
        html += " <a href=\"#page-" + PageId(e) + "\">" +
                Escaped(FileName(e.input)) +
                (e.page > 0 ? " p" + std::to_string(e.page) : std::string()) +
                "</a>";
    html += "</p>\n";
  }
  return html;
}

// The head has ten columns when pages are written and nine when they are only looked at. Row must
// give the same number of cells in the same order.
std::string BatchReport::TableStart() const {
  return std::string(
             "<nav id=\"controls\">Sort: <a data-sort=\"order\" "
             "href=\"#sort=order\">as run</a> <a data-sort=\"confidence\" "
             "href=\"#sort=confidence\">by confidence, lowest first</a> <a "
             "data-sort=\"tilt\" href=\"#sort=tilt\">by tilt, largest "
             "first</a> &nbsp; Show: <a data-filter=\"all\" "
             "href=\"#filter=all\">all pages</a> <a data-filter=\"look\" "
             "href=\"#filter=look\">only those that need a look</a> <a "
             "data-filter=\"turned\" href=\"#filter=turned\">only the "
             "turned</a> &nbsp; <span id=\"shown\"></span></nav>\n") +
         "<table id=\"pages\">\n<thead><tr><th>#</th><th>page</th><th>" +
         (writes_ ? "before</th><th>after" : "scan") +
         "</th><th>tilt</th><th>evidence</th><th>confidence</th><th>" +
         (writes_ ? "turned" : "turn to upright") +
         "</th><th>outcome</th><th>overlay</th></tr></thead>\n<tbody>\n";
}

namespace {

// The cell of the page's name, size, folder and output.
std::string NameCell(const BatchReport::Entry& e) {
  // npos means the input was given without a folder, and that line is then left out.
  const std::size_t slash = e.input.find_last_of("/\\");
  return "<td title=\"" + Escaped(e.input) + "\"><b>" +
         Escaped(FileName(e.input)) + "</b>" +
         (e.page > 0 ? " page " + std::to_string(e.page) : std::string()) +
         (e.width > 0
              ? "<br><small>" + std::to_string(e.width) + "x" +
                    std::to_string(e.height) + ", " + std::to_string(e.bpp) +
                    (e.bpp == 1 ? " bit" : " bits") + "</small>"
              : "") +
         (slash != std::string::npos
              ? "<br><small>in " + Escaped(e.input.substr(0, slash)) +
                    "</small>"
              : "") +
         (!e.output.empty() && e.findings.outcome != Outcome::kFailed
              ? "<br><small>to " + Escaped(e.output) + "</small>"
              : "") +
         "</td>";
}

// The cell of the turn made, and which way up the text was told.
std::string TurnCell(const PageFindings& f) {
  // The turn and the orientation are shown apart, because a page can have an orientation told for
  // it and still not be turned.
  std::string html =
      "<td class=\"turn\">" +
      (f.turn != 0 ? "<b>" + std::to_string(f.turn) + "&deg;</b> clockwise"
                   : std::string("&mdash;"));
  if (f.orientation)
    html +=
        "<br><small>" +
        (f.orientation->degrees == SKEWMEND_FIND_UNSURE
             ? std::string("which way is up: unsure")
             : (f.orientation->degrees == 0
                    ? std::string("text upright")
                    : "text turned " + std::to_string(f.orientation->degrees) +
                          "&deg;") +
                   ", confidence " + Fixed(f.orientation->confidence, 2) +
                   (TurnedNearTheMargin(f)
                        ? " <span class=\"near-margin\">(decided near the "
                          "margin: worth a look)</span>"
                        : "")) +
        "</small>";
  return html + "</td>";
}

}  // namespace

std::string BatchReport::Row(const Entry& e, int order) const {
  const PageFindings& f = e.findings;
  const bool needs_look = NeedsALook(e);
  // The data attributes hold tilt and confidence to three decimals, finer than the two in the
  // cells. A missing value is left empty, which keeps it apart from a real 0.
  std::string html =
      "<tr id=\"page-" + PageId(e) + "\" data-order=\"" +
      std::to_string(order) + "\" data-outcome=\"" + OutcomeKey(f.outcome) +
      "\" data-tilt=\"" + (f.tilt_degrees ? Fixed(*f.tilt_degrees, 3) : "") +
      "\" data-confidence=\"" + (f.confidence ? Fixed(*f.confidence, 3) : "") +
      "\" data-turn=\"" + std::to_string(f.turn) + "\" data-look=\"" +
      (needs_look ? "1" : "0") + "\"" + (needs_look ? " class=\"look\"" : "") +
      ">";
  html += "<td class=\"number\">" + std::to_string(order) + "</td>";
  html += NameCell(e);
  // The loop compares addresses, not text, to tell the two thumbnails apart, since both names may
  // be empty. A command that only looks stops before the second cell.
  for (const std::string* thumb : {&e.before, &e.after}) {
    if (thumb == &e.after && !writes_) break;
    html += "<td>";
    // The names go in unescaped: AddPage builds them from numbers and fixed words alone.
    if (!thumb->empty())
      html += "<a href=\"" + *thumb + "\"><img src=\"" + *thumb + "\" alt=\"" +
              (thumb == &e.before ? "before" : "after") + "\"></a>";
    else
      html += "&mdash;";
    html += "</td>";
  }
  html += "<td class=\"number\">" +
          (f.tilt_degrees ? Fixed(*f.tilt_degrees, 2) + "&deg;" : "&mdash;") +
          "</td>";
  html +=
      "<td>" + (f.evidence.empty() ? "&mdash;" : Escaped(f.evidence)) + "</td>";
  html += "<td class=\"number\">" +
          (f.confidence ? Fixed(*f.confidence, 2) : "&mdash;") + "</td>";
  html += TurnCell(f);
  html += "<td class=\"outcome outcome-" + std::string(OutcomeKey(f.outcome)) +
          "\">" + OutcomeText(f.outcome);
  if (!e.failure.empty())
    html += "<div class=\"message\">" + Escaped(e.failure) + "</div>";
  // Doubts are listed whatever the outcome, so a deskewed page shows why it is highlighted.
  for (const std::string& d : f.doubts)
    html += "<div class=\"doubt\">" + Escaped(d) + "</div>";
  html += "</td><td>";
  html += e.overlay.empty() ? "&mdash;"
                            : "<a href=\"" + e.overlay + "\">overlay</a>";
  return html + "</td></tr>\n";
}

namespace {

// The page's template with its title and body put in.
std::string FromTemplate(const std::string& title, const std::string& body) {
  // The built-in page must hold both markers: replace throws std::out_of_range when find gives
  // npos. The numbers 7 and 6 are the markers' lengths. The body goes in last, so a page name that
  // contains "@TITLE@" is not taken for the marker.
  std::string page = kReportPage;
  const std::size_t t = page.find("@TITLE@");
  page.replace(t, 7, title);
  const std::size_t b = page.find("@BODY@");
  page.replace(b, 6, body);
  return page;
}

}  // namespace

bool BatchReport::Finish(double seconds, int threads, std::string* error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Threads add pages in the order they finish; sorting by file and then page makes the report
  // follow the batch. It has to come before the rows, whose numbers count from 1 in this order.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) {
              return a.file != b.file ? a.file < b.file : a.page < b.page;
            });
  std::string body = Summary(seconds, threads) + TableStart();
  int order = 0;
  for (const Entry& e : entries_) body += Row(e, ++order);
  body += "</tbody>\n</table>\n";
  // These errors keep the order in which they were added and do not make Finish fail; its result
  // tells only whether index.html was written.
  if (!errors_.empty()) {
    body += "<p class=\"message\">Pictures that could not be written:</p><ul>";
    for (const std::string& why : errors_)
      body += "<li class=\"message\">" + Escaped(why) + "</li>";
    body += "</ul>\n";
  }
  const std::string title = "skewmend " + Escaped(command_) + ": " +
                            std::to_string(entries_.size()) + " pages";
  return WriteText(dir_ + "/index.html", FromTemplate(title, body), error);
}

}  // namespace skewmend::tool
