// testpage: a sample scan the tool makes itself.  It renders an upright page
// of text-like lines, a heading and a framed figure, lays it tilted on a
// darker scanner bed with the library, and prints the deskew options that
// put it upright again.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/file_options.h"
#include "io/image_file.h"
#include "io/page_output.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "testpage";
constexpr double kPi = 3.14159265358979323846;

struct Ink {
  std::uint32_t text, heading, figure, page, bed;
};

Ink InkFor(int bpp) {
  switch (bpp) {
    case 24:  // R, G, B bytes
      return {0x181820, 0x802020, 0xC07030, 0xF4F8F8, 0x403830};
    case 8:
      return {24, 40, 110, 245, 56};
    default:  // the bed stays white: a bilevel scan has no grey to show it
      return {1, 1, 1, 0, 0};
  }
}

void FillBox(Raster* image, int x0, int y0, int x1, int y1,
             std::uint32_t value) {
  for (int y = std::max(y0, 0); y < std::min(y1, image->height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, image->width); ++x) {
      unsigned char* row = image->row(y);
      if (image->bpp == 24) {
        row[3 * x] = static_cast<unsigned char>(value);
        row[3 * x + 1] = static_cast<unsigned char>(value >> 8);
        row[3 * x + 2] = static_cast<unsigned char>(value >> 16);
      } else if (image->bpp == 8) {
        row[x] = static_cast<unsigned char>(value);
      } else {
        SetBit(image, x, y, value & 1);
      }
    }
}

// A small fixed pseudo-random sequence, so every run draws the same page.
struct Sequence {
  std::uint32_t state;
  int Next(int below) {
    state = state * 1103515245u + 12345u;
    return static_cast<int>((state >> 16) % static_cast<std::uint32_t>(below));
  }
};

void DrawPage(Raster* page, const Ink& ink) {
  FillRaster(page, ink.page);
  const int w = page->width, h = page->height;
  const int margin = w / 10;
  const int em = std::max(4, h / 90);  // height of a line of text
  Sequence seq{7};
  int y = margin;
  // Heading: one thick line of a few wide words.
  for (int x = margin; x < w / 2;) {
    const int word = em * (4 + seq.Next(5));
    FillBox(page, x, y, std::min(x + word, w - margin), y + 2 * em,
            ink.heading);
    x += word + em;
  }
  y += 4 * em;
  const int figure_top = y + 8 * em * 2, figure_bottom = figure_top + h / 5;
  while (y + em < h - margin) {
    if (y >= figure_top - em && y < figure_bottom + em) {
      // A framed figure with a filled block inside.
      const int fx0 = margin + w / 8, fx1 = w - margin - w / 8;
      FillBox(page, fx0, figure_top, fx1, figure_bottom, ink.text);
      FillBox(page, fx0 + 3, figure_top + 3, fx1 - 3, figure_bottom - 3,
              ink.page);
      FillBox(page, fx0 + (fx1 - fx0) / 4, figure_top + em * 2,
              fx1 - (fx1 - fx0) / 4, figure_bottom - em * 2, ink.figure);
      y = figure_bottom + 2 * em;
      continue;
    }
    // A line of words; every sixth line ends a paragraph early.
    const bool last_of_paragraph = seq.Next(6) == 0;
    const int line_end = last_of_paragraph
                             ? margin + (w - 2 * margin) * (3 + seq.Next(5)) / 8
                             : w - margin;
    for (int x = margin; x < line_end;) {
      const int word = em * (1 + seq.Next(6)) / 2 + em;
      FillBox(page, x, y, std::min(x + word, line_end), y + em, ink.text);
      x += word + em / 2 + 1;
    }
    y += last_of_paragraph ? 3 * em : 2 * em;
  }
}

struct TestPageOptions {
  std::string out, upright;
  int depth = 8;
  std::optional<Size> size;
  double degrees = -3;
  int dpi[2] = {100, 100};
  OutputPolicy policy;
};

int MakeTestPage(const TestPageOptions& o) {
  std::string error;
  const std::string& out = o.out;
  const int bpp = o.depth;
  const int width = o.size ? o.size->width : 850;
  const int height = o.size ? o.size->height : 1100;
  const int dpi = o.dpi[0];
  const double degrees = o.degrees;
  const Ink ink = InkFor(bpp);
  Raster page;
  if (!AllocateRaster(width, height, bpp, &page, &error))
    return Failure(kCommand, error);
  page.xdpi = page.ydpi = dpi;
  DrawPage(&page, ink);
  if (!o.upright.empty() &&
      !WriteResult(kCommand, o.upright, page, 0, {}, o.policy, &error))
    return Failure(kCommand, error);

  // The scan: the tilted page's bounding box and a bed margin around it.
  const double theta = degrees * kPi / 180.0;
  const double c = std::cos(theta), s = std::sin(theta);
  const int bed = std::max(width, height) / 25 + 8;
  const int scan_w = static_cast<int>(std::ceil(width * std::fabs(c) +
                                                height * std::fabs(s))) +
                     2 * bed;
  const int scan_h = static_cast<int>(std::ceil(width * std::fabs(s) +
                                                height * std::fabs(c))) +
                     2 * bed;
  Raster scan;
  if (!AllocateRaster(scan_w, scan_h, bpp, &scan, &error))
    return Failure(kCommand, error);
  scan.xdpi = scan.ydpi = dpi;
  FillRaster(&scan, ink.bed);

  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = DescribeRaster(&page);
  rec.dstimg = DescribeRaster(&scan);
  rec.pos1 = {width / 2, height / 2};
  rec.pos2 = {scan_w / 2, scan_h / 2};
  rec.bpp = bpp;
  rec.radian = theta;
  if (fnSkewmend(&rec) != 0)
    return Failure(kCommand,
                   "the library refused to tilt the page (no "
                   "kernel for " +
                       std::to_string(bpp) + " bits?)");
  if (!WriteResult(kCommand, out, scan, 0, {}, o.policy, &error))
    return Failure(kCommand, error);

  // Where the page's corners landed: the library takes source pixel p to
  // pos2 + R (p - pos1); a corner is the outer edge of its pixel.
  auto corner = [&](double px, double py) {
    const double dx = px - 0.5 - rec.pos1.x, dy = py - 0.5 - rec.pos1.y;
    const double x = rec.pos2.x + 0.5 + dx * c + dy * s;
    const double y = rec.pos2.y + 0.5 - dx * s + dy * c;
    return IMAGEPOINT{static_cast<int>(std::lround(x)),
                      static_cast<int>(std::lround(y))};
  };
  const IMAGEPOINT lt = corner(0, 0), lb = corner(0, height),
                   rt = corner(width, 0), rb = corner(width, height);
  // The slant follows the top edge of a page turned clockwise, the left
  // edge of one turned counter-clockwise, both running down to the right.
  constexpr double kSlantLength = 10000;
  IMAGEPOINT slant{0, 0};
  if (theta < 0)
    slant = {static_cast<int>(std::lround(kSlantLength * c)),
             static_cast<int>(std::lround(-kSlantLength * s))};
  else if (theta > 0)
    slant = {static_cast<int>(std::lround(kSlantLength * s)),
             static_cast<int>(std::lround(kSlantLength * c))};
  std::printf("--corners %d,%d,%d,%d,%d,%d,%d,%d --slant %d,%d --dpi %d\n",
              lt.x, lt.y, lb.x, lb.y, rt.x, rt.y, rb.x, rb.y, slant.x, slant.y,
              dpi);
  return 0;
}

}  // namespace

Command AddTestPageCommand(CLI::App* tool) {
  auto o = std::make_shared<TestPageOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "makes a tilted sample page and prints how to deskew it\n"
      "Makes a sample scan: an upright page of text-like lines, tilted on a "
      "darker scanner bed by the library, written to OUT. Prints the deskew "
      "options that put it upright again, for 'skewmend deskew OUT UPRIGHT "
      "OPTIONS'.");
  AddImagePositional(app, "OUT", "the sample scan to write", &o->out);
  AddDepthOption(app, "bits per pixel (default 8)", &o->depth);
  AddSizeOption(app, "the page's size in pixels (default 850x1100)", &o->size,
                32, 8000);
  AddValueOption(app, "--angle", "DEG",
                 "its tilt in degrees, more than -45 and less than 45; "
                 "positive turns it counter-clockwise, DEGcw or DEGccw says "
                 "the direction in words (default -3, a little clockwise, "
                 "which find reports as a tilt of 3)",
                 "degrees between -45 and 45",
                 [o](const std::string& text, std::string*) {
                   double v;
                   if (!ParseAngle(text, 45, &v) || std::fabs(v) >= 45)
                     return false;
                   o->degrees = v;
                   return true;
                 });
  AddValueOption(app, "--dpi", "N",
                 "the resolution recorded in OUT (default 100)",
                 "dots per inch from 1 to 10000",
                 [o](const std::string& text, std::string*) {
                   if (!ParseInteger(text, 1, 10000, &o->dpi[0])) return false;
                   o->dpi[1] = o->dpi[0];
                   return true;
                 });
  app->add_option_function<std::string>(
         "--upright",
         [o](const std::string& text) {
           FileFormat format;
           std::string error;
           if (!FormatOfPath(text, &format, &error))
             throw CLI::ValidationError("--upright: " + error);
           o->upright = text;
         },
         "also write the page before it was tilted")
      ->option_text("FILE");
  AddOutputPolicyOptions(app, "an output file", &o->policy);
  return {app, [o] { return MakeTestPage(*o); }};
}

}  // namespace skewmend::tool
