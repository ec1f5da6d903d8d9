// rotate: the whole of an image turned about a point, with fnSkewmend.
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "image_file.h"

namespace skewmend::tool {

namespace {

constexpr char kCommand[] = "rotate";
constexpr double kPi = 3.14159265358979323846;
constexpr double kMaxDegrees = 360;

// Filled in by the option callbacks while the command line is parsed and read afterwards by
// Rotate. An empty about, to or size means the option was not given; its default depends on the
// image and is worked out only once IN has been read.
struct RotateOptions {
  std::string in, out;
  double degrees = 0;
  std::optional<IMAGEPOINT> about, to;
  std::optional<Size> size;
  std::string background = "white";
  bool bilinear = false;
  int depth = 0;
};

// Returns 0 on success, else the code from UsageError or Failure. The work is done at IN's depth;
// o.depth matters only to the final write.
int Rotate(const RotateOptions& o) {
  std::string error;
  Raster source;
  if (!ReadImageFile(o.in, &source, &error)) return Failure(kCommand, error);
  // This has to follow the read, because how the text becomes a pixel value depends on the image's
  // bits per pixel.
  std::uint32_t background;
  if (!ParsePixelValue(o.background, source.bpp, &background, &error))
    return UsageError(kCommand, "--background: " + error);
  // The canvas does not grow with the angle. A 2000x1000 image turned by 90 degrees about its
  // centre needs 2000 rows, so with the default size 500 rows are lost at the top and 500 at the
  // bottom unless --size makes room.
  const int width = o.size ? o.size->width : source.width;
  const int height = o.size ? o.size->height : source.height;
  Raster result;
  if (!AllocateRaster(width, height, source.bpp, &result, &error))
    return Failure(kCommand, "the output: " + error);
  result.xdpi = source.xdpi;
  result.ydpi = source.ydpi;
  // The fill comes before the rotation, so that pixels the picture does not reach keep the
  // background.
  FillRaster(&result, background);

  // Value-initialised, so every field not assigned below is zero.
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = DescribeRaster(&source);
  rec.dstimg = DescribeRaster(&result);
  // pos1 is in IN's pixels and pos2 in OUT's, so the two defaults differ when --size is given: a
  // 2481x3508 scan turns about (1240,1754), and with a 1000x800 output that point lands at
  // (500,400). Halves round down.
  rec.pos1 = o.about.value_or(IMAGEPOINT{source.width / 2, source.height / 2});
  rec.pos2 = o.to.value_or(IMAGEPOINT{width / 2, height / 2});
  rec.bpp = source.bpp;
  rec.radian = o.degrees * kPi / 180.0;
  rec.correct = o.bilinear ? 1 : 0;
  // The depth, angle and rectangles are ones the library takes; what is
  // left for it to refuse is a centre or placement too far away for its
  // 32-bit fixed-point positions.
  if (fnSkewmend(&rec) != 0)
    return Failure(kCommand,
                   "the library refused the rotation of " + o.in +
                       ": the centre (" + std::to_string(rec.pos1.x) + "," +
                       std::to_string(rec.pos1.y) + ") or its place (" +
                       std::to_string(rec.pos2.x) + "," +
                       std::to_string(rec.pos2.y) +
                       ") lies too far from the images for its fixed-point "
                       "arithmetic (fnSkewmend returned -1)");
  return WriteResult(o.out, result, o.depth, &error) ? 0
                                                     : Failure(kCommand, error);
}

}  // namespace

// The options live in a shared_ptr because parsing and running happen after this function has
// returned. The helpers get raw addresses into the struct, which stay valid as long as one of the
// closures capturing o exists.
Command AddRotateCommand(CLI::App* tool) {
  auto o = std::make_shared<RotateOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "rotates a whole image about a point\n"
      "Rotates the whole of IN about a point and writes OUT, with the "
      "library's fnSkewmend.");
  AddImagePositional(app, "IN", "the image to rotate", &o->in);
  AddImagePositional(app, "OUT", "the image to write", &o->out);
  AddValueOption(app, "--angle", "DEG",
                 "degrees from -360 to 360; positive turns the picture "
                 "counter-clockwise",
                 "degrees from -360 to 360",
                 [o](const std::string& text, std::string*) {
                   return ParseReal(text, -kMaxDegrees, kMaxDegrees,
                                    &o->degrees);
                 })
      ->required();
  AddPointOption(app, "--about",
                 "the centre of the rotation in IN (default: IN's centre)",
                 &o->about);
  AddPointOption(app, "--to",
                 "where that centre lands in OUT (default: OUT's centre)",
                 &o->to);
  AddSizeOption(app, "OUT's size in pixels (default: IN's)", &o->size);
  AddValueOption(app, "--background", "VALUE",
                 "what OUT shows where the picture does not reach: white "
                 "(default), black, a grey level 0..255 (0 or 1 for 1 bit, 1 "
                 "black), or R,G,B for 24 bits",
                 "", [o](const std::string& text, std::string* why) {
                   // IN's depth is not known during parsing, so the text is only tried as a 24-bit
                   // value and the result dropped. Rotate parses the kept text again at the real
                   // depth and may still refuse it there.
                   std::uint32_t unused;
                   if (!ParsePixelValue(text, 24, &unused, why)) return false;
                   o->background = text;
                   return true;
                 });
  AddBilinearFlag(app, &o->bilinear);
  AddDepthOption(app, "write OUT at this depth (default: IN's)", &o->depth);
  return {app, [o] { return Rotate(*o); }};
}

}  // namespace skewmend::tool
