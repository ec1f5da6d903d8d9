#include "support/log_reader.h"

#include "frame/log.h"
#include "support/test_env.h"

namespace skewmend::test {

namespace {
// "yyyy/mm/dd hh:mm:ss.mmm   Thread ID(xxxxxxxx) : " for a four-digit year.
constexpr std::size_t kPrefixLength = 48;
}  // namespace

std::string LogPath() { return TempFolder() + "Skewmend.log"; }

void EnableLog(bool on) {
  SetSettingDword("WriteLog", on ? 1 : 0);
  ResetLogStateForTesting();
}

std::vector<std::string> LogLines() {
  // The file is "\r\n" line, "\r\n" line, ...: what precedes the first
  // "\r\n" is not a line.
  std::vector<std::string> lines;
  std::string text = ReadFileBytes(LogPath());
  std::size_t start = text.find("\r\n");
  while (start != std::string::npos) {
    start += 2;
    std::size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(
        start, end == std::string::npos ? std::string::npos : end - start));
    start = end;
  }
  return lines;
}

std::vector<std::string> LogMessages() {
  std::vector<std::string> messages;
  for (const std::string& line : LogLines())
    messages.push_back(line.size() >= kPrefixLength ? line.substr(kPrefixLength)
                                                    : line);
  return messages;
}

}  // namespace skewmend::test
