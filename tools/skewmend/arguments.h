// Command-line parsing for the subcommands: positional arguments, options
// with values ("--angle 3" or "--angle=3") and flags.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace skewmend::tool {

struct OptionRule {
  const char* name;  // without the leading "--"
  bool takes_value;
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;  // flags hold ""
  bool help = false;

  bool Has(const std::string& name) const { return options.count(name) != 0; }
  const std::string& Value(const std::string& name) const {
    return options.at(name);
  }
};

// False with a message for an unknown option or a missing value.
bool ParseArguments(const std::vector<std::string>& args,
                    const std::vector<OptionRule>& rules, Arguments* out,
                    std::string* error);

// Strict number parsers: the whole text must be the number.
bool ParseInt(const std::string& text, int* value);
bool ParseDouble(const std::string& text, double* value);
// "a,b,c": exactly `count` integers.
bool ParseIntList(const std::string& text, int count, int* values);
// "WxH" with both at least 1.
bool ParseSize(const std::string& text, int* width, int* height);

// A pixel value for an image of `bpp` bits: "white", "black", a grey level
// 0..255 (for 1 bit: 0 white, 1 black), or "R,G,B" for 24 bits.  Packed as
// the library's fill colours are: byte 0 | byte 1 << 8 | byte 2 << 16.
bool ParsePixelValue(const std::string& text, int bpp, std::uint32_t* value,
                     std::string* error);
// The value of white at a depth.
std::uint32_t WhiteValue(int bpp);

}  // namespace skewmend::tool
