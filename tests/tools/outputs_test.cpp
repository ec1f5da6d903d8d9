// Where the tool's results go: outputs replaced only when asked and only
// whole, never through a planted link, nothing left behind by a failed or
// killed run; standard input and output; batches of files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "batch/batch.h"
#include "io/image_file.h"
#include "io/safe_output.h"
#include "support/test_env.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// Hidden files are listed too, which matters because the tool's temporary names begin with a dot.
// A folder that cannot be opened gives an empty list, and the names come in whatever order readdir
// yields them.
std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* e = readdir(dir))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
        names.push_back(e->d_name);
    closedir(dir);
  }
  return names;
}

// Looks for names such as .out.png.planted.tmp. The length is tested first because size() - 4 is
// unsigned: for a three-letter name it would wrap to a huge position and compare would throw.
bool HasTemporaryFile(const std::string& folder) {
  for (const std::string& name : FolderEntries(folder))
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0)
      return true;
  return false;
}

// Returns the path with a slash at its end, so callers add a file name directly. A folder that is
// already there is used as it stands.
std::string Folder(const std::string& name) {
  const std::string folder = WorkPath(name);
  mkdir(folder.c_str(), 0700);
  return folder + "/";
}

std::string FileText(const std::string& path) {
  return skewmend::test::ReadFileBytes(path);
}

TEST(Outputs, ReplaceOnlyWhatTheyAreAllowedTo) {
  const std::string in = WorkPath("in.png"), out = WorkPath("out.png");
  WriteOrFail(in, SeededRaster(20, 10, 8, 1));
  WriteOrFail(out, SeededRaster(5, 5, 8, 2));
  // 0640 is neither the common 0644 nor 0600, so finding it again after the replacement shows that
  // it was carried over from the old file.
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const std::string before = FileText(out);
  const std::string in_before = FileText(in);
  const std::string alias = WorkPath("alias.png");  // the input's other name
  // A hard link is the same file under a second path, so comparing paths alone would not reveal
  // that the output is an input.
  ASSERT_EQ(link(in.c_str(), alias.c_str()), 0);
  // Status 1 goes with a refusal that depends on the files, 2 with options that contradict each
  // other. The message is a fragment to be found in standard error.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  } cases[] = {
      {{in, out}, 1, "out.png: exists; give --overwrite (-f) to replace it"},
      {{in, out, "-n"}, 1, "exists; give --overwrite"},
      {{in, in}, 1, "in.png: is also an input; give --in-place"},
      {{in, in, "-f"}, 1, "is also an input"},
      {{in, alias, "-f"}, 1, "alias.png: is also an input"},
      {{in, WorkPath("")}, 1, ": is a folder, not a file to write"},
      {{in, out, "-f", "-n"}, 2, "excludes"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"rotate", "--angle", "90"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Checked once after all the refusals, byte for byte, so a change made by one of them would show
  // here.
  EXPECT_EQ(FileText(out), before);
  EXPECT_EQ(FileText(in), in_before);

  // Allowed, the outputs are replaced, keeping the old file's mode.
  ASSERT_EQ(
      RunTool({"rotate", in, out, "--angle", "90", "--expand", "-f"}).status,
      0);
  // The 20x10 input turned by 90 degrees with --expand is 10 wide, while the old output was 5
  // wide, so the width tells a replaced file from a kept one.
  EXPECT_EQ(ReadOrFail(out).width, 10);
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(RunTool({"rotate", in, in, "--angle", "90", "--size", "10x20",
                     "--in-place"})
                .status,
            0);
  EXPECT_EQ(ReadOrFail(in).width, 10);
  // This folder holds both in.png and out.png, so a temporary file left beside them by a refused
  // run would show as well as one left by a successful run.
  EXPECT_FALSE(HasTemporaryFile(WorkPath("")));
}

// A link planted at the temporary name is not followed: the file it points
// to stays as it was, and the output is written under another name.
TEST(Outputs, APlantedLinkAtTheTemporaryNameIsNotFollowed) {
  const std::string folder = Folder("planted");
  const std::string victim = WorkPath("victim.txt");
  {
    std::FILE* f = std::fopen(victim.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("keep me", f);
    std::fclose(f);
  }
  const std::string target = folder + "out.png";
  // The first tag asked for is "planted", which leads to the name where the link waits; later ones
  // are "free". The writer therefore has to meet the link and try again.
  SetTempTagSource([] {
    static int calls = 0;
    return std::string(calls++ == 0 ? "planted" : "free");
  });
  ASSERT_EQ(symlink(victim.c_str(), (folder + ".out.png.planted.tmp").c_str()),
            0);
  const Raster image = SeededRaster(7, 3, 24, 9);
  std::string error;
  // Called within this process because the tag source set above would not reach a tool started as
  // a separate one.
  const bool written = WriteImageFile(target, image, &error);
  // Put back before the first ASSERT that follows the write, because a failing ASSERT leaves the
  // test at once and the canned tags would stay in force for later tests.
  SetTempTagSource(nullptr);
  ASSERT_TRUE(written) << error;
  EXPECT_EQ(FileText(victim), "keep me");
  EXPECT_EQ(ReadOrFail(target).pixels, image.pixels);
  EXPECT_EQ(FolderEntries(folder).size(), 2u);  // the output and the link
}

TEST(Outputs, TwoWritersAtOnceLeaveOneWholeFile) {
  const std::string in = WorkPath("big.bmp");
  WriteOrFail(in, SeededRaster(1500, 1500, 24, 4));
  for (const bool overwrite : {true, false}) {
    SCOPED_TRACE(overwrite ? "--overwrite" : "no --overwrite");
    const std::string folder = Folder(overwrite ? "race-f" : "race-n");
    const std::string out = folder + "out.png";
    // Both runs are started before either is waited for, so they work toward the same output name
    // at the same time.
    std::vector<RunningTool> runs;
    for (const char* angle : {"10", "20"}) {
      std::vector<std::string> args = {"rotate", in, out, "--angle", angle};
      if (overwrite) args.push_back("-f");
      runs.push_back(StartTool(args));
    }
    int succeeded = 0;
    for (const RunningTool& r : runs) succeeded += FinishTool(r).status == 0;
    // Each replaces the file whole; without leave to replace, one wins and
    // the other finds the file there and stops.
    EXPECT_EQ(succeeded, overwrite ? 2 : 1);
    // Reading the file back decodes it, so a damaged mixture of the two results should not pass.
    // The width stays 1500 because rotate without --expand keeps the page's size. Which of the two
    // angles won is left open.
    EXPECT_EQ(ReadOrFail(out).width, 1500);
    EXPECT_FALSE(HasTemporaryFile(folder));
  }
}

// Killed while it waits for its input, the run leaves the old output and no
// temporary file.
TEST(Outputs, AnInterruptedRunLeavesNothingBehind) {
  const std::string folder = Folder("interrupted");
  const std::string out = folder + "out.png";
  WriteOrFail(out, SeededRaster(4, 4, 8, 5));
  const std::string before = FileText(out);
  for (const int sig : {SIGTERM, SIGINT}) {
    // The tool reads the pipe as its standard input while this test holds the writing end and
    // sends nothing. The run therefore stays waiting, with its output begun but not finished.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const RunningTool running =
        StartTool({"rotate", "-", out, "--angle", "3", "-f"}, pipe_fds[0]);
    close(pipe_fds[0]);
    bool seen = false;
    // Waits up to 500 times 10 ms, about five seconds, for the temporary file. A signal sent
    // before it exists would prove nothing about its removal.
    for (int i = 0; i < 500 && !seen; ++i) {
      seen = HasTemporaryFile(folder);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen) << "the run made no temporary file";
    kill(running.pid, sig);
    const ToolRun run = FinishTool(running);
    // Closed only after the run has ended: closing it earlier could show the tool an end of input
    // and let it stop by itself instead of by the signal.
    close(pipe_fds[1]);
    // The run must be seen to die of the signal itself, not to exit with a status of its own, even
    // though it has cleaned up first.
    EXPECT_EQ(run.signal, sig);
    EXPECT_FALSE(HasTemporaryFile(folder));
    EXPECT_EQ(FileText(out), before);
  }
}

TEST(Outputs, StandardInputAndOutputCarryTheImage) {
  // A PNG under a BMP name: the content tells the format.
  const std::string in = WorkPath("really-a-png.bmp");
  const Raster image = SeededRaster(12, 8, 8, 6);
  {
    // The format is given to the writer outright, which is how PNG content gets under a .bmp name.
    // The order matters: Open supplies the descriptor the writer needs, Finish completes the
    // image, and Commit comes last.
    SafeOutput out;
    OutputPolicy policy;
    std::string error;
    ASSERT_TRUE(out.Open(in, {}, policy, &error)) << error;
    Page page;
    page.raster = image;
    auto writer = MakeImageWriter(FileFormat::kPng, out.fd(), {});
    // If Add fails, && skips Finish, so the message shown is the one from Add.
    ASSERT_TRUE(writer->Add(page, &error) && writer->Finish(&error)) << error;
    ASSERT_TRUE(out.Commit(&error)) << error;
  }
  // A PNG begins with one non-text byte followed by the letters PNG, hence the offset of 1.
  ASSERT_EQ(FileText(in).substr(1, 3), "PNG");
  const ToolRun piped = RunTool({"rotate", "-", "-", "--angle", "0"}, in);
  ASSERT_EQ(piped.status, 0) << piped.err;
  // With the image on standard output, a successful run is to say nothing on standard error
  // either.
  EXPECT_TRUE(piped.err.empty()) << piped.err;
  // Standard output took the input's format unless told otherwise.
  EXPECT_EQ(piped.out.substr(1, 3), "PNG");
  const std::string copy = WorkPath("copy.png");
  {
    std::FILE* f = std::fopen(copy.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // The length is passed explicitly because image data may contain zero bytes, which would end a
    // C string early.
    std::fwrite(piped.out.data(), 1, piped.out.size(), f);
    std::fclose(f);
  }
  // A rotation by 0 degrees must hand the pixels through unchanged, so they can be compared
  // directly with the source.
  EXPECT_EQ(ReadOrFail(copy).pixels, image.pixels);

  const ToolRun as_tiff =
      RunTool({"rotate", "-", "-", "--angle", "0", "--format", "tiff"}, in);
  ASSERT_EQ(as_tiff.status, 0) << as_tiff.err;
  // A TIFF file begins with II when its numbers are stored little-endian.
  EXPECT_EQ(as_tiff.out.substr(0, 2), "II");
  const ToolRun written =
      RunTool({"rotate", "-", WorkPath("from-stdin.bmp"), "--angle", "0"}, in);
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(ReadOrFail(WorkPath("from-stdin.bmp")).pixels, image.pixels);
}

TEST(Batches, OneBadFileIsReportedAndTheOthersWritten) {
  const std::string in = Folder("batch-in"), out = Folder("batch-out");
  std::vector<std::string> args = {"rotate",       "--angle", "90", "--expand",
                                   "--output-dir", out,       "-j", "3"};
  for (int i = 0; i < 5; ++i) {
    const std::string name = in + "page" + std::to_string(i) + ".png";
    WriteOrFail(name, SeededRaster(30 + i, 20, 8, 10 + i));
    args.push_back(name);
  }
  const std::string corrupt = in + "page2.png";
  ASSERT_EQ(truncate(corrupt.c_str(), 60), 0);
  const ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(corrupt + ": truncated PNG"), std::string::npos)
      << run.err;
  // The last line sums up; no progress line when standard error is a file.
  EXPECT_NE(run.err.find("skewmend rotate: 4 of 5 files done (4 pages)"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("1 failed"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
  for (int i = 0; i < 5; ++i) {
    const std::string name = out + "page" + std::to_string(i) + ".png";
    EXPECT_EQ(Exists(name), i != 2) << name;
    if (i != 2) {
      EXPECT_EQ(ReadOrFail(name).height, 30 + i);
    }
  }
  EXPECT_FALSE(HasTemporaryFile(out));

  // A name pattern instead of a folder; two inputs onto one name refused.
  const ToolRun named =
      RunTool({"rotate", "--angle", "0", "-o", "{dir}/{stem}-copy.tif",
               in + "page0.png", in + "page1.png"});
  EXPECT_EQ(named.status, 0) << named.err;
  EXPECT_TRUE(Exists(in + "page1-copy.tif"));
  const ToolRun clash = RunTool({"rotate", "--angle", "0", "-o", "x.png",
                                 in + "page0.png", in + "page1.png"});
  EXPECT_EQ(clash.status, 2);
  EXPECT_NE(clash.err.find("would both be written to x.png"), std::string::npos)
      << clash.err;

  // A file whose output cannot be named fails alone: the batch is not a
  // wrong command line, as the others are written.
  const std::string notes = NotAnImage("notes.txt");
  const ToolRun mixed = RunTool({"rotate", "--angle", "0", "--output-dir",
                                 out + "mixed", in + "page0.png", notes});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_NE(mixed.err.find("notes.txt: cannot tell the image format"),
            std::string::npos)
      << mixed.err;
  EXPECT_TRUE(Exists(out + "mixed/page0.png"));

  // A missing output folder is made; a file in its place is not a folder.
  const std::string fresh = out + "fresh";
  const ToolRun made = RunTool(
      {"rotate", "--angle", "0", "--output-dir", fresh, in + "page0.png"});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(Exists(fresh + "/page0.png"));
  const ToolRun onto_file = RunTool({"rotate", "--angle", "0", "--output-dir",
                                     in + "page0.png", in + "page1.png"});
  EXPECT_EQ(onto_file.status, 1);
  EXPECT_NE(onto_file.err.find("page0.png: is not a folder"), std::string::npos)
      << onto_file.err;
}

// On a terminal a batch shows its progress on one line, drawn over, and
// clears it before the summary.
TEST(Batches, ATerminalShowsTheProgressLine) {
  // The test holds the master side and gives the tool the other side as standard error, so the
  // tool finds itself on a terminal. O_NOCTTY keeps it from becoming the test's controlling
  // terminal, and grantpt and unlockpt have to come before the other side is opened.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const int terminal = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  const std::string in = Folder("progress-in"), out = Folder("progress-out");
  std::vector<std::string> args = {"rotate", "--angle", "1", "--output-dir",
                                   out,      "-j",      "2"};
  for (int i = 0; i < 3; ++i) {
    args.push_back(in + "p" + std::to_string(i) + ".png");
    WriteOrFail(args.back(), SeededRaster(20, 20, 8, i));
  }
  const RunningTool running = StartTool(args, -1, terminal);
  // This copy must be closed here. While it stayed open the terminal would still have a user after
  // the tool ended, and the read loop below would wait forever.
  close(terminal);
  std::string shown;
  char buffer[4096];
  // Reads until the tool's side is closed, when read returns an error or 0. Draining comes before
  // FinishTool because a tool facing a full terminal buffer would block in its write and not end.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;)
    shown.append(buffer, static_cast<std::size_t>(n));
  close(master);
  const ToolRun run = FinishTool(running);
  EXPECT_EQ(run.status, 0);
  // The carriage return goes to the start of the line and the escape sequence clears to its end.
  // "3/3 files" belongs to the progress line, "3 of 3 files done" to the summary, which must begin
  // by clearing it in the same way.
  EXPECT_NE(shown.find("\r\033[Kskewmend rotate: 3/3 files, "),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" pages/s, 0:00 left"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\r\033[Kskewmend rotate: 3 of 3 files done"),
            std::string::npos)
      << shown;
}

// A command that only looks at pages prints its findings in the order of
// its inputs and their pages, whichever thread finishes first.
TEST(Batches, PagesLookedAtComeOutInTheirOrder) {
  const std::string slow = WorkPath("slow.tif");
  {
    SafeOutput out;
    std::string error;
    ASSERT_TRUE(out.Open(slow, {}, OutputPolicy{}, &error)) << error;
    auto writer = MakeImageWriter(FileFormat::kTiff, out.fd(), {});
    for (int width : {30, 40}) {
      Page page;
      page.raster = SeededRaster(width, 10, 1, width);
      ASSERT_TRUE(writer->Add(page, &error)) << error;
    }
    ASSERT_TRUE(writer->Finish(&error) && out.Commit(&error)) << error;
  }
  const std::string quick = WorkPath("quick.png");
  WriteOrFail(quick, SeededRaster(7, 5, 8, 1));
  const std::string corrupt = WorkPath("corrupt.png");
  WriteOrFail(corrupt, SeededRaster(50, 50, 8, 2));
  ASSERT_EQ(truncate(corrupt.c_str(), 70), 0);

  InputOptions o;
  o.files = {slow, corrupt, quick};
  o.jobs = 3;
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* out = open_memstream(&text, &size);
  ASSERT_NE(out, nullptr);
  const int status = LookAtFiles(
      "look", o,
      [](const PagePlace& place, const Page& page, PageSeen* seen,
         std::string*) {
        if (place.where.find("slow") != std::string::npos)
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        seen->printed = place.where + " " + std::to_string(page.raster.width) +
                        "x" + std::to_string(page.raster.height) + " at " +
                        std::to_string(page.raster.xdpi) + " dpi\n";
        return 0;
      },
      out);
  std::fclose(out);
  const std::string printed(text, size);
  std::free(text);
  EXPECT_EQ(status, 1);  // the corrupt file
  EXPECT_EQ(printed, slow + " page 1 30x10 at 300 dpi\n" + slow +
                         " page 2 40x10 at 300 dpi\n" + quick +
                         " 7x5 at 300 dpi\n");
}

// The sanitizers reserve far more address space than a limit leaves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// --in-place takes every FILE as an input written over with its own result,
// two of them as well as one or ten; one file under two names is turned
// once; a read-only one needs -f as well.
TEST(Batches, InPlaceWritesEachInputOverItself) {
  const std::string folder = Folder("in-place");
  mkdir((folder + "sub").c_str(), 0700);
  const std::string a = folder + "a.png", b = folder + "b.png";
  WriteOrFail(a, SeededRaster(20, 10, 8, 1));
  WriteOrFail(b, SeededRaster(30, 12, 8, 2));
  const std::vector<std::string> turn = {"rotate", "--angle", "90", "--expand",
                                         "--in-place"};
  auto run = [&](std::vector<std::string> files,
                 std::vector<std::string> more = {}) {
    std::vector<std::string> args = turn;
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), files.begin(), files.end());
    return RunTool(args);
  };
  ToolRun both = run({a, b});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(ReadOrFail(a).width, 10);  // a's own page, turned
  EXPECT_EQ(ReadOrFail(b).width, 12);  // b's own, not a's
  EXPECT_EQ(ReadOrFail(b).height, 30);

  const ToolRun aliased = run({a, folder + "sub/../a.png"});
  ASSERT_EQ(aliased.status, 0) << aliased.err;
  EXPECT_EQ(ReadOrFail(a).width, 20);  // turned once more, not twice

  ASSERT_EQ(chmod(b.c_str(), 0444), 0);
  const std::string b_before = FileText(b);
  const ToolRun refused = run({b});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("b.png: is read-only; give --overwrite (-f)"),
            std::string::npos)
      << refused.err;
  EXPECT_EQ(FileText(b), b_before);
  const ToolRun forced = run({b}, {"-f"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(ReadOrFail(b).width, 30);
  EXPECT_FALSE(HasTemporaryFile(folder));
}

// No output is written over another file's input, which would then be read
// already changed, nor two outputs onto one file, however the names are
// spelt: all is checked before the first file is written.
TEST(Batches, NoOutputLandsOnAnotherInputOrOutput) {
  const std::string folder = Folder("apart");
  mkdir((folder + "sub").c_str(), 0700);
  const std::string a = folder + "a.png", at = folder + "a-t.png";
  WriteOrFail(a, SeededRaster(20, 10, 8, 1));
  WriteOrFail(at, SeededRaster(12, 6, 8, 2));
  const std::string a_before = FileText(a), at_before = FileText(at);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{a, at, "-o", "{dir}/{stem}-t.png", "-f"}, "a.png would be written to "},
      {{at, a, "-o", "{dir}/{stem}-t.png", "-f", "--in-place"},
       ", which is also an input ("},
      {{a, folder + "sub/../a.png", "-o", "{dir}/{stem}-x.png"},
       "would both be written to"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"rotate", "--angle", "1", "-j", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(FileText(a), a_before);
    EXPECT_EQ(FileText(at), at_before);
    EXPECT_EQ(FolderEntries(folder).size(), 3u);  // a, a-t and sub
  }
}

// Each file's failure is its own: one too large for the memory left fails
// under its name, on any number of threads, and the others are done.
TEST(Batches, AFileTooLargeForMemoryFailsAlone) {
  if (kSanitized)
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
  const std::string folder = Folder("memory");
  // 256 MB of pixels in a few MB of file, under a limit of 192 MiB: more
  // than the pixels alone fit in, whatever a command needs beside them.
  const std::string big = folder + "big.png";
  {
    Raster page;
    std::string error;
    ASSERT_TRUE(AllocateRaster(16000, 16000, 8, &page, &error)) << error;
    const Raster noise = SeededRaster(16000, 1, 8, 3);
    for (int y = 0; y < page.height; y += 32)
      std::copy(noise.pixels.begin(), noise.pixels.end(), page.row(y));
    WriteOrFail(big, page);
  }
  const std::string a = folder + "a.png", b = folder + "b.png";
  WriteOrFail(a, SeededRaster(20, 10, 8, 1));
  WriteOrFail(b, SeededRaster(30, 12, 8, 2));
  const std::string limit = "--as=" + std::to_string(192 << 20);
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(std::string("-j ") + jobs);
    const std::string out = folder + "out" + jobs;
    const ToolRun rotated = RunToolWithLimits(
        {limit},
        {"rotate", a, big, b, "--angle", "1", "--output-dir", out, "-j", jobs});
    EXPECT_EQ(rotated.status, 1) << rotated.err;
    EXPECT_EQ(rotated.signal, 0);
    EXPECT_NE(rotated.err.find(big + ": out of memory"), std::string::npos)
        << rotated.err;
    EXPECT_NE(rotated.err.find("2 of 3 files done (2 pages)"),
              std::string::npos)
        << rotated.err;
    EXPECT_TRUE(Exists(out + "/a.png"));
    EXPECT_TRUE(Exists(out + "/b.png"));
    EXPECT_FALSE(Exists(out + "/big.png"));
    EXPECT_FALSE(HasTemporaryFile(out));

    const ToolRun found =
        RunToolWithLimits({limit}, {"find", a, big, b, "-j", jobs});
    EXPECT_EQ(found.status, 1) << found.err;
    EXPECT_NE(found.err.find(big + ": out of memory"), std::string::npos)
        << found.err;
    EXPECT_NE(found.out.find(a + "\t"), std::string::npos) << found.out;
    EXPECT_NE(found.out.find(b + "\t"), std::string::npos) << found.out;
  }
}

// A file grown past the system's limit for one file (ulimit -f) fails its
// write, is removed and counted as failed, and the batch goes on.
TEST(Batches, AFileOverTheFileSizeLimitFailsAlone) {
  const std::string folder = Folder("fsize");
  const std::string small = folder + "small.png", large = folder + "large.png";
  WriteOrFail(small, SeededRaster(20, 10, 8, 1));
  WriteOrFail(large, SeededRaster(400, 400, 24, 2));  // 480 KB as a BMP
  const std::string out = folder + "out";
  const ToolRun run = RunToolWithLimits(
      {"--fsize=65536"}, {"rotate", small, large, "--angle", "0", "--format",
                          "bmp", "--output-dir", out, "-j", "1"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.signal, 0);
  EXPECT_NE(run.err.find("large.bmp: "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("1 of 2 files done (1 page) "), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" on 1 thread;"), std::string::npos) << run.err;
  EXPECT_TRUE(Exists(out + "/small.bmp"));
  EXPECT_FALSE(Exists(out + "/large.bmp"));
  EXPECT_FALSE(HasTemporaryFile(out));
}

// A batch's threads are the cores the process may use, not the machine's.
TEST(Batches, UseTheCoresTheProcessMayRunOn) {
  const std::string folder = Folder("cores");
  std::vector<std::string> args = {"rotate", "--angle", "0", "--output-dir",
                                   folder + "out"};
  for (int i = 0; i < 4; ++i) {
    args.push_back(folder + "p" + std::to_string(i) + ".png");
    WriteOrFail(args.back(), SeededRaster(20, 10, 8, i));
  }
  const ToolRun run = RunToolUnder({"taskset", "-c", "0,1"}, args);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find(" on 2 threads;"), std::string::npos) << run.err;
}

// Only a regular file is replaced: a pipe or device keeps its place, and a
// link to nothing is named as such and replaced only with -f.
TEST(Outputs, OnlyRegularFilesAreReplaced) {
  const std::string folder = Folder("regular");
  const std::string in = folder + "in.png";
  WriteOrFail(in, SeededRaster(20, 10, 8, 1));
  const std::string fifo = folder + "fifo.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string dangling = folder + "dangling.png";
  ASSERT_EQ(symlink((folder + "nowhere.png").c_str(), dangling.c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{in, fifo, "-f"}, "fifo.png: is not a regular file"},
      {{in, dangling},
       "dangling.png: is a link to a file that does not exist; give "
       "--overwrite (-f)"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"rotate", "--angle", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.message);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  struct stat st;
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  const ToolRun forced =
      RunTool({"rotate", "--angle", "1", in, dangling, "-f"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_FALSE(Exists(folder + "nowhere.png"));
  EXPECT_FALSE(HasTemporaryFile(folder));
}

// A file replaced by root keeps its owner and group, as its mode.
TEST(Outputs, AReplacedFileKeepsItsOwner) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root may give a file to another user";
  const std::string in = WorkPath("in.png"), out = WorkPath("theirs.png");
  WriteOrFail(in, SeededRaster(20, 10, 8, 1));
  WriteOrFail(out, SeededRaster(5, 5, 8, 2));
  ASSERT_EQ(chown(out.c_str(), 4321, 4322), 0);
  ASSERT_EQ(chmod(out.c_str(), 0640), 0);
  const ToolRun run = RunTool({"rotate", "--angle", "1", in, out, "-f"});
  ASSERT_EQ(run.status, 0) << run.err;
  struct stat st;
  ASSERT_EQ(stat(out.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 4322u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadOrFail(out).width, 20);
}

// A name as long as a folder takes is written; its temporary name is cut
// to fit beside it.
TEST(Outputs, ANameOfTheLongestLengthIsWritten) {
  const std::string in = WorkPath("in.png");
  WriteOrFail(in, SeededRaster(20, 10, 8, 1));
  const std::string out = WorkPath(std::string(251, 'n') + ".png");
  const ToolRun made = RunTool({"rotate", "--angle", "1", in, out});
  ASSERT_EQ(made.status, 0) << made.err;
  const ToolRun replaced =
      RunTool({"rotate", "--angle", "90", "--expand", in, out, "-f"});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(ReadOrFail(out).width, 10);
  EXPECT_FALSE(HasTemporaryFile(WorkPath("")));
}

TEST(Settings, AValueFileTheLibraryIgnoresIsReported) {
  // This command works from numbers alone and needs no image file.
  const std::vector<std::string> size = {
      "size", "--corners", "0,0,0,10,10,0,10,10", "--slant", "0,0"};
  // Of the three texts only the last is read as a value: the first has no dword: prefix, and the
  // second has it but a single digit after it.
  for (const char* text : {"1\n", "dword:1\n", "dword:00000000\n"}) {
    SCOPED_TRACE(text);
    skewmend::test::SetSettingString("WriteLog", text);
    const ToolRun run = RunTool(size);
    EXPECT_EQ(run.status, 0);
    const bool readable = std::string(text) == "dword:00000000\n";
    const std::size_t at = run.err.find("/Tarnwick/Skewmend/WriteLog holds '");
    // One comparison covers both directions: the first two texts must be reported, and the
    // readable one must not be.
    EXPECT_EQ(at == std::string::npos, readable) << run.err;
  }
  // Clears the setting so that the WriteLog value does not carry over into tests that run later.
  skewmend::test::RemoveSettingsKey();
}

}  // namespace
}  // namespace skewmend::tool::test
