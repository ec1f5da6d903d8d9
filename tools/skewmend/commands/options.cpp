/*
 * Turns the text of command-line values into numbers, points, sizes and pixel values, and builds
 * the options that several commands share on those parsers. A parser returns false for bad text;
 * AddValueOption turns that into a CLI11 ValidationError, so bad values stop the run while the
 * command line is parsed, before the command starts. The options hold bare pointers to the
 * caller's fields, which must live until parsing is over. Values of several parts are read into
 * locals first, so refused text leaves those fields untouched. The last part lays out the help,
 * using the value names set on the options.
 */
#include "commands/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "commands/command_line.h"
#include "io/image_file.h"

namespace skewmend::tool {

namespace {

// Plain comparisons rather than std::isdigit, which depends on the locale and is undefined for a
// negative char, such as a byte of a UTF-8 character may be.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits starting at `at`.
std::size_t Digits(const std::string& text, std::size_t at) {
  // `at` may equal the size of the text, as after the point in "1."; the run is then empty and the
  // length 0.
  std::size_t end = at;
  while (end < text.size() && IsDigit(text[end])) ++end;
  return end - at;
}

// Returns a length, 0 or 1, which the callers use directly as the index of the first digit.
std::size_t Sign(const std::string& text) {
  return !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
}

}  // namespace

bool ParseInteger(const std::string& text, long long low, long long high,
                  int* value) {
  const std::size_t sign = Sign(text);
  const std::size_t digits = Digits(text, sign);
  // The sign and the digits must make up the whole text, so "12px", " 5" and "-" are refused.
  // Eighteen digits at most stay below the largest long long, so strtoll cannot overflow; the
  // limit counts leading zeros too.
  if (digits == 0 || sign + digits != text.size() || digits > 18) return false;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  // The limits must themselves fit an int, since the value is narrowed right after this check.
  if (v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseReal(const std::string& text, double low, double high,
               double* value) {
  // [sign] digits [. digits] [e [sign] digits], at least one digit before
  // the exponent.
  std::size_t at = Sign(text);
  // The form is checked by hand because strtod alone would also take leading spaces, hexadecimal,
  // "inf" and "nan", and would stop quietly at trailing text.
  const std::size_t whole = Digits(text, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < text.size() && text[at] == '.') {
    fraction = Digits(text, at + 1);
    // Steps over the point and its digits, of which there may be none: "1." passes with whole 1
    // and fraction 0, ".5" with 0 and 1, while "." alone fails the next test.
    at += 1 + fraction;
  }
  if (whole + fraction == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) ++at;
    const std::size_t exponent = Digits(text, at);
    // An exponent mark needs digits after it: "1e" and "1e+" are refused, "1e-3" is taken.
    if (exponent == 0) return false;
    at += exponent;
  }
  if (at != text.size()) return false;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would look like a failure of this one.
  errno = 0;
  const double v = std::strtod(text.c_str(), nullptr);
  if (errno == ERANGE || !std::isfinite(v) || v < low || v > high) return false;
  *value = v;
  return true;
}

// The result counts counter-clockwise as positive. A bare number or one ending in "ccw" keeps its
// sign and "cw" flips it: "5cw" gives -5, "-5cw" gives 5 and "5ccw" gives 5. The suffix may be in
// capitals, but no space may stand before it, since ParseReal refuses the one left at the end of
// the number.
bool ParseAngle(const std::string& text, double limit, double* degrees) {
  auto ends_with = [&](const char* word) {
    const std::size_t n = std::strlen(word);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
      if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) !=
          word[i])
        return false;
    return true;
  };
  const bool ccw = ends_with("ccw");
  // Tested only after "ccw", which also ends in "cw"; otherwise "5ccw" would lose two letters and
  // leave "5c".
  const bool cw = !ccw && ends_with("cw");
  const std::size_t words = ccw ? 3 : cw ? 2 : 0;
  double value;
  // The range is the same both ways, so checking it before the sign is flipped gives the same
  // answer as after.
  if (!ParseReal(text.substr(0, text.size() - words), -limit, limit, &value))
    return false;
  *degrees = cw ? -value : value;
  return true;
}

// Reads exactly `count` numbers. On failure the first elements of `values` may already be written,
// so callers pass a local array and copy it on success.
bool ParseIntegers(const std::string& text, int count, long long low,
                   long long high, int* values) {
  std::size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == count - 1;
    // A comma must follow every number but the last. With count 2, "1" fails in the first round
    // for want of a comma and "1,2,3" in the second for having one too many.
    if (last != (comma == std::string::npos)) return false;
    const std::string part =
        text.substr(start, last ? std::string::npos : comma - start);
    if (!ParseInteger(part, low, high, &values[i])) return false;
    start = comma + 1;
  }
  return true;
}

// The parser may explain a failure in its string; the message is then the option's name and that
// reason. If it leaves the string empty, the message is built from `expects`, as in "--turn
// expects 90, 180 or 270, got '45'". The lambda copies its strings and the parser because it runs
// after this function has returned.
CLI::Option* AddValueOption(CLI::App* app, const std::string& name,
                            const std::string& value_name,
                            const std::string& help, const std::string& expects,
                            ValueParser parse) {
  CLI::Option* option = app->add_option_function<std::string>(
      name,
      [name, expects, parse](const std::string& text) {
        std::string why;
        if (!parse(text, &why))
          throw CLI::ValidationError(why.empty()
                                         ? name + " expects " + expects +
                                               ", got '" + text + "'"
                                         : name + ": " + why);
      },
      help);
  // In CLI11 this text replaces the type and default that help would otherwise show;
  // make_option_opts below prints it after the option's name.
  option->option_text(value_name);
  return option;
}

// The optional stays empty until a valid point is read, which keeps a given 0,0 apart from no
// point at all.
CLI::Option* AddPointOption(CLI::App* app, const std::string& name,
                            const std::string& help,
                            std::optional<IMAGEPOINT>* point) {
  return AddValueOption(
      app, name, "X,Y", help,
      "X,Y with whole numbers from -" + std::to_string(kMaxCoordinate) +
          " to " + std::to_string(kMaxCoordinate),
      [point](const std::string& text, std::string*) {
        int xy[2];
        if (!ParseIntegers(text, 2, -kMaxCoordinate, kMaxCoordinate, xy))
          return false;
        *point = IMAGEPOINT{xy[0], xy[1]};
        return true;
      });
}

CLI::Option* AddSizeOption(CLI::App* app, const std::string& help,
                           std::optional<Size>* size, int low, int high) {
  return AddSizeOption(app, "--size", help, size, low, high);
}

CLI::Option* AddSizeOption(CLI::App* app, const std::string& name,
                           const std::string& help, std::optional<Size>* size,
                           int low, int high) {
  return AddValueOption(
      app, name, "WxH", help,
      "WxH with each side from " + std::to_string(low) + " to " +
          std::to_string(high),
      [size, low, high](const std::string& text, std::string*) {
        // Splits at the first x only, so in "640x480x2" the second part is "480x2", which
        // ParseInteger refuses. An empty side, as in "640x", is refused the same way.
        const std::size_t x = text.find_first_of("xX");
        Size s;
        if (x == std::string::npos ||
            !ParseInteger(text.substr(0, x), low, high, &s.width) ||
            !ParseInteger(text.substr(x + 1), low, high, &s.height))
          return false;
        *size = s;
        return true;
      });
}

CLI::Option* AddDepthOption(CLI::App* app, const std::string& help,
                            int* depth) {
  return AddValueOption(
      app, "--depth", "1|8|24", help, "1, 8 or 24",
      [depth](const std::string& text, std::string*) {
        int v;
        // The range is only a coarse filter; DepthSupported decides among the numbers it lets
        // through.
        if (!ParseInteger(text, 1, 24, &v) || !DepthSupported(v)) return false;
        *depth = v;
        return true;
      });
}

CLI::Option* AddDpiOption(CLI::App* app, const std::string& help, int dpi[2]) {
  return AddValueOption(
      app, "--dpi", "X[,Y]", help,
      "X or X,Y dots per inch from 1 to " + std::to_string(kMaxDpi),
      [dpi](const std::string& text, std::string*) {
        int v[2];
        const bool pair = text.find(',') != std::string::npos;
        // The comma chooses the parser, so "300," is read as a pair and refused for its empty
        // second number rather than taken as 300.
        if (!(pair ? ParseIntegers(text, 2, 1, kMaxDpi, v)
                   : ParseInteger(text, 1, kMaxDpi, &v[0])))
          return false;
        dpi[0] = v[0];
        // One number serves both directions: "300" gives 300 and 300, "300,600" gives 300 and 600.
        dpi[1] = pair ? v[1] : v[0];
        return true;
      });
}

CLI::Option* AddThresholdOption(CLI::App* app, const std::string& help,
                                int* threshold) {
  return AddValueOption(app, "--threshold", "N", help, "0..255",
                        [threshold](const std::string& text, std::string*) {
                          return ParseInteger(text, 0, 255, threshold);
                        });
}

// The optional tells "not given" from an explicit left, so a command can apply its own default, as
// deskew does with value_or(false).
CLI::Option* AddAlignOption(CLI::App* app, const std::string& help,
                            std::optional<bool>* right) {
  return AddValueOption(app, "--align", "left|right", help, "left or right",
                        [right](const std::string& text, std::string*) {
                          if (text != "left" && text != "right") return false;
                          *right = text == "right";
                          return true;
                        });
}

CLI::Option* AddBilinearFlag(CLI::App* app, bool* bilinear) {
  return app
      ->add_flag("--bilinear", *bilinear,
                 "interpolate between the four nearest pixels instead of "
                 "taking the nearest one")
      ->disable_flag_override();
}

// Both options are created as required, and are returned so that a command can loosen this or tie
// other options to them: deskew makes them optional and has --auto exclude them.
PageOptions AddPageOptions(CLI::App* app, PageCorners* page) {
  const std::string range = "whole numbers from -" +
                            std::to_string(kMaxCoordinate) + " to " +
                            std::to_string(kMaxCoordinate);
  PageOptions options;
  options.corners =
      AddValueOption(
          app, "--corners", "LTX,LTY,LBX,LBY,RTX,RTY,RBX,RBY",
          "the page's left-top, left-bottom, right-top and right-bottom "
          "corners "
          "in the scan, in pixels from its top-left corner",
          "eight " + range + " LTX,LTY,LBX,LBY,RTX,RTY,RBX,RBY",
          [page](const std::string& text, std::string*) {
            int c[8];
            if (!ParseIntegers(text, 8, -kMaxCoordinate, kMaxCoordinate, c))
              return false;
            // The order is down the left side, then down the right, not around the page: in
            // 0,0,0,99,79,0,79,99 the third pair, 79,0, is the right-top corner.
            page->left_top = {c[0], c[1]};
            page->left_bottom = {c[2], c[3]};
            page->right_top = {c[4], c[5]};
            page->right_bottom = {c[6], c[7]};
            return true;
          })
          ->required();
  options.slant =
      AddValueOption(
          app, "--slant", "DX,DY",
          "the direction of a page edge running down and to the right: "
          "the top edge of a page turned clockwise, the left edge of "
          "one turned counter-clockwise; 0,0 for an upright page",
          "DX,DY with " + range,
          [page](const std::string& text, std::string*) {
            int d[2];
            if (!ParseIntegers(text, 2, -kMaxCoordinate, kMaxCoordinate, d))
              return false;
            page->slant = {d[0], d[1]};
            return true;
          })
          ->required();
  return options;
}

const host::GeometryWords& TheToolsGeometryWords() {
  // Built on the first call and kept to the end of the program, so the returned reference stays
  // valid. C++ makes this initialisation happen once even when pages on several threads get here
  // together.
  static const host::GeometryWords words{"--corners takes", "--slant"};
  return words;
}

// The same text can mean different values, or be refused, depending on `bpp`, so the final reading
// has to wait until the image's depth is known. *error is set on each failure.
bool ParsePixelValue(const std::string& text, int bpp, std::uint32_t* value,
                     std::string* error) {
  if (text == "white") {
    *value = host::WhiteValue(bpp);
    return true;
  }
  if (text == "black") {
    *value = host::BlackValue(bpp);
    return true;
  }
  const int most = bpp == 1 ? 1 : 255;
  int rgb[3];
  if (text.find(',') != std::string::npos) {
    if (!ParseIntegers(text, 3, 0, 255, rgb)) {
      *error =
          "expected R,G,B with three numbers from 0 to 255, got '" + text + "'";
      return false;
    }
    // Checked after the numbers themselves, so a malformed colour is reported as malformed
    // whatever the depth of the image.
    if (bpp != 24) {
      *error = "a colour R,G,B needs a 24-bit image; this one has " +
               std::to_string(bpp) + " bits";
      return false;
    }
  } else {
    // The range here is wider than a pixel's on purpose: -1 parses, and then gets the more exact
    // message below, that it is out of range 0..255.
    if (!ParseInteger(text, -kMaxCoordinate, kMaxCoordinate, &rgb[0])) {
      *error = "expected white, black, a number or R,G,B, got '" + text + "'";
      return false;
    }
    if (rgb[0] < 0 || rgb[0] > most) {
      *error = "value " + std::to_string(rgb[0]) + " is out of range 0.." +
               std::to_string(most) +
               (bpp == 1 ? " for a 1-bit image (0 white, 1 black)" : "");
      return false;
    }
    // A single number is a grey, repeated in all three channels of a 24-bit value: 128 becomes
    // 8421504. Red sits in the lowest byte, so 255,128,0 becomes 255 + 128 * 256 = 33023.
    rgb[1] = rgb[2] = rgb[0];
  }
  *value = bpp == 24
               ? static_cast<std::uint32_t>(rgb[0] | rgb[1] << 8 | rgb[2] << 16)
               : static_cast<std::uint32_t>(rgb[0]);
  return true;
}

CLI::Option* AddFillOption(CLI::App* app, const std::string& help,
                           std::string* fill) {
  // `expects` can be empty because ParsePixelValue gives a reason for each text it refuses, so the
  // general message is not reached.
  return AddValueOption(app, "--fill", "auto|none|VALUE", help, "",
                        [fill](const std::string& text, std::string* why) {
                          std::uint32_t unused;
                          // Only a first check, as no page has been read yet. Depth 24 takes both
                          // 0..255 and R,G,B; the text is what gets stored, and deskew parses it
                          // again at the depth of the page, where 200 on a 1-bit page is refused.
                          if (text != "auto" && text != "none" &&
                              !ParsePixelValue(text, 24, &unused, why))
                            return false;
                          *fill = text;
                          return true;
                        });
}

// `name` may also be an option's, as with find's --overlay, which then drops the requirement set
// here.
CLI::Option* AddImagePositional(CLI::App* app, const std::string& name,
                                const std::string& help, std::string* path) {
  return app
      ->add_option_function<std::string>(
          name,
          [path](const std::string& text) {
            FileFormat format;
            std::string error;
            // The format found is discarded: the call is made so that a name without a usable
            // format fails before any work is done.
            if (!FormatOfPath(text, &format, &error))
              throw CLI::ValidationError(error);
            *path = text;
          },
          help)
      ->required();
}

namespace {

// Words of `text` in lines of at most `width` columns; explicit line breaks
// are kept.
std::string Wrap(const std::string& text, std::size_t width) {
  std::string out, line;
  std::istringstream paragraphs(text);
  bool first_paragraph = true;
  for (std::string paragraph; std::getline(paragraphs, paragraph);) {
    if (!first_paragraph) out += '\n';
    first_paragraph = false;
    line.clear();
    std::istringstream words(paragraph);
    for (std::string word; words >> word;) {
      // The 1 is the space before the word. At width 10, "one two three" breaks after "two", since
      // 7 + 1 + 5 is 13. A word longer than the width gets a line of its own, uncut.
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        out += line + '\n';
        line.clear();
      }
      line += (line.empty() ? "" : " ") + word;
    }
    // The last line goes out without a line break, so the caller decides what follows; an empty
    // paragraph leaves an empty line.
    out += line;
  }
  return out;
}

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kNameColumn = 26;

// Replaces the parts of CLI11's formatter that set the order, the usage line and the wrapping of
// help; the grouping of options is still done by the base class.
class HelpFormatter : public CLI::Formatter {
 public:
  HelpFormatter() {
    // The base class pads names to this column, and the descriptions below are wrapped to the 80 -
    // 26 = 54 columns that remain, so both must use the same constant.
    column_width(kNameColumn);
    label("Positionals", "Arguments");
  }

  std::string make_help(const CLI::App* app, std::string name,
                        CLI::AppFormatMode mode) const override {
    // CLI11 uses this mode for a subcommand written out inside its parent's help, where a usage
    // line of its own has no place.
    if (mode == CLI::AppFormatMode::Sub) return make_expanded(app);
    std::string out = make_usage(app, name);
    // A command's description is its line in the tool's list, then the
    // text of its own help.
    const std::string& text = app->get_description();
    const std::size_t own = text.find('\n');
    const std::string description =
        own == std::string::npos ? text : text.substr(own + 1);
    if (!description.empty())
      out += "\n" + Wrap(description, kHelpWidth) + "\n";
    out += make_positionals(app);
    out += make_groups(app, mode);
    out += make_subcommands(app, mode);
    const std::string footer = app->get_footer();
    if (!footer.empty()) out += "\n" + Wrap(footer, kHelpWidth) + "\n";
    return out;
  }

  // "Usage: skewmend rotate IN OUT --angle DEG [options]": the positionals,
  // the required options and a mark for the others.
  std::string make_usage(const CLI::App* app, std::string name) const override {
    const std::string start = "Usage: " + name;
    std::vector<std::string> words;
    // CLI11 keeps option groups as subcommands without a name; they are left out, or a command
    // with such a group would be shown as taking a COMMAND.
    const auto subcommands = app->get_subcommands(
        [](const CLI::App* sub) { return !sub->get_name().empty(); });
    if (!subcommands.empty()) words = {"COMMAND", "[ARGUMENTS]"};
    bool optional = false;
    for (const CLI::Option* opt : app->get_options()) {
      if (opt->get_positional()) {
        // "FILE ..." marks a positional that takes more than one value; brackets go round one that
        // may be left out.
        const std::string word = opt->get_name(true, false) +
                                 (opt->get_expected_max() > 1 ? " ..." : "");
        words.push_back(opt->get_required() ? word : "[" + word + "]");
      }
    }
    for (const CLI::Option* opt : app->get_options()) {
      // Help and version are passed over so that they alone do not bring "[options]" into the
      // line.
      if (opt->get_positional() || opt == app->get_help_ptr() ||
          opt == app->get_version_ptr())
        continue;
      if (opt->get_required())
        words.push_back(opt->get_name(false, true) + make_option_opts(opt));
      else
        optional = true;
    }
    if (optional) words.push_back("[options]");
    // Continued lines start under the first argument.
    const std::string indent(start.size(), ' ');
    std::string out = start, line = start;
    for (const std::string& word : words) {
      // The second condition keeps the first word beside the program's name even when it is too
      // long for the line, instead of leaving that line bare.
      if (line.size() + 1 + word.size() > kHelpWidth && line != start) {
        out += "\n" + indent;
        line = indent;
      }
      out += " " + word;
      line += " " + word;
    }
    return out + "\n";
  }

  std::string make_option_opts(const CLI::Option* opt) const override {
    return opt->get_option_text().empty() ? "" : " " + opt->get_option_text();
  }

  std::string make_option_desc(const CLI::Option* opt) const override {
    std::string text = opt->get_description();
    // Added before wrapping so that the mark counts towards the width. Positionals go without it,
    // because the usage line already brackets the optional ones.
    if (opt->get_required() && !opt->get_positional()) text += " (required)";
    return Wrap(text, kHelpWidth - kNameColumn);
  }

  // A command in the tool's list: the first line of its description.
  std::string make_subcommand(const CLI::App* sub) const override {
    const std::string& text = sub->get_description();
    std::stringstream out;
    // Without a line break in the description, find returns npos and substr gives the whole text,
    // so a one-line description serves both the list and the command's own help.
    CLI::detail::format_help(
        out, sub->get_name(),
        Wrap(text.substr(0, text.find('\n')), kHelpWidth - kNameColumn),
        kNameColumn);
    return out.str();
  }
};

}  // namespace

// HelpFormatter is private to these definitions, so callers hold it through CLI11's base class.
std::shared_ptr<CLI::FormatterBase> MakeHelpFormatter() {
  return std::make_shared<HelpFormatter>();
}

}  // namespace skewmend::tool
