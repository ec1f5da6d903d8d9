// How a run of the tool ends: its exit statuses, and the one line on
// standard error that says why.
#pragma once

#include <string>

namespace skewmend::tool {

constexpr int kExitFailure = 1;  // a file, the library or the data failed
constexpr int kExitUsage = 2;    // the command line is wrong

// One line on standard error; the exit status to return.
int UsageError(const std::string& command, const std::string& message);
int Failure(const std::string& command, const std::string& message);

}  // namespace skewmend::tool
