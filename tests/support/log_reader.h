// Reading the diagnostic log back in tests.
#pragma once

#include <string>
#include <vector>

namespace skewmend::test {

// The log file's path in the test's temporary folder.
std::string LogPath();

// Turns the log on (or off) for the library's next first use.
void EnableLog(bool on);

// The messages of the log, each without its "\r\n" and its time and thread
// prefix; empty when there is no log file.
std::vector<std::string> LogMessages();

// The raw lines: the file split at "\r\n", the empty first one dropped.
std::vector<std::string> LogLines();

}  // namespace skewmend::test
