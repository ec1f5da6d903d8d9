// Running the built skewmend program and looking at the images it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/raster.h"

namespace skewmend::tool::test {

struct ToolRun {
  int status = -1;  // the exit status, or -1 when it did not exit normally
  int signal = 0;   // the signal that ended it, if one did
  std::string out, err;
};

// Runs skewmend with these arguments in the test's environment (its private
// temporary folder and settings); standard input is `input` (a file), or
// empty.
ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& input = "");

// As RunTool, started by another program found on the PATH, with its own
// words first ({"taskset", "-c", "0"}).
ToolRun RunToolUnder(const std::vector<std::string>& launcher,
                     const std::vector<std::string>& args);

// As RunTool, under the resource limits prlimit sets for it ("--as=BYTES",
// "--fsize=BYTES").
ToolRun RunToolWithLimits(const std::vector<std::string>& limits,
                          const std::vector<std::string>& args);

// The same, started and left running: its standard input is `input_fd`
// (say a pipe's end), or empty when -1; its standard error `error_fd` (say a
// terminal), or a file FinishTool reads when -1.
struct RunningTool {
  int pid = -1;
  std::string out_path, err_path;
};
RunningTool StartTool(const std::vector<std::string>& args, int input_fd = -1,
                      int error_fd = -1);
ToolRun FinishTool(const RunningTool& running);

// A path in a fresh folder of the test's temporary folder.
std::string WorkPath(const std::string& name);
bool Exists(const std::string& path);

// Pseudo-random pixels, tail bits of 1-bit rows clear.
Raster SeededRaster(int width, int height, int bpp, std::uint32_t seed);
// An 8-bit page of blank paper, on which the finder cannot tell a page.
Raster BlankPage(int width, int height);
// A path in the test's fresh folder (as WorkPath) to a file that no reader
// takes for an image.
std::string NotAnImage(const std::string& name);
// 24 bits: byte 0 | byte 1 << 8 | byte 2 << 16; 8 bits the byte; 1 bit the
// bit.
std::uint32_t PixelAt(const Raster& image, int x, int y);

// Writes with the tool's own writer; fails the test on error.
void WriteOrFail(const std::string& path, const Raster& image);
// Reads with the tool's own reader; an empty raster on error (and a test
// failure).
Raster ReadOrFail(const std::string& path);

// A report's overlay of page `id` ("0001-1"): linked from `html`, written
// in DIR/pages as a drawing, and every picture it names written beside it
// and readable.
void ExpectReportOverlay(const std::string& html, const std::string& report,
                         const std::string& id);

// Splits on spaces, as a shell would split the options testpage prints.
std::vector<std::string> Words(const std::string& text);

}  // namespace skewmend::tool::test
