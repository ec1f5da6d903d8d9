// Dumps sample source images of each depth and row layout through the
// "image" counter, and writes beside each dump the pixels a viewer should
// show, so that an independent bitmap reader can check the dumps.
//
//   write_sample_bitmaps FOLDER
//
// writes FOLDER/<sample>.bmp (the dump) and FOLDER/<sample>.ppm (the
// expected picture, binary PPM: "P6\n<width> <height>\n255\n" then R, G, B
// per pixel, top row first).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "diag/dump.h"
#include "support/image.h"
#include "support/test_env.h"

namespace {

using skewmend::test::Prng;

struct Sample {
  const char* name;
  int bpp, width, height, rowbytes;
  bool bottom_up;  // rows stored last first, addressed by a negative pitch
};

// Odd widths, padded rows, and a bilevel width that ends inside a byte.
const Sample kSamples[] = {
    {"bilevel_13x7", 1, 13, 7, 2, false},
    {"bilevel_20x5_padded", 1, 20, 5, 5, false},
    {"grey_5x3_padded", 8, 5, 3, 9, false},
    {"grey_256x2_ramp", 8, 256, 2, 256, false},
    {"colour_7x4_padded", 24, 7, 4, 25, false},
    {"colour_3x5_bottom_up", 24, 3, 5, 12, true},
};

struct Rgb {
  unsigned char r, g, b;
};

// The colour of pixel (x, y) of the image whose row y starts at `row`.
Rgb PixelColour(const Sample& s, const unsigned char* row, int x) {
  switch (s.bpp) {
    case 1: {
      bool black = (row[x / 8] >> (7 - x % 8) & 1) != 0;
      unsigned char v = black ? 0 : 255;
      return {v, v, v};
    }
    case 8:
      return {row[x], row[x], row[x]};
    default:
      return {row[3 * x], row[3 * x + 1], row[3 * x + 2]};
  }
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteSample(const Sample& s, std::uint32_t counter,
                 const std::string& folder) {
  std::vector<unsigned char> buffer(static_cast<std::size_t>(s.rowbytes) *
                                    s.height);
  Prng prng(counter);
  for (auto& byte : buffer) byte = static_cast<unsigned char>(prng.Next());
  if (std::strcmp(s.name, "grey_256x2_ramp") == 0) {
    for (int x = 0; x < 256; ++x) {
      buffer[x] = static_cast<unsigned char>(x);
      buffer[256 + x] = static_cast<unsigned char>(255 - x);
    }
  }
  // Row y of the image, in a top-down or a bottom-up buffer.
  auto row = [&](int y) {
    int stored = s.bottom_up ? s.height - 1 - y : y;
    return buffer.data() + static_cast<std::size_t>(stored) * s.rowbytes;
  };

  SKEWMEND2 rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = static_cast<int>(SKEWMEND2_V136_SIZE);
  rec.srcimg.addr = row(0);
  rec.srcimg.rowbytes = s.bottom_up ? -s.rowbytes : s.rowbytes;
  rec.srcimg.im_h = s.height;
  rec.srcimg.srect = IMAGERECT{0, 0, s.width, s.height};
  rec.bpp = s.bpp;
  rec.srcWidth = s.width;

  skewmend::test::SetSettingDword("image", counter);
  skewmend::DumpSourceImage(&rec);
  char name[64];
  std::snprintf(name, sizeof name, "skewmend%03u.bmp", counter);
  std::string dump_path = skewmend::test::TempFolder() + name;
  std::string dump = skewmend::test::ReadFileBytes(dump_path);
  skewmend::test::RemoveFile(dump_path);
  if (dump.empty()) {
    std::fprintf(stderr, "%s: no dump written\n", s.name);
    return false;
  }

  std::string expected = "P6\n" + std::to_string(s.width) + " " +
                         std::to_string(s.height) + "\n255\n";
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x) {
      Rgb c = PixelColour(s, row(y), x);
      expected += static_cast<char>(c.r);
      expected += static_cast<char>(c.g);
      expected += static_cast<char>(c.b);
    }
  std::string base = folder + "/" + s.name;
  return WriteFile(base + ".bmp", dump) && WriteFile(base + ".ppm", expected);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::string isolated = skewmend::test::IsolateEnvironment();
  bool ok = true;
  std::uint32_t counter = 7;
  for (const Sample& s : kSamples)
    ok = WriteSample(s, counter++, argv[1]) && ok;
  skewmend::test::RemoveSettingsKey();
  std::error_code ignored;
  std::filesystem::remove_all(isolated, ignored);
  return ok ? 0 : 1;
}
