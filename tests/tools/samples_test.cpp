// Real scans (unpaper's test pages and a photographed book page), read from
// ../shared/samples beside the project when it is there.  The tool must read
// them as libpng's own decoder does, and an upright deskew of the whole scan,
// written as PNG, TIFF and BMP, must give every pixel back.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <tiffio.h>

#include <algorithm>

#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

std::string SamplePath(const std::string& name) {
  return std::string(SKEWMEND_SAMPLES_DIR) + "/" + name;
}

bool SamplesPresent() {
  struct stat st;
  return stat(SKEWMEND_SAMPLES_DIR, &st) == 0 && S_ISDIR(st.st_mode);
}

// libpng's own reading, as grey or RGB bytes: what the scan shows.
struct Decoded {
  int width = 0, height = 0;
  bool colour = false;
  std::vector<unsigned char> bytes;
};

Decoded DecodeWithLibpng(const std::string& path) {
  Decoded d;
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str())) return d;
  d.colour = (png.format & PNG_FORMAT_FLAG_COLOR) != 0;
  png.format = d.colour ? PNG_FORMAT_RGB : PNG_FORMAT_GRAY;
  d.bytes.resize(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, d.bytes.data(), 0, nullptr))
    d.bytes.clear();
  d.width = static_cast<int>(png.width);
  d.height = static_cast<int>(png.height);
  return d;
}

// Pixels where the raster differs from what libpng decoded.
long long Mismatches(const Raster& image, const Decoded& d) {
  long long wrong = 0;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x) {
      const std::uint32_t v = PixelAt(image, x, y);
      if (d.colour) {
        const unsigned char* p = &d.bytes[3 * (y * d.width + x)];
        wrong +=
            v != (p[0] | p[1] << 8 | static_cast<std::uint32_t>(p[2]) << 16);
      } else {
        const unsigned char g = d.bytes[y * d.width + x];
        wrong += image.bpp == 1 ? v != (g < 128 ? 1u : 0u) : v != g;
      }
    }
  return wrong;
}

class RealScan : public testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(RealScan, ReadsAndWritesItFaithfully) {
  if (!SamplesPresent()) GTEST_SKIP() << SKEWMEND_SAMPLES_DIR << " is absent";
  const auto [name, bpp] = GetParam();
  const std::string path = SamplePath(name);
  const Decoded truth = DecodeWithLibpng(path);
  ASSERT_FALSE(truth.bytes.empty()) << path;

  const Raster read = ReadOrFail(path);
  ASSERT_EQ(read.width, truth.width);
  ASSERT_EQ(read.height, truth.height);
  ASSERT_EQ(read.bpp, bpp);
  EXPECT_EQ(Mismatches(read, truth), 0);

  // The whole scan as an upright page: the library copies it one to one.
  const std::string w = std::to_string(truth.width);
  const std::string h = std::to_string(truth.height);
  const std::string corners = "0,0,0," + h + "," + w + ",0," + w + "," + h;
  for (const char* ext : {".png", ".tif", ".bmp"}) {
    SCOPED_TRACE(ext);
    const std::string out = WorkPath(std::string("upright") + ext);
    const ToolRun run = RunTool({"deskew", path, out, "--corners", corners,
                                 "--slant", "0,0", "--fill", "none"});
    ASSERT_EQ(run.status, 0) << run.err;
    const Raster back = ReadOrFail(out);
    EXPECT_EQ(back.bpp, bpp);
    EXPECT_EQ(back.pixels, read.pixels);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Samples, RealScan,
    testing::Values(std::make_tuple(std::string("imgsrc001.png"), 1),
                    std::make_tuple(std::string("imgsrc002.png"), 1),
                    std::make_tuple(std::string("imgsrc003.png"), 24),
                    std::make_tuple(std::string("imgsrc004.png"), 8),
                    std::make_tuple(std::string("imgsrc005.png"), 1),
                    std::make_tuple(std::string("book-page.png"), 8)),
    [](const testing::TestParamInfo<std::tuple<std::string, int>>& info) {
      std::string name = std::get<0>(info.param);
      name = name.substr(0, name.find('.'));
      name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
      return name;
    });

TEST(RealScanDeskew, TiltedScanComesOutWithTheMeasuredPageSize) {
  if (!SamplesPresent()) GTEST_SKIP() << SKEWMEND_SAMPLES_DIR << " is absent";
  // A page inside the 150-dpi colour scan (whose file records no
  // resolution), taken as turned a little clockwise: the result has the size
  // that the corners measure and the resolution given.
  const ToolRun size =
      RunTool({"size", "--corners", "100,80,60,1680,1140,120,1100,1720",
               "--slant", "1040,40"});
  ASSERT_EQ(size.status, 0) << size.err;
  const std::string out = WorkPath("tilted-scan.tif");
  const ToolRun run =
      RunTool({"deskew", SamplePath("imgsrc003.png"), out, "--corners",
               "100,80,60,1680,1140,120,1100,1720", "--slant", "1040,40",
               "--bilinear", "--dpi", "150"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Raster image = ReadOrFail(out);
  EXPECT_EQ(
      std::to_string(image.width) + "x" + std::to_string(image.height) + "\n",
      size.out);
  EXPECT_EQ(image.bpp, 24);
  EXPECT_EQ(image.xdpi, 150);
}

}  // namespace
}  // namespace skewmend::tool::test
