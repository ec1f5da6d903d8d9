// --report DIR: a batch as a static web page for people who check it by
// eye.  DIR/index.html lists every page with thumbnails before and after
// (files in DIR/pages; before only for a command that only looks), its
// tilt, evidence, confidence, turn and outcome, and a link to its overlay
// picture; a summary heads it, and a little script of its own sorts the
// rows and keeps only those that need a look or were turned.  It needs no
// server and no network, and reads in order with scripting off.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "io/raster.h"
#include "review/overlay.h"
#include "review/page_findings.h"

namespace skewmend::tool {

// Where the corners of a page's deskew request came from, for its overlay:
// given to deskew, or found by the page finder (the whole scan when it was
// unsure).
CornersFrom CornersFromFindings(const PageFindings& findings);

class BatchReport {
 public:
  // Makes DIR and DIR/pages where missing.  An earlier report's files in
  // them are replaced.  `writes`: the command writes the pages it is given
  // (deskew, rotate); else it only looks at them (find), and the outcomes
  // say what deskew --auto would do.
  bool Open(const std::string& dir, const std::string& command, bool writes,
            std::string* error);

  // One page, from any thread: its thumbnails and overlay are written at
  // once.  `before` and `after` may be null (a page that could not be read
  // or made); `page` counts from 1, 0 for a file that could not be opened.
  // `failure` is set for a failed page.  A turned page's overlay is drawn
  // over `before` turned the same way.
  struct Entry {
    int file = 0;  // the input's position in the batch
    int page = 0;
    std::string input;
    std::string output;
    PageFindings findings;
    std::string failure;
    std::string before, after, overlay;  // file names within DIR
    int width = 0, height = 0, bpp = 0;  // the input page's
  };
  void AddPage(Entry entry, const Raster* before, const Raster* after);
  // A file whose pages were already added failed as a whole afterwards (its
  // output could not be written): they are all failed with `failure`.
  void FailFile(int file, const std::string& input, const std::string& failure);

  // Writes DIR/index.html.
  bool Finish(double seconds, int threads, std::string* error);

  const std::string& dir() const { return dir_; }

 private:
  bool DrawOverlay(Entry* e, const Raster* before, const Raster* after,
                   const std::string& stem, VectorOverlay* drawing,
                   std::vector<std::string>* errors) const;
  const char* OutcomeKey(Outcome outcome) const;
  const char* OutcomeText(Outcome outcome) const;
  // The parts of the page: the counts and the pages to look at, the
  // controls and the table's head, one row.
  std::string Summary(double seconds, int threads) const;
  std::string TableStart() const;
  std::string Row(const Entry& e, int order) const;

  std::string dir_, command_;
  bool writes_ = true;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::vector<std::string> errors_;  // pictures that could not be written
};

// Whether a page needs a person's look: not done, unsure, or in doubt.
bool NeedsALook(const BatchReport::Entry& entry);

}  // namespace skewmend::tool
