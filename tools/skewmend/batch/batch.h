// How the commands that turn image pages into image pages run over files:
// one input to one output, or many inputs into a folder or after a name
// pattern, on several threads.  Every page of a file is read, handed to the
// command's page job and written in order; every output goes through
// SafeOutput.  Results go to standard output (the files), everything else
// to standard error.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/status.h"
#include "io/image_file.h"
#include "io/safe_output.h"
#include "review/page_findings.h"

namespace skewmend::tool {

// The options every such command shares.
struct FileOptions {
  std::vector<std::string> files;  // IN OUT, or the inputs of a batch
  std::string output_dir;
  std::string output_pattern;
  OutputPolicy policy;
  std::optional<FileFormat> format;
  int page = 0;  // 1-based; 0 all of them
  bool strict = false;
  ReadSettings reading;  // --keep-damaged
  int quality = 90;
  PngCompression png = PngCompression::kFast;
  int jobs = 0;  // 0: one per core
  int dpi[2] = {0, 0};
  int depth = 0;
  std::string report_dir;  // --report: a web page of the run, when given
};

// What a page job makes of a page: the page to write, and what is said of
// it.
struct PageDone {
  Page page;
  PageFindings findings;  // for --report
  // What the job has to say about the page ("left unrotated"), put on
  // standard error after the page's name.
  std::vector<std::string> notes;
  // The page is its input turned clockwise by this (90, 180 or 270) and
  // nothing else: a JPEG written as JPEG is then turned without decoding
  // where it can be, the file's own bytes moved, nothing lost.
  int turn_only = 0;
};

// One page in, one page out.  `out->page` arrives with the input's
// resolution, colour profile and compression; the job sets its raster (and
// may change the rest), and may draw it on up to `threads` threads.
// Returns 0, or kExitFailure / kExitUsage with `error` set.  Called on
// several threads at once for different pages: a job keeps no state of its
// own between calls.
using PageJob = std::function<int(const Page& in, int threads, PageDone* out,
                                  std::string* error)>;

// Runs `job` on every page of every input; the exit status.
int RunFiles(const std::string& command, const FileOptions& o,
             const PageJob& job);

// For commands that only look at pages (a page finder's "find"): the
// inputs, and the shared options that apply to reading them.
struct InputOptions {
  std::vector<std::string> files;
  int page = 0;  // 1-based; 0 all of them
  bool strict = false;
  ReadSettings reading;  // --keep-damaged
  int jobs = 0;          // 0: one per core
  int dpi[2] = {0, 0};
  std::string report_dir;  // --report: a web page of the run, when given
};

// Where a page that is looked at comes from.
struct PagePlace {
  std::string where;  // its file, and its page when the file has several
  std::string input;  // the file as given ("-" for standard input)
  int file = 0;       // the input's position among the inputs, from 0
  int page = 1;       // from 1
  int pages = 1;      // in its file
};

// What looking at a page gave: the text to print, and what was found for
// the report.
struct PageSeen {
  std::string printed;
  PageFindings findings;
};

// Looks at one page; 0, or kExitFailure / kExitUsage with `error` set.
// Called on several threads at once, like a PageJob.
using PageLook = std::function<int(const PagePlace& place, const Page& in,
                                   PageSeen* seen, std::string* error)>;

// Runs `look` on every page of every input, files on -j threads; what it
// prints is written to `out` in the order of the inputs and their pages.
// A file that fails is reported and skipped; the exit status.  With more
// than one input a summary line ends standard error.
int LookAtFiles(const std::string& command, const InputOptions& o,
                const PageLook& look, std::FILE* out = stdout);

// The output name for `input` under --output-dir or --output PATTERN
// ({name}, {stem}, {ext} and {dir} of the input).
std::string OutputName(const FileOptions& o, const std::string& input);

}  // namespace skewmend::tool
