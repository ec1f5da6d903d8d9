#include "frame/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using test::LogLines;
using test::LogMessages;
using test::LogPath;

// Whether `text` has the shape of `pattern`: '9' stands for a digit, '_' for
// a digit or a space, '*' for any rest; every other character for itself.
bool HasShape(const std::string& text, const std::string& pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '*') return true;
    if (i >= text.size()) return false;
    char c = text[i];
    bool digit = c >= '0' && c <= '9';
    if (pattern[i] == '9'   ? !digit
        : pattern[i] == '_' ? !(digit || c == ' ')
                            : c != pattern[i])
      return false;
  }
  return text.size() == pattern.size();
}

using LogTest = test::FreshLibraryTest;

TEST_F(LogTest, OffUnlessWriteLogIsANonZeroDword) {
  struct Case {
    const char* name;
    void (*set)();
  } cases[] = {
      {"no key", [] {}},
      {"no value", [] { test::CreateSettingsKey(); }},
      {"zero", [] { test::SetSettingDword("WriteLog", 0); }},
      {"string", [] { test::SetSettingString("WriteLog", "1"); }},
      {"other value only", [] { test::SetSettingDword("image", 1); }},
  };
  for (const Case& c : cases) {
    test::RemoveSettingsKey();
    c.set();
    ResetLogStateForTesting();
    EXPECT_FALSE(LogEnabled()) << c.name;
    LogMessage("hello %d", 1);
    EXPECT_FALSE(test::FileExists(LogPath())) << c.name;
  }
}

TEST_F(LogTest, FirstMessageCreatesTheFileWithTheSpecifiedLineFormat) {
  test::EnableLog(true);
  EXPECT_TRUE(LogEnabled());
  LogMessage("skewmend.pos1 = (%d,%d)", 12, -3);
  LogMessage("%s", "second");
  std::string text = test::ReadFileBytes(LogPath());
  ASSERT_EQ(text.substr(0, 2), "\r\n");

  char thread[16];
  std::snprintf(thread, sizeof thread, "%8X",
                static_cast<unsigned>(platform::CurrentThreadId()));
  const std::string prefix =
      "9999/_9/_9 _9:99:99.999   Thread ID(" + std::string(thread) + ") : ";
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(HasShape(lines[0], prefix + "skewmend.pos1 = (12,-3)"))
      << lines[0];
  EXPECT_TRUE(HasShape(lines[1], prefix + "second")) << lines[1];
  // A 50-character prefix per line and no line end after the last message.
  EXPECT_EQ(text.size(), 2 * 50 + 23 + 6);
}

TEST_F(LogTest, MessagesOfAnyLengthAreWrittenWhole) {
  test::EnableLog(true);
  // 1023 characters fit the first buffer, 1024 need the second, 3000 the
  // third; each comes out whole.
  const std::size_t lengths[] = {0,    1,    1022, 1023, 1024,
                                 1025, 2047, 2048, 3000};
  std::vector<std::string> expected;
  for (std::size_t n : lengths) {
    std::string message(n, 'x');
    if (n > 0) message[n - 1] = 'E';
    LogMessage("%s", message.c_str());
    expected.push_back(message);
  }
  EXPECT_EQ(LogMessages(), expected);
}

TEST_F(LogTest, KeepsTheCallersLastErrorCode) {
  struct Case {
    const char* name;
    bool log_on;
    bool file_held;
  } cases[] = {{"log off", false, false},
               {"log on", true, false},
               {"file held by another writer", true, true}};
  for (const Case& c : cases) {
    test::RemoveFile(LogPath());
    test::EnableLog(c.log_on);
    test::ForeignWriter holder(c.file_held ? LogPath() : std::string());
    ASSERT_EQ(holder.holding(), c.file_held) << c.name;
    for (std::uint32_t code : {0u, 5u, 1234u}) {
      test::SetLastError(code);
      LogMessage("message %u", code);  // the first call also reads the setting
      EXPECT_EQ(test::LastError(), code) << c.name;
    }
  }
}

TEST_F(LogTest, LinesAreDroppedWhileAnotherWriterHoldsTheFile) {
  test::EnableLog(true);
  LogMessage("before");
  {
    test::ForeignWriter holder(LogPath());
    ASSERT_TRUE(holder.holding());
    LogMessage("dropped");
  }
  LogMessage("after");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"before", "after"}));
}

#ifndef _WIN32
// A disk that fills up in the middle of a line: the line is taken back, the
// ones before it stay, and logging goes on once there is room again.
TEST_F(LogTest, ALineTheDiskCannotTakeWholeLeavesNothing) {
  test::EnableLog(true);
  LogMessage("before");
  const std::size_t size = test::ReadFileBytes(LogPath()).size();
  for (std::size_t room :
       {std::size_t{0}, std::size_t{10}, std::size_t{52}, std::size_t{60}}) {
    test::ScopedFileSizeLimit full(size + room);
    LogMessage("a message that does not fit in %zu more bytes", room);
    EXPECT_EQ(test::ReadFileBytes(LogPath()).size(), size) << room;
  }
  LogMessage("after");
  EXPECT_EQ(LogMessages(), (std::vector<std::string>{"before", "after"}));
}
#endif

TEST_F(LogTest, TheSettingIsReadOncePerProcess) {
  test::EnableLog(false);
  LogMessage("not written");
  test::SetSettingDword("WriteLog", 1);  // switched on while loaded
  LogMessage("still not written");
  EXPECT_FALSE(test::FileExists(LogPath()));

  ResetLogStateForTesting();  // as a process that loads the library anew
  LogMessage("written");
  test::RemoveSettingsKey();  // switched off: this process keeps logging
  LogMessage("also written");
  EXPECT_EQ(LogMessages(),
            (std::vector<std::string>{"written", "also written"}));
}

TEST_F(LogTest, ATempFolderWithNoRoomForTheFileNameGivesUpLogging) {
  test::EnableLog(true);
  // 250 characters fit the folder buffer; the file name no longer does.
  // Built of short names, as a real folder would be.
  const std::string base = test::TempFolder();
  const char separator = base.back();
  std::string folder = base;
  while (folder.size() < 250) {
    folder.append(std::min<std::size_t>(40, 249 - folder.size()), 'd');
    folder += separator;
  }
  ASSERT_EQ(folder.size(), 250u);
  {
    test::ScopedTempFolder redirect(folder);
    test::SetLastError(7);
    LogMessage("nowhere to go");
    EXPECT_EQ(test::LastError(), 7u);
  }
  LogMessage("given up for the process");
  EXPECT_FALSE(test::FileExists(LogPath()));
  EXPECT_FALSE(test::FileExists("Skewmend.log"))
      << "no fallback to the bare name";
}

TEST_F(LogTest, FirstUseFromManyThreadsWritesOnlyWholeLines) {
  test::EnableLog(true);
  constexpr int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 20; ++i) LogMessage("thread %d line %d", t, i);
    });
  for (std::thread& t : threads) t.join();
  // Contending writers drop lines, but every line that is there is whole.
  std::vector<std::string> messages = LogMessages();
  ASSERT_FALSE(messages.empty());
  for (const std::string& m : messages)
    EXPECT_TRUE(HasShape(m, "thread 9 line 9") ||
                HasShape(m, "thread 9 line 99"))
        << m;
}

}  // namespace
}  // namespace skewmend
