// libFuzzer target of the tool's log reader and of replay's calls into the
// library.  The input is a log: its lines go to the reader as they are, and
// the last complete request is replayed, as `skewmend replay`
// does it, on a dump of the traced source size (when that is small), so the
// record rebuilt from any traced fields reaches fnSkewmend2 or fnSkewmend3.
// Checked: the reader's count and kept requests agree, replay ends with a
// status of 0, 1 or 2, and a failed replay leaves no output file.  The
// sanitizers watch the library, the reader and replay for the rest.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "io/image_file.h"
#include "io/trace_log.h"
#include "support/test_env.h"

namespace {

namespace fs = std::filesystem;
using skewmend::tool::TracedRequest;
using skewmend::tool::TraceLogParser;

std::string g_root, g_folder;

void RemoveRoot() {
  std::error_code ignored;
  fs::remove_all(g_root, ignored);
}

void WriteFile(const std::string& path, const std::uint8_t* data,
               std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size ||
      std::fclose(file) != 0)
    std::abort();
}

[[noreturn]] void Fail(const char* broken) {
  std::fprintf(stderr, "trace log %s\n", broken);
  std::abort();
}

// replay on the request, as the command line runs it; the exit status.
int RunReplay(const std::string& log, const std::string& dump,
              const std::string& out) {
  CLI::App app("replay under test", "skewmend");
  const skewmend::tool::Command replay = skewmend::tool::AddReplayCommand(&app);
  std::vector<std::string> args = {out, dump, log, "replay"};  // reversed
  try {
    app.parse(args);
  } catch (const CLI::ParseError&) {
    Fail("rejected replay's own command line");
  }
  return replay.run();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_root = skewmend::test::IsolateEnvironment();
  g_folder = skewmend::test::TempFolder();
  std::atexit(RemoveRoot);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TraceLogParser parser([](int) { return true; });
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    parser.Line(text.substr(start, end - start));
    start = end + 1;
  }
  parser.Finish();
  if (parser.count() != static_cast<int>(parser.kept().size()))
    Fail("kept another number of requests than it counted");
  if (parser.incomplete() < 0) Fail("counted fewer than no incomplete traces");
  if (parser.kept().empty()) return 0;

  // The last request's source (replay's default), dumped at the traced size
  // when it is small enough to replay quickly.
  const SKEWMEND2& rec = parser.kept().back().record;
  const long long pitch =
      std::llabs(static_cast<long long>(rec.srcimg.rowbytes));
  if (!skewmend::tool::DepthSupported(rec.bpp) || rec.srcimg.im_h <= 0 ||
      rec.srcimg.im_h > 64 || pitch == 0 || pitch > 256 ||
      std::llabs(static_cast<long long>(rec.dstimg.rowbytes)) *
              std::llabs(static_cast<long long>(rec.dstimg.im_h)) >
          (1 << 16))
    return 0;
  const int width = static_cast<int>(pitch * 8 / rec.bpp);
  skewmend::tool::Raster dump;
  std::string error;
  if (!skewmend::tool::AllocateRaster(width, rec.srcimg.im_h, rec.bpp, &dump,
                                      &error))
    return 0;
  for (std::size_t i = 0; i < dump.pixels.size(); ++i)
    dump.pixels[i] = static_cast<unsigned char>(i * 37);
  const std::string log = g_folder + "Skewmend.log";
  const std::string dump_path = g_folder + "dump.bmp";
  const std::string out = g_folder + "out.bmp";
  std::error_code ignored;
  fs::remove(out, ignored);
  WriteFile(log, data, size);
  if (!skewmend::tool::WriteImageFile(dump_path, dump, &error))
    Fail(("could not write the dump: " + error).c_str());
  const int status = RunReplay(log, dump_path, out);
  if (status != 0 && status != 1 && status != 2) Fail("replay gave a status");
  if (status != 0 && fs::exists(out)) Fail("failed replay left its output");
  return 0;
}
