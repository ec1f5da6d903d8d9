// CLI11's App and Option, for the files that define options or read the
// parsed command line.  CLI11's help formatter and config reader stay
// declared only: their virtual functions are defined after their classes,
// so each file that saw those bodies would compile them all again, seconds
// a file.  options.cpp compiles them once for the tool, and every file
// links to that copy; without it the tool fails to link, never silently.
#pragma once

#include <CLI/App.hpp>
