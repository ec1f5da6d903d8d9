// size: the page's width and height as the library's fnGetPaperSize
// measures them.
#include <cstdio>
#include <memory>

#include "commands.h"

namespace skewmend::tool {

// The closure shares ownership of page, whose raw pointer the option helper receives, so the
// corners parsed later are still there when the command runs. No image is opened: the record is
// zeroed, given the page and measured, width in size[0], height in size[1].
Command AddSizeCommand(CLI::App* tool) {
  auto page = std::make_shared<PageGeometry>();
  CLI::App* app = tool->add_subcommand(
      "size",
      "prints the page's width and height\n"
      "Prints the page's width and height in pixels as WIDTHxHEIGHT, as the "
      "library's fnGetPaperSize measures them: for a tilted page the lengths "
      "of its top and left edges, for an upright one the differences of its "
      "corners.");
  AddPageOptions(app, page.get());
  return {app, [page] {
            SKEWMEND2 rec{};
            CopyPage(*page, &rec);
            int size[2];
            fnGetPaperSize(&rec, size);
            std::printf("%dx%d\n", size[0], size[1]);
            return 0;
          }};
}

}  // namespace skewmend::tool
