// The subcommands of the skewmend tool, one file each.  Each adds itself to
// the tool's command line (options.h) and, when run, reports every problem
// as one line on standard error and returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "options.h"
#include "raster.h"
#include "safe_output.h"
#include "skewmend.h"

namespace skewmend::tool {

Command AddRotateCommand(CLI::App* tool);
Command AddDeskewCommand(CLI::App* tool);
Command AddSizeCommand(CLI::App* tool);
Command AddReplayCommand(CLI::App* tool);
Command AddTestPageCommand(CLI::App* tool);

// The raster as the library sees it: the whole image is the rectangle.
IMAGEDESC DescribeRaster(Raster* image);

// Writes `result` to `path` under `policy`, converted to `depth` bits first
// unless that is 0 or the result's own; false with a message naming the
// file.  `inputs` are the files the command read.
bool WriteResult(const std::string& path, const Raster& result, int depth,
                 const std::vector<std::string>& inputs,
                 const OutputPolicy& policy, std::string* error);

// One line on standard error for each of the library's Linux settings files
// that it would ignore for its form.
void WarnAboutUnreadSettings();

}  // namespace skewmend::tool
