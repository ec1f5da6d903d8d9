/*
 * Turns command-line words into positional arguments, options and flags, and option texts into
 * numbers, sizes and pixel values. ParseArguments only sorts the words by the command's rules and
 * keeps values as text; the other parsers are for the caller to apply to them. Failure is a false
 * return, in places with a message, and outputs may then be partly filled.
 */
#include "arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace skewmend::tool {

bool ParseArguments(const std::vector<std::string>& args,
                    const std::vector<OptionRule>& rules, Arguments* out,
                    std::string* error) {
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only words starting with "--", and "-h", count as options: "-" and "-3" are positional, as
    // is everything after a bare "--".
    if (options_done || arg.size() < 2 || arg[0] != '-' ||
        (arg[1] != '-' && arg != "-h")) {
      out->positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      out->help = true;
      continue;
    }
    std::string name = arg.substr(2);
    std::string value;
    // The first '=' splits, so "--name=a=b" has the value "a=b".
    const std::size_t equals = name.find('=');
    const bool inline_value = equals != std::string::npos;
    if (inline_value) {
      value = name.substr(equals + 1);
      name.erase(equals);
    }
    const OptionRule* rule = nullptr;
    for (const OptionRule& s : rules)
      if (name == s.name) rule = &s;
    if (rule == nullptr) {
      *error = "unknown option '--" + name + "'";
      return false;
    }
    if (rule->takes_value && !inline_value) {
      if (i + 1 >= args.size()) {
        *error = "option --" + name + " needs a value";
        return false;
      }
      // The next word is taken whatever it looks like, so "--angle -3" gives "-3".
      value = args[++i];
    } else if (!rule->takes_value && inline_value) {
      *error = "option --" + name + " takes no value";
      return false;
    }
    // An option given twice keeps its last value.
    out->options[name] = value;
  }
  return true;
}

bool ParseInt(const std::string& text, int* value) {
  // The longest int, -2147483648, has 11 characters, so the cap refuses none that fits. Empty text
  // needs its own test: strtoll would stop at once on the terminator, which looks like success.
  if (text.empty() || text.size() > 12) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < -2147483647LL - 1 || v > 2147483647LL)
    return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseDouble(const std::string& text, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also reads "inf" and "nan", which isfinite refuses.
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

bool ParseIntList(const std::string& text, int count, int* values) {
  std::size_t start = 0;
  for (int i = 0; i < count; ++i) {
    const std::size_t comma = text.find(',', start);
    const bool last = i == count - 1;
    // The last number must have no comma after it and the others must have one: with count 3,
    // "1,2" fails at the second number and "1,2,3,4" at the third.
    if (last != (comma == std::string::npos)) return false;
    const std::string part =
        text.substr(start, last ? std::string::npos : comma - start);
    if (!ParseInt(part, &values[i])) return false;
    start = comma + 1;
  }
  return true;
}

bool ParseSize(const std::string& text, int* width, int* height) {
  const std::size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  return ParseInt(text.substr(0, x), width) &&
         ParseInt(text.substr(x + 1), height) && *width > 0 && *height > 0;
}

std::uint32_t WhiteValue(int bpp) {
  return bpp == 1 ? 0 : bpp == 8 ? 0xFF : 0xFFFFFF;
}

bool ParsePixelValue(const std::string& text, int bpp, std::uint32_t* value,
                     std::string* error) {
  if (text == "white") {
    *value = WhiteValue(bpp);
    return true;
  }
  if (text == "black") {
    *value = bpp == 1 ? 1 : 0;
    return true;
  }
  int rgb[3];
  if (text.find(',') != std::string::npos) {
    if (!ParseIntList(text, 3, rgb)) {
      *error = "expected R,G,B with three numbers, got '" + text + "'";
      return false;
    }
    if (bpp != 24) {
      *error = "a colour R,G,B needs a 24-bit image; this one has " +
               std::to_string(bpp) + " bits";
      return false;
    }
  } else {
    if (!ParseInt(text, &rgb[0])) {
      *error = "expected white, black, a number or R,G,B, got '" + text + "'";
      return false;
    }
    // One number means a grey: 128 at 24 bits becomes 0x808080. Filling all three also lets the
    // range check below read them at each depth.
    rgb[1] = rgb[2] = rgb[0];
  }
  const int most = bpp == 1 ? 1 : 255;
  for (int c : rgb)
    if (c < 0 || c > most) {
      *error = "value " + std::to_string(c) + " is out of range 0.." +
               std::to_string(most) +
               (bpp == 1 ? " for a 1-bit image (0 white, 1 black)" : "");
      return false;
    }
  *value = bpp == 24
               ? static_cast<std::uint32_t>(rgb[0] | rgb[1] << 8 | rgb[2] << 16)
               : static_cast<std::uint32_t>(rgb[0]);
  return true;
}

}  // namespace skewmend::tool
