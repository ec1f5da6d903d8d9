// rotate, deskew and size: one library call each on whole image files.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "image_file.h"

namespace skewmend::tool {

// Prints to stderr and hands back the usage exit code, so that a caller can report and leave in
// one return statement.
int UsageError(const char* command, const std::string& message) {
  std::fprintf(stderr, "skewmend %s: %s (see skewmend %s --help)\n", command,
               message.c_str(), command);
  return kExitUsage;
}

// For errors that arise in the work itself, such as a file that cannot be read: another exit code,
// and no pointer to --help.
int Failure(const char* command, const std::string& message) {
  std::fprintf(stderr, "skewmend %s: %s\n", command, message.c_str());
  return kExitFailure;
}

// The descriptor borrows the raster's pixels. The raster must outlive it and must not be resized
// while the library may use the address. The rectangle covers the whole image; RunDeskew narrows
// it afterwards for the destination.
IMAGEDESC DescribeRaster(Raster* image) {
  IMAGEDESC desc{};
  desc.addr = image->pixels.data();
  desc.rowbytes = image->rowbytes;
  desc.im_h = image->height;
  desc.srect = {0, 0, image->width, image->height};
  return desc;
}

// A number can parse and still be refused as a depth, so the caller must not use *bpp after a
// false return.
bool ParseDepthOption(const std::string& text, int* bpp) {
  return ParseInt(text, bpp) && DepthSupported(*bpp);
}

// A number such as 256 parses but is refused, because RunDeskew packs the threshold into single
// bytes.
bool ParseThresholdOption(const std::string& text, int* value) {
  return ParseInt(text, value) && *value >= 0 && *value <= 255;
}

bool ParseDpiOption(const std::string& text, int dpi[2]) {
  // The comma decides the form: "300,600" sets the two directions apart, while "300" is used for
  // both.
  const bool pair = text.find(',') != std::string::npos;
  if (!(pair ? ParseIntList(text, 2, dpi) : ParseInt(text, &dpi[0])))
    return false;
  if (!pair) dpi[1] = dpi[0];
  // Zero has to be refused, because RunDeskew takes a first value of 0 to mean that --dpi was not
  // given.
  return dpi[0] > 0 && dpi[1] > 0;
}

// The match is exact, so "Right" is refused. *right is written in either case and is false for a
// refused text.
bool ParseAlignOption(const std::string& text, bool* right) {
  *right = text == "right";
  return *right || text == "left";
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// What rotate and deskew share: the two files, the depth to write, and the
// checks that can be made before any pixel is read.
struct FileArguments {
  std::string in, out;
  // 0 means that --depth was not given and the result keeps its own depth.
  int depth = 0;
};

// On false the message has been printed and *status holds the exit code to return. On true *status
// is not set, so callers must not read it.
bool ParseFileArguments(const char* command, const Arguments& args,
                        FileArguments* files, int* status) {
  if (args.positional.size() != 2) {
    *status = UsageError(command, "expected IN and OUT image files, got " +
                                      std::to_string(args.positional.size()) +
                                      " file argument(s)");
    return false;
  }
  files->in = args.positional[0];
  files->out = args.positional[1];
  if (args.Has("depth") &&
      !ParseDepthOption(args.Value("depth"), &files->depth)) {
    *status = UsageError(command, "--depth must be 1, 8 or 24, got '" +
                                      args.Value("depth") + "'");
    return false;
  }
  // Only whether the format is known matters here, so the value is dropped. Checking OUT as well
  // means that an unusable output name is reported before any image is read or turned.
  FileFormat format;
  std::string error;
  if (!FormatOfPath(files->in, &format, &error) ||
      !FormatOfPath(files->out, &format, &error)) {
    *status = UsageError(command, error);
    return false;
  }
  return true;
}

// Converts only when --depth was given and differs from the result's depth; otherwise the raster
// is written as it is. Returns the command's exit code, with any write error already printed.
int WriteResult(const char* command, const FileArguments& files,
                const Raster& result) {
  std::string error;
  const bool ok =
      files.depth != 0 && files.depth != result.bpp
          ? WriteImageFile(files.out, ConvertDepth(result, files.depth), &error)
          : WriteImageFile(files.out, result, &error);
  return ok ? 0 : Failure(command, error);
}

// Leaves *point alone when the text is not two numbers. It does not check that the option was
// given, so callers test that first.
bool ParsePoint(const Arguments& args, const char* name, IMAGEPOINT* point,
                std::string* error) {
  int xy[2];
  if (!ParseIntList(args.Value(name), 2, xy)) {
    *error = std::string("--") + name + " expects X,Y, got '" +
             args.Value(name) + "'";
    return false;
  }
  *point = {xy[0], xy[1]};
  return true;
}

// --corners and --slant into a record; both are required.
bool ParsePage(const Arguments& args, SKEWMEND2* rec, std::string* error) {
  // An upright page has to say so with --slant 0,0; leaving the option out is an error, not a
  // default.
  if (!args.Has("corners") || !args.Has("slant")) {
    *error = "--corners and --slant are required";
    return false;
  }
  int c[8];
  if (!ParseIntList(args.Value("corners"), 8, c)) {
    *error =
        "--corners expects eight numbers LTX,LTY,LBX,LBY,RTX,RTY,RBX,RBY, got "
        "'" +
        args.Value("corners") + "'";
    return false;
  }
  // The order is left-top, left-bottom, right-top, right-bottom: down the left side, then down the
  // right, not round the page. RunDeskew and RunSize both read their corners through here, so they
  // agree on it.
  rec->leftTop = {c[0], c[1]};
  rec->leftBottom = {c[2], c[3]};
  rec->rightTop = {c[4], c[5]};
  rec->rightBottom = {c[6], c[7]};
  return ParsePoint(args, "slant", &rec->slant, error);
}

const char kRotateHelp[] =
    "Usage: skewmend rotate IN OUT --angle DEG [options]\n"
    "\n"
    "Rotates the whole of IN about a point and writes OUT, with the "
    "library's\n"
    "fnSkewmend.\n"
    "\n"
    "  --angle DEG         degrees; positive turns the picture "
    "counter-clockwise\n"
    "  --about X,Y         the centre of the rotation in IN (default: IN's "
    "centre)\n"
    "  --to X,Y            where that centre lands in OUT (default: OUT's "
    "centre)\n"
    "  --size WxH          OUT's size (default: IN's)\n"
    "  --background VALUE  what OUT shows where the picture does not reach:\n"
    "                      white (default), black, a grey level 0..255 (0 "
    "or 1\n"
    "                      for 1 bit, 1 black), or R,G,B for 24 bits\n"
    "  --bilinear          interpolate instead of taking the nearest pixel\n"
    "  --depth 1|8|24      write OUT at this depth (default: IN's)\n";

}  // namespace

// Checks what it can from the command line before it reads IN, so that a typing error costs no
// file work. Only the background and the default size and centres have to wait for the image,
// since they depend on its depth and dimensions.
int RunRotate(const std::vector<std::string>& argv) {
  const char* kCommand = "rotate";
  Arguments args;
  std::string error;
  // The flag beside each name says whether the option takes a value; --bilinear stands alone.
  if (!ParseArguments(argv,
                      {{"angle", true},
                       {"about", true},
                       {"to", true},
                       {"size", true},
                       {"background", true},
                       {"bilinear", false},
                       {"depth", true}},
                      &args, &error))
    return UsageError(kCommand, error);
  // Comes before the file check, so that --help works without IN and OUT.
  if (args.help) {
    std::fputs(kRotateHelp, stdout);
    return 0;
  }
  FileArguments files;
  int status;
  if (!ParseFileArguments(kCommand, args, &files, &status)) return status;
  double degrees;
  if (!args.Has("angle")) return UsageError(kCommand, "--angle is required");
  if (!ParseDouble(args.Value("angle"), &degrees))
    return UsageError(kCommand, "--angle expects a number of degrees, got '" +
                                    args.Value("angle") + "'");
  SKEWMEND rec{};
  if (args.Has("about") && !ParsePoint(args, "about", &rec.pos1, &error))
    return UsageError(kCommand, error);
  if (args.Has("to") && !ParsePoint(args, "to", &rec.pos2, &error))
    return UsageError(kCommand, error);
  // A width of 0 stands for no --size, and IN's size is filled in once it has been read.
  int width = 0, height = 0;
  if (args.Has("size") && !ParseSize(args.Value("size"), &width, &height))
    return UsageError(kCommand,
                      "--size expects WxH, got '" + args.Value("size") + "'");

  Raster source;
  if (!ReadImageFile(files.in, &source, &error))
    return Failure(kCommand, error);
  // White has a different pixel value at different depths, so even the default needs the source
  // first.
  std::uint32_t background = WhiteValue(source.bpp);
  if (args.Has("background") &&
      !ParsePixelValue(args.Value("background"), source.bpp, &background,
                       &error))
    return UsageError(kCommand, "--background: " + error);
  if (width == 0) {
    width = source.width;
    height = source.height;
  }
  Raster result;
  if (!AllocateRaster(width, height, source.bpp, &result, &error))
    return Failure(kCommand, "--size: " + error);
  result.xdpi = source.xdpi;
  result.ydpi = source.ydpi;
  // The library draws over this background, so the fill must come before the call.
  FillRaster(&result, background);

  rec.cbSize = sizeof rec;
  rec.srcimg = DescribeRaster(&source);
  rec.dstimg = DescribeRaster(&result);
  // Tests whether the option was given rather than whether the point is zero, because 0,0 is a
  // valid centre. The default for --to uses OUT's size, not IN's, so the picture stays in the
  // middle when --size changes the canvas.
  if (!args.Has("about")) rec.pos1 = {source.width / 2, source.height / 2};
  if (!args.Has("to")) rec.pos2 = {width / 2, height / 2};
  rec.bpp = source.bpp;
  // The library takes radians: 90 degrees become about 1.5708.
  rec.radian = degrees * kPi / 180.0;
  rec.correct = args.Has("bilinear") ? 1 : 0;
  // On a refusal the command ends before WriteResult, so OUT is not written.
  if (fnSkewmend(&rec) != 0)
    return Failure(kCommand,
                   "the library refused the rotation of " + files.in +
                       " (fnSkewmend returned -1: the angle, centre or sizes "
                       "are beyond what it rotates, or it has no " +
                       std::string(rec.correct ? "bilinear" : "nearest") +
                       " kernel for " + std::to_string(source.bpp) + " bits)");
  return WriteResult(kCommand, files, result);
}

namespace {

const char kDeskewHelp[] =
    "Usage: skewmend deskew IN OUT --corners LTX,LTY,LBX,LBY,RTX,RTY,RBX,RBY\n"
    "                              --slant DX,DY [options]\n"
    "\n"
    "Puts the scanned page in IN upright and writes it to OUT, the way a "
    "scanner\n"
    "driver asks the library to (fnSkewmend3, or fnSkewmend2 with --align "
    "right).\n"
    "\n"
    "  --corners ...       the page's left-top, left-bottom, right-top and\n"
    "                      right-bottom corners in IN, in pixels\n"
    "  --slant DX,DY       direction of a page edge running down and to the "
    "right:\n"
    "                      the top edge of a page turned clockwise, the left "
    "edge\n"
    "                      of one turned counter-clockwise; 0,0 for an "
    "upright page\n"
    "  --align left|right  put the page at the left (default) or right end "
    "of OUT\n"
    "  --size WxH          OUT's size (default: the page's, as 'skewmend "
    "size'\n"
    "                      measures it); the page goes at its left or right "
    "end,\n"
    "                      from the top\n"
    "  --fill auto|none|VALUE\n"
    "                      OUT's background: auto (default) the scan's own, "
    "as\n"
    "                      averaged from its border outside the page; none; "
    "or a\n"
    "                      value as for 'rotate --background'.  The library "
    "fills\n"
    "                      8 and 24 bits only; anything it leaves is white "
    "(or\n"
    "                      VALUE)\n"
    "  --threshold N       auto fill: only border pixels brighter than N "
    "count\n"
    "                      (default 200)\n"
    "  --dpi X[,Y]         the scan's resolution (default: IN's, or 300)\n"
    "  --bilinear          interpolate instead of taking the nearest pixel\n"
    "  --depth 1|8|24      write OUT at this depth (default: IN's)\n";

const char kSizeHelp[] =
    "Usage: skewmend size --corners LTX,LTY,LBX,LBY,RTX,RTY,RBX,RBY --slant "
    "DX,DY\n"
    "\n"
    "Prints the page's width and height in pixels as WIDTHxHEIGHT, as the "
    "library's\n"
    "fnGetPaperSize measures them: for a tilted page the lengths of its top "
    "and\n"
    "left edges, for an upright one the differences of its corners.\n";

// The help text above quotes both defaults as plain numbers, so a change here needs one there too.
constexpr int kDefaultThreshold = 200;
constexpr int kDefaultDpi = 300;

}  // namespace

// Measures the page from its corners, prepares a destination with its background, and lets the
// library draw into it. The page's size is needed before the destination can be allocated, and the
// source's depth before the fill value can be read, which fixes the order of the steps.
int RunDeskew(const std::vector<std::string>& argv) {
  const char* kCommand = "deskew";
  Arguments args;
  std::string error;
  if (!ParseArguments(argv,
                      {{"corners", true},
                       {"slant", true},
                       {"align", true},
                       {"size", true},
                       {"fill", true},
                       {"threshold", true},
                       {"dpi", true},
                       {"bilinear", false},
                       {"depth", true}},
                      &args, &error))
    return UsageError(kCommand, error);
  if (args.help) {
    std::fputs(kDeskewHelp, stdout);
    return 0;
  }
  FileArguments files;
  int status;
  if (!ParseFileArguments(kCommand, args, &files, &status)) return status;
  SKEWMEND2 rec{};
  if (!ParsePage(args, &rec, &error)) return UsageError(kCommand, error);
  bool right = false;
  if (args.Has("align") && !ParseAlignOption(args.Value("align"), &right))
    return UsageError(kCommand, "--align must be left or right, got '" +
                                    args.Value("align") + "'");
  int width = 0, height = 0;
  if (args.Has("size") && !ParseSize(args.Value("size"), &width, &height))
    return UsageError(kCommand,
                      "--size expects WxH, got '" + args.Value("size") + "'");
  int threshold = kDefaultThreshold;
  if (args.Has("threshold") &&
      !ParseThresholdOption(args.Value("threshold"), &threshold))
    return UsageError(kCommand, "--threshold expects 0..255, got '" +
                                    args.Value("threshold") + "'");
  // Zero means not given; the resolution is settled after the source has been read.
  int dpi[2] = {0, 0};
  if (args.Has("dpi") && !ParseDpiOption(args.Value("dpi"), dpi))
    return UsageError(kCommand, "--dpi expects X or X,Y dots per inch, got '" +
                                    args.Value("dpi") + "'");
  std::string fill = args.Has("fill") ? args.Value("fill") : "auto";
  // The destination rectangle is the page; the buffer is --size, the page
  // at its left or right end.
  int page[2];
  // Only the corners and slant are filled in at this point, and they are what the page is measured
  // from. page[0] is the width, page[1] the height.
  fnGetPaperSize(&rec, page);
  // Must precede the allocation, as these numbers become the size of OUT when --size is absent,
  // and they limit the destination rectangle.
  if (page[0] <= 0 || page[1] <= 0)
    return UsageError(kCommand, "the corners give an empty page (" +
                                    std::to_string(page[0]) + "x" +
                                    std::to_string(page[1]) +
                                    "); check --corners and --slant");
  if (width == 0) {
    width = page[0];
    height = page[1];
  }

  Raster source;
  if (!ReadImageFile(files.in, &source, &error))
    return Failure(kCommand, error);
  std::uint32_t background = WhiteValue(source.bpp);
  // Mode 1 is the automatic fill, 0 none and 2 the colour given. In the first two the buffer is
  // still painted white beforehand, so whatever the library leaves has a defined value.
  rec.fillMode = 1;
  if (fill == "none") {
    rec.fillMode = 0;
  } else if (fill != "auto") {
    if (!ParsePixelValue(fill, source.bpp, &background, &error))
      return UsageError(kCommand, "--fill: " + error);
    rec.fillMode = 2;
    // The same value goes to the library and into the buffer, so places the library does not fill
    // match those it does.
    rec.fillColor = static_cast<int>(background);
  }
  Raster result;
  if (!AllocateRaster(width, height, source.bpp, &result, &error))
    return Failure(kCommand, "the destination: " + error);
  // --dpi wins over the file. Otherwise a missing horizontal value becomes 300 and a missing
  // vertical one copies the horizontal: a file with only 200 across gives 200,200.
  if (dpi[0] == 0) {
    dpi[0] = source.xdpi > 0 ? source.xdpi : kDefaultDpi;
    dpi[1] = source.ydpi > 0 ? source.ydpi : dpi[0];
  }
  result.xdpi = dpi[0];
  result.ydpi = dpi[1];
  FillRaster(&result, background);

  // cbSize tells which version of the record this is. DeriveFitGeometry in request_check.cpp shows
  // why it matters: older records have their widths worked out from the row length instead of
  // srcWidth and dstWidth.
  rec.cbSize = SKEWMEND2_V136_SIZE;
  rec.srcimg = DescribeRaster(&source);
  rec.dstimg = DescribeRaster(&result);
  // DescribeRaster has just set the rectangle to the whole buffer, so this must follow it. A page
  // of 1000x1400 with --size 800x2000 gets 800x1400: never more than the page, and never outside
  // the buffer.
  rec.dstimg.srect.width = std::min(page[0], width);
  rec.dstimg.srect.height = std::min(page[1], height);
  rec.bpp = source.bpp;
  rec.correct = args.Has("bilinear") ? 1 : 0;
  rec.srcWidth = source.width;
  rec.dstWidth = result.width;
  const auto t = static_cast<unsigned>(threshold);
  // Repeats the threshold in the three low bytes: 200 is C8 in hexadecimal, so the field becomes
  // C8C8C8.
  rec.bgThreshold = t | t << 8 | t << 16;
  rec.xResolution = dpi[0];
  rec.yResolution = dpi[1];
  // The alignment is not a field of the record; it is chosen by which function is called.
  const int rc = right ? fnSkewmend2(&rec) : fnSkewmend3(&rec);
  if (rc != 0)
    return Failure(kCommand,
                   "the library refused to deskew " + files.in + " (" +
                       (right ? "fnSkewmend2" : "fnSkewmend3") + " returned " +
                       std::to_string(rc) +
                       ": the corners, slant or sizes are beyond what it "
                       "rotates, or it has no kernel for " +
                       std::to_string(source.bpp) + " bits)");
  return WriteResult(kCommand, files, result);
}

// Needs no image, only the corners and slant, so a file argument is refused as a mistake. Unlike
// RunDeskew it prints the measured size whatever it is, even an empty one.
int RunSize(const std::vector<std::string>& argv) {
  const char* kCommand = "size";
  Arguments args;
  std::string error;
  if (!ParseArguments(argv, {{"corners", true}, {"slant", true}}, &args,
                      &error))
    return UsageError(kCommand, error);
  if (args.help) {
    std::fputs(kSizeHelp, stdout);
    return 0;
  }
  if (!args.positional.empty())
    return UsageError(kCommand,
                      "unexpected argument '" + args.positional.front() + "'");
  SKEWMEND2 rec{};
  if (!ParsePage(args, &rec, &error)) return UsageError(kCommand, error);
  int size[2];
  fnGetPaperSize(&rec, size);
  // Printed in the WxH form that --size takes, so the output can be passed on to the other
  // commands.
  std::printf("%dx%d\n", size[0], size[1]);
  return 0;
}

}  // namespace skewmend::tool
