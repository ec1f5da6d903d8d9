// The subcommands of the skewmend tool.  Each takes the arguments after its
// name, prints its own --help, reports every problem as one line on standard
// error and returns the process exit status.
#pragma once

#include <string>
#include <vector>

#include "raster.h"
#include "skewmend.h"

namespace skewmend::tool {

constexpr int kExitFailure = 1;  // a file, the library or the data failed
constexpr int kExitUsage = 2;    // the command line is wrong

int RunRotate(const std::vector<std::string>& args);
int RunDeskew(const std::vector<std::string>& args);
int RunSize(const std::vector<std::string>& args);
int RunReplay(const std::vector<std::string>& args);
int RunTestPage(const std::vector<std::string>& args);

// Shared by the subcommands.
int UsageError(const char* command, const std::string& message);
int Failure(const char* command, const std::string& message);

// The raster as the library sees it: the whole image is the rectangle.
IMAGEDESC DescribeRaster(Raster* image);

// --depth: 0 when absent, else 1, 8 or 24.
bool ParseDepthOption(const std::string& text, int* bpp);

}  // namespace skewmend::tool
