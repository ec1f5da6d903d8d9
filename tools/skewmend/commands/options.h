// The tool's command line: the subcommand table's types, the option
// definitions the subcommands share (on CLI11) and strict number parsing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "batch/status.h"
#include "host/page.h"
#include "skewmend.h"

// Declared only: the files that define options include command_line.h.
namespace CLI {
class App;
class FormatterBase;
class Option;
}  // namespace CLI

namespace skewmend::tool {

// A subcommand as its own file defines it: an Add...Command function adds
// it with its options to the tool's command line and returns this; `run` is
// called once the command line has parsed, when the subcommand was given.
struct Command {
  CLI::App* app;
  std::function<int()> run;
};
using AddCommand = Command (*)(CLI::App* tool);

// Strict decimal numbers: an optional sign and digits (for a real number
// also a fraction and an exponent), nothing before or after, finite and
// within [low, high].  No hexadecimal, octal, "inf" or "nan".
bool ParseInteger(const std::string& text, long long low, long long high,
                  int* value);
bool ParseReal(const std::string& text, double low, double high, double* value);
// An angle in degrees within -limit..limit, counter-clockwise positive;
// "DEGcw" or "DEGccw" (any case) says the direction in words: "2cw" is -2.
bool ParseAngle(const std::string& text, double limit, double* degrees);
// "a,b,...": exactly `count` integers in [low, high].
bool ParseIntegers(const std::string& text, int count, long long low,
                   long long high, int* values);

// Limits the options document.
constexpr int kMaxCoordinate = 1000000;  // corners, centres, slant
constexpr int kMaxDpi = 65535;

// An option whose value `parse` turns into the caller's variables.  When it
// returns false the command line is wrong: "--NAME expects EXPECTS, got
// 'TEXT'", unless `parse` wrote its own reason to `why`.
using ValueParser =
    std::function<bool(const std::string& text, std::string* why)>;
CLI::Option* AddValueOption(CLI::App* app, const std::string& name,
                            const std::string& value_name,
                            const std::string& help, const std::string& expects,
                            ValueParser parse);

// The shared options.  Each stores its value when given; an option left out
// leaves the variable as it was (its default) or the optional empty.
CLI::Option* AddPointOption(CLI::App* app, const std::string& name,
                            const std::string& help,
                            std::optional<IMAGEPOINT>* point);
struct Size {
  int width = 0, height = 0;
};
// --size WxH, or WxH under another name; each side from low to high.
CLI::Option* AddSizeOption(CLI::App* app, const std::string& help,
                           std::optional<Size>* size, int low = 1,
                           int high = 65535);
CLI::Option* AddSizeOption(CLI::App* app, const std::string& name,
                           const std::string& help, std::optional<Size>* size,
                           int low = 1, int high = 65535);
CLI::Option* AddDepthOption(CLI::App* app, const std::string& help, int* depth);
CLI::Option* AddDpiOption(CLI::App* app, const std::string& help, int dpi[2]);
CLI::Option* AddThresholdOption(CLI::App* app, const std::string& help,
                                int* threshold);
CLI::Option* AddAlignOption(CLI::App* app, const std::string& help,
                            std::optional<bool>* right);
CLI::Option* AddBilinearFlag(CLI::App* app, bool* bilinear);

// --corners and --slant, as a scanner driver describes a page.
using host::PageCorners;
struct PageOptions {
  CLI::Option* corners;
  CLI::Option* slant;
};
PageOptions AddPageOptions(CLI::App* app, PageCorners* page);
// How the tool names the corners and slant when it finds fault with them.
const host::GeometryWords& TheToolsGeometryWords();

// A pixel value: "white", "black", a grey level, or "R,G,B".  The text is
// checked when parsed, against the image's depth once it is read.
struct PixelValueText {
  std::string text;
};
// False with a message for a value the depth cannot take.  Packed as the
// library's fill colours are: byte 0 | byte 1 << 8 | byte 2 << 16.
bool ParsePixelValue(const std::string& text, int bpp, std::uint32_t* value,
                     std::string* error);
// "auto", "none" or a pixel value, for --fill.
CLI::Option* AddFillOption(CLI::App* app, const std::string& help,
                           std::string* fill);

// Positionals that are image files, checked for a known file type when
// parsed.
CLI::Option* AddImagePositional(CLI::App* app, const std::string& name,
                                const std::string& help, std::string* path);

// The help the tool prints: usage first, descriptions wrapped to 80
// columns.  Set on the tool's command line; its subcommands inherit it.
std::shared_ptr<CLI::FormatterBase> MakeHelpFormatter();

}  // namespace skewmend::tool
