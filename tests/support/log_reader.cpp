#include "support/log_reader.h"

#include "frame/log.h"
#include "support/test_env.h"

namespace skewmend::test {

namespace {
constexpr char kLineBreak[] = "\r\n";
// After the line break: "yyyy/mm/dd hh:mm:ss.mmm   Thread ID(xxxxxxxx) : "
// for a four-digit year.
constexpr std::size_t kPrefixLength = 48;
constexpr char kPrefixEnd[] = ") : ";
}  // namespace

std::string LogPath() { return TempFolder() + "Skewmend.log"; }

void EnableLog(bool on) {
  SetSettingDword("WriteLog", on ? 1 : 0);
  ResetLogStateForTesting();
}

std::vector<std::string> LogLines() {
  const std::string text = ReadFileBytes(LogPath());
  std::vector<std::string> lines;
  // Every line starts with a line break, so the text before the first one
  // is empty.
  std::size_t start = text.find(kLineBreak);
  while (start != std::string::npos) {
    start += sizeof kLineBreak - 1;
    std::size_t end = text.find(kLineBreak, start);
    lines.push_back(text.substr(
        start, end == std::string::npos ? std::string::npos : end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> LogMessages() {
  std::vector<std::string> messages = LogLines();
  for (std::string& line : messages) {
    // A line without the expected prefix is kept whole, so it shows.
    if (line.size() >= kPrefixLength &&
        line.compare(kPrefixLength - 4, 4, kPrefixEnd) == 0)
      line.erase(0, kPrefixLength);
  }
  return messages;
}

void LogOnTest::SetUp() {
  RemoveFile(LogPath());
  EnableLog(true);
}

void LogOnTest::TearDown() {
  RemoveSetting("WriteLog");
  ResetLogStateForTesting();
  RemoveFile(LogPath());
}

void FreshLibraryTest::SetUp() {
  RemoveSettingsKey();
  RemoveFile(LogPath());
  ResetLogStateForTesting();
}

}  // namespace skewmend::test
