// The Linux forms of the settings values and of the diagnostic files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "frame/log.h"
#include "frame/settings.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using PosixFilesTest = test::FreshLibraryTest;

// Accepted content is the lower-case prefix, exactly eight hex digits of either case and at most a
// line ending. Short numbers, trailing text and an empty file are refused.
TEST_F(PosixFilesTest, ValueFilesUseTheRegistryExportNotation) {
  struct Case {
    const char* content;
    bool is_dword;
    std::uint32_t value;
  } cases[] = {
      {"dword:0000002a", true, 42},
      {"dword:0000002A\n", true, 42},
      {"dword:ffffffff\r\n", true, 0xFFFFFFFF},
      {"dword:2a", false, 0},
      {"DWORD:0000002a", false, 0},
      {"dword:0000002a junk", false, 0},
      {"dword:0000002g", false, 0},
      {"42", false, 0},
      {"", false, 0},
  };
  for (const Case& c : cases) {
    test::SetSettingString("image", c.content);
    std::uint32_t value = 0;
    EXPECT_EQ(ReadSettingDword("image", &value), c.is_dword) << c.content;
    if (c.is_dword) {
      EXPECT_EQ(value, c.value) << c.content;
    }
  }
  // Replaces the empty content left by the last case. The number is written in lower case and
  // padded to eight digits, so 0xABC becomes 00000abc.
  ASSERT_TRUE(WriteSettingDword("image", 0xABC));
  std::string folder =
      std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tarnwick/Skewmend/";
  EXPECT_EQ(test::ReadFileBytes(folder + "image"), "dword:00000abc\n");
}

TEST_F(PosixFilesTest, TheLogIsPrivateAndNeverWrittenThroughALink) {
  test::EnableLog(true);
  const std::string log = test::LogPath();
  LogMessage("first");
  struct stat st;
  ASSERT_EQ(stat(log.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A symbolic link planted where the log goes is not followed.
  const std::string victim = test::TempFolder() + "victim";
  test::RemoveFile(log);
  {
    int fd = open(victim.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    close(fd);
  }
  ASSERT_EQ(symlink(victim.c_str(), log.c_str()), 0);
  LogMessage("through a symbolic link");
  EXPECT_EQ(test::ReadFileBytes(victim), "");

  // Nor is a second name of another file.
  test::RemoveFile(log);
  ASSERT_EQ(link(victim.c_str(), log.c_str()), 0);
  LogMessage("through a hard link");
  EXPECT_EQ(test::ReadFileBytes(victim), "");

  // Nor a log others may write into: its lines are dropped, the file kept.
  test::RemoveFile(log);
  LogMessage("mine");
  ASSERT_EQ(chmod(log.c_str(), 0622), 0);
  LogMessage("for anyone to change");
  ASSERT_EQ(chmod(log.c_str(), 0600), 0);
  EXPECT_EQ(test::LogMessages(), std::vector<std::string>{"mine"});

  test::RemoveFile(log);
  test::RemoveFile(victim);
  LogMessage("again");
  EXPECT_EQ(test::LogMessages(), std::vector<std::string>{"again"});
}

}  // namespace
}  // namespace skewmend
