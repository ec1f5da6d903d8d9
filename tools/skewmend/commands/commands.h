// The subcommands of the skewmend tool, one file each.  Each adds itself to
// the tool's command line (options.h) and, when run, reports every problem
// as one line on standard error and returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "commands/options.h"
#include "host/image.h"
#include "io/raster.h"
#include "io/safe_output.h"
#include "review/overlay.h"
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

// One line on standard error for each of the library's Linux settings files
// that it would ignore for its form.
void WarnAboutUnreadSettings();

// A raster as the host layer takes a scan, with its resolution.
host::ScanImage ScanOf(const Raster& scan);
}  // namespace skewmend::tool
