// size: the page's width and height as the library's fnGetPaperSize
// measures them, once the corners and slant are checked as deskew checks
// them.
#include <cstdio>
#include <memory>
#include <optional>

#include "commands/command_line.h"
#include "commands/commands.h"

namespace skewmend::tool {

namespace {

// Registers the size subcommand, which prints a page's width and height computed from its corners
// and slant, without opening an image. Parsing fills a shared options object; the returned action
// first checks the geometry, unless told to trust it, and measures only if that check finds
// nothing to object to.
constexpr char kCommand[] = "size";

struct SizeOptions {
  PageCorners page;
  // When absent, the check is given 0 by 0, which stands for no scan to overlap.
  std::optional<Size> scan;
  bool trust_geometry = false;
};

}  // namespace

Command AddSizeCommand(CLI::App* tool) {
  // Shared with the returned action, which reads the options after this function has returned.
  auto o = std::make_shared<SizeOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "prints the page's width and height\n"
      "Prints the page's width and height in pixels as WIDTHxHEIGHT, as the "
      "library's fnGetPaperSize measures them: for a tilted page the lengths "
      "of its top and left edges, for an upright one the differences of its "
      "corners. The corners and slant are first checked as deskew checks "
      "them.");
  AddPageOptions(app, &o->page);
  AddSizeOption(app, "--scan",
                "the size of the scan the corners are in: the page must "
                "overlap it (default: not checked)",
                &o->scan);
  // A plain switch: disabling the override refuses forms such as --trust-geometry=false.
  app->add_flag("--trust-geometry", o->trust_geometry,
                "measure the corners and slant as they are, without checking "
                "that they form a page and agree with each other")
      ->disable_flag_override();
  return {app, [o] {
            if (!o->trust_geometry) {
              const std::string disagreement = host::CheckPageGeometry(
                  o->page, o->scan ? o->scan->width : 0,
                  o->scan ? o->scan->height : 0, TheToolsGeometryWords());
              // An empty string means the geometry agrees; otherwise the text becomes a usage
              // error and nothing is printed to standard output.
              if (!disagreement.empty())
                return UsageError(kCommand,
                                  disagreement +
                                      " (--trust-geometry measures them as "
                                      "they are)");
            }
            const host::PageSize size = host::PaperSize(o->page);
            std::printf("%dx%d\n", size.width, size.height);
            return 0;
          }};
}

}  // namespace skewmend::tool
