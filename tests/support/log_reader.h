// Reading back what the library wrote to its diagnostic log.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skewmend::test {

// The log file in the tests' temporary folder.
std::string LogPath();

// Turns the log on (or off) for the library's next first use.
void EnableLog(bool on);

// The raw lines: the file split at "\r\n", the empty text before the first
// line break dropped.
std::vector<std::string> LogLines();

// The log's messages in order, each without its time and thread prefix.
std::vector<std::string> LogMessages();

// A fixture with the log switched on and no log file at the start of each
// test; the log is switched off again afterwards.
class LogOnTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A fixture for tests of the library as a process first meets it: no
// settings key and no log file, and the log's state reset, before and after
// each test.
class FreshLibraryTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override { SetUp(); }
};

}  // namespace skewmend::test
