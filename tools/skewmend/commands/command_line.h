// CLI11, for the files that define options or read the parsed command line.
// The others see only the declarations in options.h: CLI11 is header-only
// and costs seconds of compiling in each file that includes it.
#pragma once

#include <CLI/CLI.hpp>
