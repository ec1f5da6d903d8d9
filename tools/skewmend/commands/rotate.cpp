// rotate: the whole of an image turned about a point, with fnSkewmend.
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/file_options.h"
#include "host/bands.h"
#include "io/turn.h"

namespace skewmend::tool {

namespace {

// Registers the rotate subcommand and turns pages either by an exact quarter or half turn or by a
// free angle through the library. Parsing fills one shared options object; the returned action
// checks that an angle or a turn was given, then hands RunFiles a callback that passes each page
// it receives to RotatePage. The free-angle path settles the output size, fills the canvas with
// the background and only then has the library draw the turned picture over it.
constexpr char kCommand[] = "rotate";
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxDegrees = 360;

// Once the action's check has passed, exactly one of degrees and turn is set, since the command
// line refuses the two together.
struct RotateOptions {
  FileOptions files;
  // Optional rather than defaulting to 0, so that --angle 0 can be told from no angle at all.
  std::optional<double> degrees;
  std::optional<int> turn;  // an exact quarter or half turn instead
  std::optional<IMAGEPOINT> about, to;
  std::optional<Size> size;
  bool expand = false;
  // Kept as text because the pixel value depends on the page's depth, which is known only in
  // RotatePage.
  std::string background = "white";
  bool bilinear = false;
};

// The canvas that holds the whole turned picture: its bounding box, the
// sub-pixel part of a side rounded up.
Size ExpandedSize(int width, int height, double radians) {
  // Absolute values make the box formula hold in every quadrant: at 120 degrees the cosine is
  // negative and would shrink the sides.
  const double c = std::fabs(std::cos(radians)),
               s = std::fabs(std::sin(radians));
  // Rounding noise (cos 90° is not quite 0) must not add a column.
  auto side = [](double v) { return static_cast<int>(std::ceil(v - 1e-6)); };
  // A 100x50 page at 30 degrees needs 86.60 + 25 = 111.60 by 50 + 43.30 = 93.30, so it gets
  // 112x94.
  return {side(width * c + height * s), side(width * s + height * c)};
}

int RotatePage(const RotateOptions& o, const Page& in, int threads,
               PageDone* out, std::string* error) {
  const Raster& source = in.raster;
  // An exact turn uses no placement, size or background, so it returns before those are read;
  // degrees is unset on this path.
  if (o.turn) {
    out->page.raster = TurnClockwise(source, *o.turn);
    out->findings.evidence = "turn given";
    out->findings.turn = *o.turn;
    out->turn_only = *o.turn;
    return 0;
  }
  std::uint32_t background;
  // The option parser tried the text at 24 bits only, so a value such as 200 can still fail here
  // on a 1-bit page.
  if (!ParsePixelValue(o.background, source.bpp, &background, error)) {
    *error = "--background: " + *error;
    return kExitUsage;
  }
  const double radians = *o.degrees * kPi / 180.0;
  // An explicit size wins, then the bounding box, then the source's own size.
  const Size size = o.size ? *o.size
                    : o.expand
                        ? ExpandedSize(source.width, source.height, radians)
                        : Size{source.width, source.height};
  Raster& result = out->page.raster;
  if (!AllocateRasterForOverwrite(size.width, size.height, source.bpp, &result,
                                  error)) {
    *error = "the output: " + *error;
    return kExitFailure;
  }
  result.xdpi = source.xdpi;
  result.ydpi = source.ydpi;
  // This must precede the library call, because pixels the turned picture does not reach keep this
  // value.
  FillRaster(&result, background);

  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  // The library reads the source and never writes it.
  rec.srcimg = DescribeRaster(const_cast<Raster*>(&source));
  rec.dstimg = DescribeRaster(&result);
  // Integer division rounds down, so a 101-pixel side has its centre at 50. For a 100x50 page
  // expanded to 112x94, (50,25) lands on (56,47).
  rec.pos1 = o.about.value_or(IMAGEPOINT{source.width / 2, source.height / 2});
  rec.pos2 = o.to.value_or(IMAGEPOINT{size.width / 2, size.height / 2});
  rec.bpp = source.bpp;
  rec.radian = radians;
  rec.correct = o.bilinear ? 1 : 0;
  // The depth, angle and rectangles are ones the library takes; what is
  // left for it to refuse is a centre or placement too far away for its
  // 32-bit fixed-point positions.
  if (host::RotateOnThreads(&rec, threads) != 0) {
    *error = "the library refused the rotation: the centre (" +
             std::to_string(rec.pos1.x) + "," + std::to_string(rec.pos1.y) +
             ") or its place (" + std::to_string(rec.pos2.x) + "," +
             std::to_string(rec.pos2.y) +
             ") lies too far from the images for its fixed-point arithmetic "
             "(fnSkewmend returned -1)";
    return kExitFailure;
  }
  // Turning the picture counter-clockwise undoes a clockwise tilt.
  out->findings.tilt_degrees = o.degrees;
  out->findings.evidence = "angle given";
  // Only an angle of exactly 0 counts as upright; 360 is reported as deskewed.
  out->findings.outcome =
      o.degrees == 0 ? Outcome::kUpright : Outcome::kDeskewed;
  return 0;
}

}  // namespace

Command AddRotateCommand(CLI::App* tool) {
  // The parsing callbacks and the returned action share ownership, so the addresses bound below
  // stay valid after this function returns.
  auto o = std::make_shared<RotateOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "rotates whole images about a point\n"
      "Rotates the whole of IN about a point and writes OUT, with the "
      "library's fnSkewmend; or each of many inputs, every page of each.");
  AddFileOptions(app, "the image to rotate", &o->files);
  CLI::Option* angle = AddValueOption(
      app, "--angle", "DEG",
      "degrees from -360 to 360; positive turns the picture "
      "counter-clockwise, which undoes a tilt of DEG as find and the report "
      "give it (positive clockwise); DEGcw or DEGccw says the direction in "
      "words (--angle 2cw turns the picture 2 degrees clockwise)",
      "degrees from -360 to 360", [o](const std::string& text, std::string*) {
        double degrees;
        // Parsing into a local leaves the option unset when the text is refused.
        if (!ParseAngle(text, kMaxDegrees, &degrees)) return false;
        o->degrees = degrees;
        return true;
      });
  CLI::Option* turn = AddValueOption(
      app, "--turn", "DEG",
      "turn the whole picture clockwise by 90, 180 or 270 degrees, exactly "
      "(every pixel moved, none resampled; OUT's sides swap at 90 and 270)",
      "90, 180 or 270", [o](const std::string& text, std::string*) {
        int degrees;
        // The range alone would let 100 through; the second test narrows it to the quarter turns.
        if (!ParseInteger(text, 90, 270, &degrees) || !IsQuarterTurn(degrees))
          return false;
        o->turn = degrees;
        return true;
      });
  angle->excludes(turn);
  AddPointOption(app, "--about",
                 "the centre of the rotation in IN (default: IN's centre)",
                 &o->about);
  AddPointOption(app, "--to",
                 "where that centre lands in OUT (default: OUT's centre)",
                 &o->to);
  CLI::Option* size =
      AddSizeOption(app, "OUT's size in pixels (default: IN's)", &o->size);
  app->add_flag("--expand", o->expand,
                "make OUT as large as the turned picture, so that none of it "
                "is cut off")
      ->disable_flag_override()
      ->excludes(size);
  AddValueOption(app, "--background", "VALUE",
                 "what OUT shows where the picture does not reach: white "
                 "(default), black, a grey level 0..255 (0 or 1 for 1 bit, 1 "
                 "black), or R,G,B for 24 bits",
                 "", [o](const std::string& text, std::string* why) {
                   std::uint32_t unused;
                   if (!ParsePixelValue(text, 24, &unused, why)) return false;
                   o->background = text;
                   return true;
                 });
  AddBilinearFlag(app, &o->bilinear);
  // This loop has to follow the registrations above, since get_option throws for a name not yet
  // added.
  for (const char* placement :
       {"--about", "--to", "--size", "--expand", "--background", "--bilinear"})
    turn->excludes(app->get_option(placement));
  return {app, [o] {
            // Either option will do, so neither can be marked as required on its own; the check
            // waits until parsing is over.
            if (!o->degrees && !o->turn)
              return UsageError(kCommand,
                                "give --angle DEG, or --turn 90, 180 or 270");
            return RunFiles(kCommand, o->files,
                            [o](const Page& in, int threads, PageDone* out,
                                std::string* error) {
                              return RotatePage(*o, in, threads, out, error);
                            });
          }};
}

}  // namespace skewmend::tool
