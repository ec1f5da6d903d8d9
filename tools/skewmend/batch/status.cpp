/*
 * Prints one line to standard error and returns the matching exit status, so a caller can report
 * and return in one statement.
 */
#include "batch/status.h"

#include <cstdio>

namespace skewmend::tool {

int UsageError(const std::string& command, const std::string& message) {
  // An empty command leaves the bare tool name.
  const std::string name = command.empty() ? "skewmend" : "skewmend " + command;
  std::fprintf(stderr, "%s: %s (see %s --help)\n", name.c_str(),
               message.c_str(), name.c_str());
  return kExitUsage;
}

int Failure(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "skewmend %s: %s\n", command.c_str(), message.c_str());
  return kExitFailure;
}

}  // namespace skewmend::tool
