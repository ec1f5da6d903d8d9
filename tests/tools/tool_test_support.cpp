/*
 * Starts the built program as a child process, collects how it ended and what it printed, and
 * makes, reads and checks the images and reports the tests compare. Each run passes through Start,
 * which sends the child's output to numbered files, and then FinishTool, which waits for the child
 * before reading those files. Paths come from WorkPath, which keeps each test's files in a folder
 * named after it. Failures on the way are recorded as test failures rather than thrown.
 */
#include "tool_test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <sstream>

#include "io/image_file.h"
#include "support/test_env.h"

extern char** environ;

namespace skewmend::tool::test {

namespace {

// `launcher` runs the tool: empty, or a program found on the PATH and its
// words before the tool's.
RunningTool Start(const std::vector<std::string>& launcher,
                  const std::vector<std::string>& args, int input_fd,
                  int error_fd) {
  // The number keeps apart the output files of several runs in one test, even when they overlap.
  static std::atomic<int> runs{0};
  const std::string tag = std::to_string(runs.fetch_add(1));
  RunningTool running;
  running.out_path = WorkPath("tool-stdout-" + tag + ".txt");
  running.err_path = WorkPath("tool-stderr-" + tag + ".txt");
  std::vector<std::string> words = launcher;
  words.push_back(SKEWMEND_TOOL_FILE);
  words.insert(words.end(), args.begin(), args.end());
  // These pointers lead into `words`, which must stay unchanged until the spawn; the closing null
  // marks the end of the list.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With no input given, /dev/null makes a read end at once instead of waiting on the test
  // runner's own input.
  if (input_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, input_fd, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, running.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (error_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, error_fd, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, running.err_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  // On failure the pid stays -1, which tells FinishTool that there is nothing to wait for.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
    running.pid = pid;
  else
    ADD_FAILURE() << "cannot start " << argv[0];
  posix_spawn_file_actions_destroy(&actions);
  return running;
}

}  // namespace

RunningTool StartTool(const std::vector<std::string>& args, int input_fd,
                      int error_fd) {
  return Start({}, args, input_fd, error_fd);
}

ToolRun RunToolUnder(const std::vector<std::string>& launcher,
                     const std::vector<std::string>& args) {
  return FinishTool(Start(launcher, args, -1, -1));
}

ToolRun RunToolWithLimits(const std::vector<std::string>& limits,
                          const std::vector<std::string>& args) {
  // The "--" ends prlimit's own options, so that it takes what follows as the command to run.
  std::vector<std::string> launcher = {"prlimit"};
  launcher.insert(launcher.end(), limits.begin(), limits.end());
  launcher.push_back("--");
  return RunToolUnder(launcher, args);
}

// Blocks until the child ends and reaps it, so call it once per started tool. A caller feeding a
// pipe must close the writing end first if the tool reads to the end of its input.
ToolRun FinishTool(const RunningTool& running) {
  ToolRun run;
  if (running.pid > 0) {
    int wait_status = 0;
    waitpid(running.pid, &wait_status, 0);
    if (WIFEXITED(wait_status)) run.status = WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) run.signal = WTERMSIG(wait_status);
  }
  run.out = skewmend::test::ReadFileBytes(running.out_path);
  run.err = skewmend::test::ReadFileBytes(running.err_path);
  return run;
}

ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& input) {
  const int fd = input.empty() ? -1 : open(input.c_str(), O_RDONLY);
  if (!input.empty() && fd < 0) ADD_FAILURE() << "cannot open " << input;
  const ToolRun run = FinishTool(StartTool(args, fd));
  // The child has its own duplicate; this closes only the test's copy.
  if (fd >= 0) close(fd);
  return run;
}

std::string WorkPath(const std::string& name) {
  // A folder per test, since the tool refuses to replace an output unasked.
  static const std::string root = [] {
    std::string f = skewmend::test::TempFolder() + "tool-work";
    mkdir(f.c_str(), 0700);
    return f + "/";
  }();
  const testing::TestInfo* test =
      testing::UnitTest::GetInstance()->current_test_info();
  std::string folder = root;
  // Outside a running test there is no name to use, and the path lies directly in the root. A
  // parameterised name holds slashes, which would ask for nested folders: "Samples/RealScan"
  // becomes "Samples_RealScan".
  if (test != nullptr) {
    for (char c : std::string(test->test_suite_name()) + "." + test->name())
      folder +=
          (std::isalnum(static_cast<unsigned char>(c)) || c == '.') ? c : '_';
    mkdir(folder.c_str(), 0700);
    folder += '/';
  }
  return folder + name;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

Raster SeededRaster(int width, int height, int bpp, std::uint32_t seed) {
  Raster image;
  std::string error;
  EXPECT_TRUE(AllocateRaster(width, height, bpp, &image, &error)) << error;
  // The xorshift below would stay at zero for ever if it started there; adding 1 lets seed 0 start
  // at 1.
  std::uint32_t state = seed * 2654435761u + 1;
  for (unsigned char& byte : image.pixels) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<unsigned char>(state >> 11);
  }
  // A row 13 pixels wide leaves 3 bits of its second byte unused; random values there would upset
  // comparisons of whole buffers.
  if (bpp == 1)
    for (int y = 0; y < height; ++y) ClearRowTail(image.row(y), width);
  return image;
}

Raster BlankPage(int width, int height) {
  Raster page;
  std::string error;
  EXPECT_TRUE(AllocateRaster(width, height, 8, &page, &error)) << error;
  FillRaster(&page, 250);
  return page;
}

std::string NotAnImage(const std::string& name) {
  const std::string path = WorkPath(name);
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << "not an image at all";
  return path;
}

// Bytes 10, 20, 30 give 10 + 5120 + 1966080 = 1971210. The coordinates are not checked here.
std::uint32_t PixelAt(const Raster& image, int x, int y) {
  const unsigned char* row = image.row(y);
  if (image.bpp == 24)
    return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
  if (image.bpp == 8) return row[x];
  return GetBit(image, x, y);
}

// A failed ASSERT leaves only this function; the calling test carries on.
void WriteOrFail(const std::string& path, const Raster& image) {
  std::string error;
  ASSERT_TRUE(WriteImageFile(path, image, &error)) << error;
}

Raster ReadOrFail(const std::string& path) {
  Raster image;
  std::string error;
  EXPECT_TRUE(ReadImageFile(path, &image, &error)) << error;
  return image;
}

void ExpectReportOverlay(const std::string& html, const std::string& report,
                         const std::string& id) {
  SCOPED_TRACE("overlay of " + id);
  const std::string name = "pages/" + id + "-overlay.svg";
  EXPECT_NE(html.find("href=\"" + name + "\""), std::string::npos);
  const std::string svg = skewmend::test::ReadFileBytes(report + "/" + name);
  ASSERT_NE(svg.find("<svg"), std::string::npos);
  int pictures = 0;
  const std::string href = "xlink:href=\"";
  for (std::size_t at = svg.find(href); at != std::string::npos;
       at = svg.find(href, at + 1)) {
    const std::size_t start = at + href.size();
    const std::string linked = svg.substr(start, svg.find('"', start) - start);
    if (linked.empty() || linked[0] == '#') continue;  // a glyph or a mark
    ++pictures;
    // Searching backwards from position 0 can match only there, which makes this a prefix test.
    EXPECT_EQ(linked.rfind(id + "-", 0), 0u) << linked;
    EXPECT_GT(ReadOrFail(report + "/pages/" + linked).width, 0) << linked;
  }
  // Without this, a drawing that links no pictures would pass the loop unchecked.
  EXPECT_GT(pictures, 0);
}

// Runs of spaces yield no empty words, and quotes do not group: "b c" in quotes still splits in
// two.
std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace skewmend::tool::test
