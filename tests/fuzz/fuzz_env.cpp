/*
 * Gives each fuzzed call a known set of log and dump settings and an emptied temporary folder,
 * then judges the call by the files and the counter it leaves. The state passes through the
 * settings and the folder on disk, so the same Diagnostics value has to be given before and after
 * the call. The checks return an empty string on success and otherwise a text naming the first
 * thing found wrong.
 */
#include "fuzz/fuzz_env.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "frame/log.h"
#include "support/test_env.h"

namespace skewmend::fuzz {

namespace {

namespace fs = std::filesystem;

constexpr char kLogName[] = "Skewmend.log";
// "yyyy/mm/dd hh:mm:ss.mmm   Thread ID(xxxxxxxx) : " for a four-digit year.
constexpr char kPrefixShape[] =
    "9999/_9/_9 _9:99:99.999   Thread ID(________) : ";
constexpr std::size_t kPrefixLength = sizeof kPrefixShape - 1;

std::string g_root;  // holds the temporary folder and the settings

// Runs from atexit, which passes no arguments, hence the global path. The error_code overload is
// used because an exception leaving an exit handler would terminate the program.
void RemoveRoot() {
  std::error_code ignored;
  fs::remove_all(g_root, ignored);
}

// '9' a digit, '_' a digit, a hexadecimal capital or a space.
bool HasPrefixShape(const std::string& line) {
  // A line with just the prefix and no message is rejected too. The test also keeps the indexing
  // below within the line.
  if (line.size() <= kPrefixLength) return false;
  for (std::size_t i = 0; i < kPrefixLength; ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    // The pair _9 accepts both " 7" and "07", and characters other than 9 and _ must match
    // literally. Lowercase hexadecimal digits fail.
    const bool ok = kPrefixShape[i] == '9' ? digit
                    : kPrefixShape[i] == '_'
                        ? digit || c == ' ' || (c >= 'A' && c <= 'F')
                        : c == kPrefixShape[i];
    if (!ok) return false;
  }
  return true;
}

// Line breaks are expected before each line, not after it, so the text must begin with one and
// must not end with one.
std::string CheckLog(const std::string& path) {
  const std::string text = test::ReadFileBytes(path);
  if (text.empty()) return "";
  if (text.compare(0, 2, "\r\n") != 0) return "log does not start a line";
  std::size_t start = 2;
  // The comparison includes the end of the text on purpose: after a trailing line break start
  // equals the size, the line is empty and the shape check fails it.
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    if (!HasPrefixShape(line)) return "log line not whole: \"" + line + "\"";
    start = end + 2;
  }
  return "";
}

// Assembles a little-endian value from its highest byte down. The cast stops bytes from 0x80 up
// from being sign-extended over the others. The caller must ensure that offset + 4 lies within s.
std::uint32_t U32At(const std::string& s, std::size_t offset) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = v << 8 | static_cast<unsigned char>(s[offset + i]);
  return v;
}

// A bitmap that looks valid holds every row its headers announce.
std::string CheckBitmapComplete(const std::string& file) {
  // The size is tested first, so the header reads here and below, the last ending at byte 31, stay
  // inside the string.
  if (file.size() < 54 || file.compare(0, 2, "BM") != 0 ||
      U32At(file, 14) != 40)
    return "dump without whole headers";
  const auto width = static_cast<std::int32_t>(U32At(file, 18));
  const auto height = static_cast<std::int32_t>(U32At(file, 22));
  // The bit count is a 16-bit field, so the mask drops the two bytes of the next field.
  const unsigned bpp = U32At(file, 28) & 0xFFFF;
  const std::uint32_t palette = bpp == 1 ? 8 : bpp == 8 ? 1024 : 0;
  if ((bpp != 1 && bpp != 8 && bpp != 24) || width < 0 ||
      U32At(file, 10) != 54 + palette)
    return "dump with headers of no valid bitmap";
  const auto pixels = static_cast<std::uint64_t>(width);
  const std::uint64_t taken = bpp == 1   ? (pixels + 7) / 8
                              : bpp == 8 ? pixels
                                         : 3 * pixels;
  const std::uint64_t rows =
      height > 0 ? static_cast<std::uint64_t>(height) : 0;
  // Rows are padded to four bytes: at 24 bits, a width of 5 takes 15 bytes, stored as 16, so three
  // rows give 54 + 48 = 102. A height of zero or less counts as no rows.
  const std::uint64_t expected = 54 + palette + rows * ((taken + 3) / 4 * 4);
  if (file.size() != expected)
    return "dump of " + std::to_string(file.size()) + " bytes, its headers " +
           "announce " + std::to_string(expected);
  return "";
}

// Counter 7 gives skewmend007.bmp and 1000 gives skewmend1000.bmp. The value is printed as signed,
// so 0xFFFFFFFF gives skewmend-01.bmp.
std::string DumpName(std::uint32_t counter) {
  char name[64];
  std::snprintf(name, sizeof name, "skewmend%03d.bmp",
                static_cast<std::int32_t>(counter));
  return name;
}

}  // namespace

void IsolateDiagnostics() {
  g_root = test::IsolateEnvironment();
  std::atexit(RemoveRoot);
  test::CreateSettingsKey();
}

void SetDiagnostics(const Diagnostics& diagnostics) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(test::TempFolder(), ignored))
    fs::remove_all(entry.path(), ignored);
  if (diagnostics.log)
    test::SetSettingDword("WriteLog", 1);
  else
    test::RemoveSetting("WriteLog");
  if (diagnostics.dump_counter != 0)
    test::SetSettingDword("image", diagnostics.dump_counter);
  else
    test::RemoveSetting("image");
  // Comes last, so that log state left from the previous input is dropped once the new settings
  // are in place.
  ResetLogStateForTesting();
}

std::string CheckDiagnostics(const Diagnostics& diagnostics) {
  const std::string folder = test::TempFolder();
  std::vector<std::string> allowed;
  if (diagnostics.log) {
    allowed.push_back(kLogName);
    const std::string broken = CheckLog(folder + kLogName);
    if (!broken.empty()) return broken;
  }
  if (diagnostics.dump_counter != 0) {
    const std::string name = DumpName(diagnostics.dump_counter);
    allowed.push_back(name);
    std::uint32_t counter = 0;
    if (!test::GetSettingDword("image", &counter)) return "counter lost";
    const bool written = test::FileExists(folder + name);
    // A dump under counter 7 must leave 8 behind, and no dump must leave 7. The sum is unsigned,
    // so 0xFFFFFFFF is expected to wrap to 0.
    const std::uint32_t expected = diagnostics.dump_counter + (written ? 1 : 0);
    if (counter != expected)
      return std::string(written ? "dump written" : "no dump") +
             " and the counter at " + std::to_string(counter);
    if (written) {
      const std::string broken =
          CheckBitmapComplete(test::ReadFileBytes(folder + name));
      if (!broken.empty()) return broken;
    }
  }
  std::error_code ignored;
  // Names in allowed may be present but need not be. With log and dump both off the list is empty,
  // so a single leftover entry fails the check.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    bool known = false;
    for (const std::string& a : allowed) known = known || name == a;
    if (!known) return "left " + name + " in the temporary folder";
  }
  return "";
}

}  // namespace skewmend::fuzz
