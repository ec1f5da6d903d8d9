// skewmend: rotate, deskew, measure and replay real image files with the
// library, from a shell.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "image_file.h"

namespace {

using skewmend::tool::FileFormat;
using skewmend::tool::FormatBuiltIn;

void PrintUsage(std::FILE* to) {
  std::fprintf(
      to,
      "Usage: skewmend COMMAND [ARGUMENTS] (each command has --help)\n"
      "\n"
      "Commands:\n"
      "  rotate IN OUT --angle DEG   rotate a whole image about a point\n"
      "  deskew IN OUT --corners ... --slant DX,DY\n"
      "                              put a scanned page upright, as a "
      "scanner\n"
      "                              driver asks the library to\n"
      "  size --corners ... --slant DX,DY\n"
      "                              print the page's width and height\n"
      "  replay LOG DUMP OUT         re-run a request traced in "
      "Skewmend.log on\n"
      "                              the source image the library dumped\n"
      "  testpage OUT                make a tilted sample page and print "
      "how to\n"
      "                              deskew it\n"
      "\n"
      "Image files: BMP%s%s, chosen by the file name's extension; 1, 8 and "
      "24\n"
      "bits per pixel.\n",
      FormatBuiltIn(FileFormat::kPng) ? ", PNG" : "",
      FormatBuiltIn(FileFormat::kTiff) ? ", TIFF" : "");
}

int Dispatch(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "skewmend: no command given (rotate, deskew, size, replay or "
                 "testpage; see skewmend --help)\n");
    return skewmend::tool::kExitUsage;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    PrintUsage(stdout);
    return 0;
  }
  const std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "rotate") return skewmend::tool::RunRotate(args);
  if (command == "deskew") return skewmend::tool::RunDeskew(args);
  if (command == "size") return skewmend::tool::RunSize(args);
  if (command == "replay") return skewmend::tool::RunReplay(args);
  if (command == "testpage") return skewmend::tool::RunTestPage(args);
  std::fprintf(stderr,
               "skewmend: unknown command '%s' (rotate, deskew, size, replay "
               "or testpage; see skewmend --help)\n",
               command.c_str());
  return skewmend::tool::kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Dispatch(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "skewmend: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "skewmend: %s\n", e.what());
  }
  return skewmend::tool::kExitFailure;
}
