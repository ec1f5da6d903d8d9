// deskew: a scanned page put upright the way a scanner driver asks the
// library to, with fnSkewmend3 (the page at the left of the output) or
// fnSkewmend2 (at the right).
#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "image_file.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "deskew";
constexpr int kDefaultThreshold = 200;
constexpr int kDefaultDpi = 300;

struct DeskewOptions {
  std::string in, out;
  PageGeometry page;
  std::optional<bool> right;
  std::optional<Size> size;
  std::string fill = "auto";
  int threshold = kDefaultThreshold;
  int dpi[2] = {0, 0};
  bool bilinear = false;
  int depth = 0;
};

int Deskew(const DeskewOptions& o) {
  SKEWMEND2 rec{};
  CopyPage(o.page, &rec);
  const bool right = o.right.value_or(false);
  // The destination rectangle is the page; the buffer is --size, the page
  // at its left or right end.
  int page[2];
  fnGetPaperSize(&rec, page);
  if (page[0] <= 0 || page[1] <= 0)
    return UsageError(kCommand, "the corners give an empty page (" +
                                    std::to_string(page[0]) + "x" +
                                    std::to_string(page[1]) +
                                    "); check --corners and --slant");
  const int width = o.size ? o.size->width : page[0];
  const int height = o.size ? o.size->height : page[1];

  std::string error;
  Raster source;
  if (!ReadImageFile(o.in, &source, &error)) return Failure(kCommand, error);
  std::uint32_t background = WhiteValue(source.bpp);
  rec.fillMode = 1;
  if (o.fill == "none") {
    rec.fillMode = 0;
  } else if (o.fill != "auto") {
    if (!ParsePixelValue(o.fill, source.bpp, &background, &error))
      return UsageError(kCommand, "--fill: " + error);
    rec.fillMode = 2;
    rec.fillColor = static_cast<int>(background);
  }
  Raster result;
  if (!AllocateRaster(width, height, source.bpp, &result, &error))
    return Failure(kCommand, "the output: " + error);
  int dpi[2] = {o.dpi[0], o.dpi[1]};
  if (dpi[0] == 0) {
    dpi[0] = source.xdpi > 0 ? source.xdpi : kDefaultDpi;
    dpi[1] = source.ydpi > 0 ? source.ydpi : dpi[0];
  }
  result.xdpi = dpi[0];
  result.ydpi = dpi[1];
  FillRaster(&result, background);

  rec.cbSize = SKEWMEND2_V136_SIZE;
  rec.srcimg = DescribeRaster(&source);
  rec.dstimg = DescribeRaster(&result);
  rec.dstimg.srect.width = std::min(page[0], width);
  rec.dstimg.srect.height = std::min(page[1], height);
  rec.bpp = source.bpp;
  rec.correct = o.bilinear ? 1 : 0;
  rec.srcWidth = source.width;
  rec.dstWidth = result.width;
  const auto t = static_cast<unsigned>(o.threshold);
  rec.bgThreshold = t | t << 8 | t << 16;
  rec.xResolution = dpi[0];
  rec.yResolution = dpi[1];
  const int rc = right ? fnSkewmend2(&rec) : fnSkewmend3(&rec);
  if (rc != 0)
    return Failure(kCommand,
                   "the library refused to deskew " + o.in + " (" +
                       (right ? "fnSkewmend2" : "fnSkewmend3") + " returned " +
                       std::to_string(rc) +
                       "): the corners lie too far from the scan for its "
                       "fixed-point arithmetic");
  return WriteResult(o.out, result, o.depth, &error) ? 0
                                                     : Failure(kCommand, error);
}

}  // namespace

Command AddDeskewCommand(CLI::App* tool) {
  auto o = std::make_shared<DeskewOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "puts a scanned page upright, as a scanner driver asks the library "
      "to\n"
      "Puts the scanned page in IN upright and writes it to OUT, the way a "
      "scanner driver asks the library to (fnSkewmend3, or fnSkewmend2 with "
      "--align right).");
  AddImagePositional(app, "IN", "the scan", &o->in);
  AddImagePositional(app, "OUT", "the upright page to write", &o->out);
  AddPageOptions(app, &o->page);
  AddAlignOption(app, "put the page at the left (default) or right end of OUT",
                 &o->right);
  AddSizeOption(app,
                "OUT's size (default: the page's, as 'skewmend size' "
                "measures it); the page goes at its left or right end, from "
                "the top",
                &o->size);
  AddFillOption(app,
                "OUT's background: auto (default) the scan's own, as "
                "averaged from its border outside the page; none; or a value "
                "as for 'rotate --background'. The library fills 8 and 24 "
                "bits only; anything it leaves is white (or VALUE)",
                &o->fill);
  AddThresholdOption(app,
                     "auto fill: only border pixels brighter than N count "
                     "(default 200)",
                     &o->threshold);
  AddDpiOption(app, "the scan's resolution (default: IN's, or 300)", o->dpi);
  AddBilinearFlag(app, &o->bilinear);
  AddDepthOption(app, "write OUT at this depth (default: IN's)", &o->depth);
  return {app, [o] { return Deskew(*o); }};
}

}  // namespace skewmend::tool
