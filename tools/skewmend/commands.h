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

// Option values shared by deskew and replay; false for a bad value.
bool ParseDepthOption(const std::string& text, int* bpp);        // 1, 8, 24
bool ParseThresholdOption(const std::string& text, int* value);  // 0..255
bool ParseDpiOption(const std::string& text, int dpi[2]);        // X[,Y]
bool ParseAlignOption(const std::string& text, bool* right);     // left|right

}  // namespace skewmend::tool
