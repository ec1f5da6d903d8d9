// The subcommands of the skewmend tool, one file each.  Each adds itself to
// the tool's command line (options.h) and, when run, reports every problem
// as one line on standard error and returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "host/image.h"
#include "options.h"
#include "overlay.h"
#include "raster.h"
#include "safe_output.h"
#include "skewmend.h"
#include "skewmend_find.h"

namespace skewmend::tool {

Command AddRotateCommand(CLI::App* tool);
Command AddDeskewCommand(CLI::App* tool);
Command AddSizeCommand(CLI::App* tool);
Command AddReplayCommand(CLI::App* tool);
Command AddTestPageCommand(CLI::App* tool);
Command AddFindCommand(CLI::App* tool);

// The raster as the library sees it: the whole image is the rectangle.
IMAGEDESC DescribeRaster(Raster* image);

// Writes `result` to `path` under `policy`, converted to `depth` bits first
// unless that is 0 or the result's own; false with a message naming the
// file.  `inputs` are the files the command read.  What the output format
// needed changed is said on standard error.
bool WriteResult(const std::string& command, const std::string& path,
                 const Raster& result, int depth,
                 const std::vector<std::string>& inputs,
                 const OutputPolicy& policy, std::string* error);

// As WriteResult, for a picture people look at (an overlay, a report's
// picture): a PNG is compressed for speed rather than size.
bool WriteReviewPicture(const std::string& command, const std::string& path,
                        Raster picture, const std::vector<std::string>& inputs,
                        const OutputPolicy& policy, std::string* error);

// One line on standard error for each of the library's Linux settings files
// that it would ignore for its form.
void WarnAboutUnreadSettings();

// A raster as the host layer takes a scan, with its resolution.
host::ScanImage ScanOf(const Raster& scan);
// The finder's picture of `scan`, the image it searched: the corners it
// measured and its evidence, headed by the options for deskew (--turn
// first when `turn` is not 0) and, when it is unsure, that deskew --auto
// leaves the page alone.
FindScene FoundScene(const Raster& scan, const skewmend_find_result& found,
                     int turn);

}  // namespace skewmend::tool
