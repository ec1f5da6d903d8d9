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

std::string LogFilePath() { return TempFolder() + "Skewmend.log"; }

std::vector<std::string> LogMessages() {
  const std::string text = ReadFileBytes(LogFilePath());
  std::vector<std::string> messages;
  // Every line starts with a line break, so the text before the first one
  // is empty.
  std::size_t start = text.find(kLineBreak);
  while (start != std::string::npos) {
    start += sizeof kLineBreak - 1;
    std::size_t end = text.find(kLineBreak, start);
    std::string line = text.substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // A line without the expected prefix is kept whole, so it shows.
    if (line.size() >= kPrefixLength &&
        line.compare(kPrefixLength - 4, 4, kPrefixEnd) == 0)
      line.erase(0, kPrefixLength);
    messages.push_back(line);
    start = end;
  }
  return messages;
}

void LogOnTest::SetUp() {
  RemoveFile(LogFilePath());
  SetSettingDword("WriteLog", 1);
  ResetLogStateForTesting();
}

void LogOnTest::TearDown() {
  RemoveSetting("WriteLog");
  ResetLogStateForTesting();
  RemoveFile(LogFilePath());
}

}  // namespace skewmend::test
