// The subcommands of the skewmend tool, one file each.  Each adds itself to
// the tool's command line (options.h) and, when run, reports every problem
// as one line on standard error and returns the process exit status.
#pragma once

#include <string>
#include <vector>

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

// The page finder on a scan read from a file (find.cpp), for find and
// deskew --auto: the corners are chosen for the deskew they will be given
// to.  False with a message when the finder refuses the image.
struct FindRequest {
  bool right = false;     // the page at the right end of the output
  bool bilinear = false;  // the deskew samples bilinearly
  double max_tilt = 0;    // search up to this tilt when beyond the default
  int dpi[2] = {0, 0};    // 0: the file's resolution, or 300
};
bool FindPageInScan(const Raster& scan, const FindRequest& request,
                    skewmend_find_result* found, std::string* error);
PageGeometry GeometryOf(const skewmend_find_result& found);
// The whole scan as an upright page: deskewing it copies the scan.
PageGeometry WholeScan(const Raster& scan);
// The clockwise turn that puts the scan's content upright: 0 when it is
// upright or the finder is unsure which way is up, else 90, 180 or 270.
// `found` (may be null) receives what the finder told.
int UprightTurn(const Raster& scan, const FindRequest& request,
                skewmend_find_orientation_result* found);
// The finder's picture of `scan`, the image it searched: the corners it
// measured and its evidence, headed by the options for deskew (--turn
// first when `turn` is not 0) and, when it is unsure, that deskew --auto
// leaves the page alone.
FindScene FoundScene(const Raster& scan, const skewmend_find_result& found,
                     int turn);

}  // namespace skewmend::tool
