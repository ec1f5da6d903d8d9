// The tool's image files: every format and depth reads back what was
// written, the files show the same picture to other readers (libpng's and
// libtiff's own decoders), files from elsewhere are read right whatever their
// palette or photometric, and bad files are refused with a reason.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "io/image_file.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// Both sides of a picture comparison are brought to this form: ColourOf makes one from a raster
// pixel, DecodeElsewhere from another reader's output. DecodeElsewhere lets libpng write raw RGB
// bytes straight into a vector of these, so the struct must stay exactly three bytes in r, g, b
// order.
struct Colour {
  unsigned char r, g, b;
  bool operator==(const Colour& o) const {
    return r == o.r && g == o.g && b == o.b;
  }
};

// The colour a raster pixel stands for: a set bilevel bit is black.
Colour ColourOf(const Raster& image, int x, int y) {
  const std::uint32_t v = PixelAt(image, x, y);
  // A 24-bit value carries red in its lowest byte, so 0x030201 becomes {1, 2, 3}. Grey repeats its
  // one sample three times to match what an RGB decoder reports.
  switch (image.bpp) {
    case 24:
      return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
              static_cast<unsigned char>(v >> 16)};
    case 8:
      return {static_cast<unsigned char>(v), static_cast<unsigned char>(v),
              static_cast<unsigned char>(v)};
    default:
      return v ? Colour{0, 0, 0} : Colour{255, 255, 255};
  }
}

using FormatDepth = std::tuple<const char*, int>;

class EveryFormatAndDepth : public testing::TestWithParam<FormatDepth> {
 protected:
  // Depth and extension both go into the name, as in "roundtrip24.png", so the parameter cases do
  // not overwrite each other's files.
  std::string Path(const char* stem) const {
    return WorkPath(std::string(stem) +
                    std::to_string(std::get<1>(GetParam())) +
                    std::get<0>(GetParam()));
  }
  int bpp() const { return std::get<1>(GetParam()); }
};

TEST_P(EveryFormatAndDepth, ReadsBackWhatItWrote) {
  // 37 pixels: 1-bit rows end mid-byte, BMP rows need padding.
  Raster image = SeededRaster(37, 11, bpp(), 5);
  // The two resolutions differ so that swapped axes would show. BMP and PNG store whole pixels per
  // metre, so the reader has to round: 300 dpi is stored as 11811, which converts back to 299.9994
  // and would become 299 if truncated.
  image.xdpi = 150;
  image.ydpi = 300;
  const std::string path = Path("roundtrip");
  WriteOrFail(path, image);
  const Raster back = ReadOrFail(path);
  EXPECT_EQ(back.width, 37);
  EXPECT_EQ(back.height, 11);
  EXPECT_EQ(back.bpp, bpp());
  // This compares whole bytes, so at 1 bit the three spare bits after pixel 37 must match too, not
  // just the visible pixels.
  EXPECT_EQ(back.pixels, image.pixels);
  EXPECT_EQ(back.xdpi, 150);
  EXPECT_EQ(back.ydpi, 300);
  // A successful write must leave nothing behind under the ".partial" name.
  EXPECT_FALSE(Exists(path + ".partial"));
}

// What other programs see in a written PNG or TIFF, decoded by the libraries'
// own generic readers, pixel by pixel as RGB.
std::vector<Colour> DecodeElsewhere(const std::string& path, int* width,
                                    int* height) {
  // An empty vector is the only sign of failure. The early returns leave width and height
  // untouched, so callers set them beforehand and check the vector's size first.
  std::vector<Colour> pixels;
  if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
    png_image png{};
    // libpng's simplified reader needs a zeroed struct with the version filled in before the first
    // call.
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return pixels;
    png.format = PNG_FORMAT_RGB;
    // PNG_IMAGE_SIZE counts bytes for the format chosen, so the format has to be set first. For 37
    // x 11 it gives 1221 bytes, which is 407 colours.
    pixels.resize(PNG_IMAGE_SIZE(png) / 3);
    // A row stride of 0 means tightly packed rows, which lets callers index by y * width + x.
    // After a failed read the partly filled buffer is dropped so that it cannot pass for a
    // picture.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
      pixels.clear();
    *width = static_cast<int>(png.width);
    *height = static_cast<int>(png.height);
    return pixels;
  }
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return pixels;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  // Widening before the multiplication keeps the product from wrapping at 32 bits.
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
  // libtiff's plain RGBA reader puts the bottom row first; asking for top-left makes element y * w
  // + x the pixel at (x, y), the same order as the PNG branch.
  if (TIFFReadRGBAImageOriented(tif, w, h, rgba.data(), ORIENTATION_TOPLEFT, 0))
    for (std::uint32_t p : rgba)
      pixels.push_back({static_cast<unsigned char>(TIFFGetR(p)),
                        static_cast<unsigned char>(TIFFGetG(p)),
                        static_cast<unsigned char>(TIFFGetB(p))});
  TIFFClose(tif);
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  return pixels;
}

// BMP has no such reader at hand; its layout is checked byte by byte below.
class PngAndTiff : public EveryFormatAndDepth {};

TEST_P(PngAndTiff, OtherReadersSeeTheSamePicture) {
  const Raster image = SeededRaster(37, 11, bpp(), 9);
  const std::string path = Path("elsewhere");
  WriteOrFail(path, image);
  int width = 0, height = 0;
  const std::vector<Colour> seen = DecodeElsewhere(path, &width, &height);
  // This has to be an ASSERT: the loop below indexes all 407 entries, and a failed decode returns
  // none.
  ASSERT_EQ(seen.size(), 37u * 11u);
  // The count alone would also fit an 11 x 37 picture. With the width fixed at 37, the height can
  // only be 11.
  ASSERT_EQ(width, 37);
  // Mismatches are counted so that a broken format gives one failure instead of up to 407.
  int wrong = 0;
  for (int y = 0; y < 11; ++y)
    for (int x = 0; x < 37; ++x)
      if (!(seen[y * 37 + x] == ColourOf(image, x, y))) ++wrong;
  EXPECT_EQ(wrong, 0);
}

// Test names may not contain a dot, so the + 1 skips the one that starts the extension: (".png",
// 8) becomes "png8". An extension without a leading dot would lose its first letter.
std::string CaseName(const testing::TestParamInfo<FormatDepth>& info) {
  return std::string(std::get<0>(info.param) + 1) +
         std::to_string(std::get<1>(info.param));
}

// Three extensions by three depths make nine cases.
INSTANTIATE_TEST_SUITE_P(ImageFiles, EveryFormatAndDepth,
                         testing::Combine(testing::Values(".bmp", ".png",
                                                          ".tif"),
                                          testing::Values(1, 8, 24)),
                         CaseName);
// A derived fixture does not inherit its parent's TEST_P bodies, so these six cases run only the
// comparison with other readers, not the round trip again.
INSTANTIATE_TEST_SUITE_P(ImageFiles, PngAndTiff,
                         testing::Combine(testing::Values(".png", ".tif"),
                                          testing::Values(1, 8, 24)),
                         CaseName);

// Binary mode keeps line-ending bytes as they are on disk. A file that cannot be opened comes back
// as an empty string.
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Reads little-endian, the byte order of BMP. The unsigned char casts stop bytes from 0x80 up from
// sign-extending, and the top byte is widened before its shift so that it does not run into int's
// sign bit. All four bytes from at onwards must lie inside s.
std::uint32_t U32At(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) |
         static_cast<unsigned char>(s[at + 1]) << 8 |
         static_cast<unsigned char>(s[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + 3]))
             << 24;
}

TEST(ImageFiles, BmpIsLaidOutAsTheLibraryDumpsIt) {
  // 24 bits: B, G, R in the file, rows bottom-up, padded to four bytes.
  Raster colour;
  std::string error;
  ASSERT_TRUE(AllocateRaster(3, 2, 24, &colour, &error));
  for (int i = 0; i < 9; ++i)
    colour.row(0)[i] = static_cast<unsigned char>(i + 1);
  WriteOrFail(WorkPath("dumplike24.bmp"), colour);
  const std::string file = FileBytes(WorkPath("dumplike24.bmp"));
  // 54 is the 14-byte file header plus the 40-byte info header. Each row of 3 pixels is 9 bytes,
  // padded to 12.
  ASSERT_EQ(file.size(), 54u + 2 * 12);
  // Bytes 10 to 13 hold the offset at which the pixel data starts.
  EXPECT_EQ(U32At(file, 10), 54u);
  EXPECT_EQ(U32At(file, 22), 2u);  // positive height: bottom-up
  // With rows stored bottom-up, the raster's row 0 is the second row in the file, hence the extra
  // 12.
  const std::string top_row = file.substr(54 + 12, 12);
  // The raster's 1 to 9 appear with each triple reversed, then three padding bytes. The explicit
  // length is needed because the string contains zeros.
  EXPECT_EQ(top_row, std::string("\3\2\1\6\5\4\x9\x8\7\0\0\0", 12));

  // 1 bit: palette index 0 white, 1 black; bits unchanged.
  Raster bilevel;
  ASSERT_TRUE(AllocateRaster(20, 1, 1, &bilevel, &error));
  bilevel.row(0)[0] = 0xA5;
  WriteOrFail(WorkPath("dumplike1.bmp"), bilevel);
  const std::string bits = FileBytes(WorkPath("dumplike1.bmp"));
  // Two palette entries of four bytes each move the pixels from 54 to 62.
  EXPECT_EQ(U32At(bits, 10), 62u);
  // Each entry is blue, green, red and a zero byte: first white, then black.
  EXPECT_EQ(bits.substr(54, 8), std::string("\xFF\xFF\xFF\0\0\0\0\0", 8));
  EXPECT_EQ(static_cast<unsigned char>(bits[62]), 0xA5);
}

// A bitmap put together byte by byte, as another program might write it.
std::string HandMadeBmp(int width, int height, int bpp,
                        const std::vector<Colour>& palette,
                        const std::vector<std::string>& rows_top_first,
                        bool top_down) {
  auto u16 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto u32 = [&](std::uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  // Four bytes per palette entry: two entries put the pixels at 62, 256 entries at 1078.
  const std::uint32_t offset =
      54 + 4 * static_cast<std::uint32_t>(palette.size());
  // The file size is left at zero, as is the image size further on, so a reader must take its
  // sizes from width, height and depth to read these files.
  std::string file = "BM" + u32(0) + u32(0) + u32(offset);
  // A negative height is how BMP marks rows stored top-down. 2835 pixels per metre is about 72
  // dpi.
  file += u32(40) + u32(width) +
          u32(static_cast<std::uint32_t>(top_down ? -height : height)) +
          u16(1) + u16(bpp) + u32(0) + u32(0) + u32(2835) + u32(2835) +
          u32(static_cast<std::uint32_t>(palette.size())) + u32(0);
  for (const Colour& c : palette)
    file += std::string{static_cast<char>(c.b), static_cast<char>(c.g),
                        static_cast<char>(c.r), 0};
  for (int i = 0; i < height; ++i) {
    // rows_top_first is always in viewing order. For a bottom-up file the last row goes out first:
    // with height 2, i = 0 picks row 1.
    std::string row = rows_top_first[top_down ? i : height - 1 - i];
    // Rounds the row up to a multiple of four with zero bytes: 2 or 3 bytes become 4, and 4 stay
    // 4.
    row.resize((row.size() + 3) / 4 * 4, '\0');
    file += row;
  }
  return file;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a test reads it.
void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(ImageFiles, BilevelBmpWhoseIndexZeroIsBlackReadsTheSame) {
  // The same picture, a black pixel at columns 0 and 9 of row 0, stored with
  // either palette order.
  const std::vector<std::string> black_is_one = {std::string("\x80\x40", 2),
                                                 std::string("\0\0", 2)};
  // The exact complement of the rows above, including the six spare bits after pixel 9, which are
  // ones here. A reader that inverts whole bytes turns 0xBF into 0x40 and so clears them as well.
  const std::vector<std::string> black_is_zero = {std::string("\x7F\xBF", 2),
                                                  std::string("\xFF\xFF", 2)};
  WriteBytes(
      WorkPath("white0.bmp"),
      HandMadeBmp(10, 2, 1, {{255, 255, 255}, {0, 0, 0}}, black_is_one, false));
  // This file is also stored top-down while the other is bottom-up, so both row orders must lead
  // to the same raster.
  WriteBytes(
      WorkPath("black0.bmp"),
      HandMadeBmp(10, 2, 1, {{0, 0, 0}, {255, 255, 255}}, black_is_zero, true));
  for (const char* name : {"white0.bmp", "black0.bmp"}) {
    SCOPED_TRACE(name);
    const Raster image = ReadOrFail(WorkPath(name));
    ASSERT_EQ(image.bpp, 1);
    EXPECT_EQ(image.row(0)[0], 0x80);
    EXPECT_EQ(image.row(0)[1], 0x40);  // tail bits of the row stay clear
    EXPECT_EQ(image.row(1)[0], 0x00);
    EXPECT_EQ(image.row(1)[1], 0x00);
  }
}

TEST(ImageFiles, PaletteBmpReadsAsGreyOrColour) {
  // A reversed grey ramp: index i is grey 255 - i.
  std::vector<Colour> reversed;
  for (int i = 0; i < 256; ++i) {
    const auto g = static_cast<unsigned char>(255 - i);
    reversed.push_back({g, g, g});
  }
  WriteBytes(
      WorkPath("reversed.bmp"),
      HandMadeBmp(3, 1, 8, reversed, {std::string("\0\x10\xFF", 3)}, false));
  const Raster grey = ReadOrFail(WorkPath("reversed.bmp"));
  ASSERT_EQ(grey.bpp, 8);
  // Indices 0, 0x10 and 0xFF are looked up in the palette, giving 255, 239 and 0. Returning the
  // raw indices would fail.
  EXPECT_EQ(grey.pixels, (PixelBytes{255, 0xEF, 0}));

  // Colour entries make a 24-bit image in R, G, B order.
  WriteBytes(WorkPath("colours.bmp"),
             HandMadeBmp(2, 1, 8, {{10, 20, 30}, {200, 100, 50}},
                         {std::string("\1\0", 2)}, true));
  const Raster colour = ReadOrFail(WorkPath("colours.bmp"));
  ASSERT_EQ(colour.bpp, 24);
  // Index 1 comes first, so the second entry leads. The palette has only two entries although the
  // depth allows 256, and the file's padding does not reach the raster.
  EXPECT_EQ(colour.pixels, (PixelBytes{200, 100, 50, 10, 20, 30}));
}

// A TIFF written with libtiff directly, one strip.
void WriteTiffDirectly(const std::string& path, int width, int height, int bits,
                       int photometric, int compression,
                       const std::vector<unsigned char>& rows) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  // The layout tags must all be set before the first scanline is written, since libtiff fixes them
  // at that point.
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
  // Rounds up to whole bytes: 10 pixels at 1 bit take 2. The rows argument must be packed to this
  // size and hold height such rows.
  const std::size_t rowbytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
  // libtiff takes a writable buffer for a scanline, so each row is copied out of the const input.
  std::vector<unsigned char> row(rowbytes);
  for (int y = 0; y < height; ++y) {
    std::copy(rows.begin() + y * rowbytes, rows.begin() + (y + 1) * rowbytes,
              row.begin());
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
  }
  // Closing writes the directory, without which the file cannot be read back.
  TIFFClose(tif);
}

TEST(ImageFiles, BilevelTiffReadsBlackAsSetWhateverItsPhotometric) {
  // Row 0: pixels 0 and 9 black; row 1 all white.  MinIsWhite stores black
  // as 1, MinIsBlack as 0.
  const std::vector<unsigned char> min_is_white = {0x80, 0x40, 0x00, 0x00};
  const std::vector<unsigned char> min_is_black = {0x7F, 0xBF, 0xFF, 0xFF};
  struct Case {
    const char* name;
    int photometric, compression;
    const std::vector<unsigned char>* rows;
  } cases[] = {
      {"g4-miniswhite.tif", PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4,
       &min_is_white},
      {"g4-minisblack.tif", PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4,
       &min_is_black},
      {"raw-minisblack.tif", PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE,
       &min_is_black},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteTiffDirectly(WorkPath(c.name), 10, 2, 1, c.photometric, c.compression,
                      *c.rows);
    const Raster image = ReadOrFail(WorkPath(c.name));
    ASSERT_EQ(image.bpp, 1);
    // One expected value serves all three cases. For MinIsBlack the reader must also end up with
    // clear spare bits, as 0xBF turns into 0x40.
    EXPECT_EQ(image.pixels, (PixelBytes{0x80, 0x40, 0, 0}));
  }
}

TEST(ImageFiles, GreyTiffMinIsWhiteReadsInverted) {
  WriteTiffDirectly(WorkPath("grey-miniswhite.tif"), 3, 1, 8,
                    PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, {0, 0x10, 0xFF});
  const Raster image = ReadOrFail(WorkPath("grey-miniswhite.tif"));
  ASSERT_EQ(image.bpp, 8);
  // Each sample becomes 255 minus itself, so 0x10 reads as 0xEF.
  EXPECT_EQ(image.pixels, (PixelBytes{0xFF, 0xEF, 0}));
}

TEST(ImageFiles, PngFromLibpngsOwnWriterReads) {
  const unsigned char grey[] = {0, 128, 255, 7};
  const unsigned char rgb[] = {1, 2, 3, 250, 251, 252};
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 2;
  png.height = 2;
  png.format = PNG_FORMAT_GRAY;
  // The zero row stride tells libpng that the samples are tightly packed, and no colour map is
  // needed for direct grey or RGB.
  ASSERT_TRUE(png_image_write_to_file(&png, WorkPath("grey.png").c_str(), 0,
                                      grey, 0, nullptr));
  png_image colour{};
  colour.version = PNG_IMAGE_VERSION;
  colour.width = 2;
  colour.height = 1;
  colour.format = PNG_FORMAT_RGB;
  ASSERT_TRUE(png_image_write_to_file(&colour, WorkPath("rgb.png").c_str(), 0,
                                      rgb, 0, nullptr));
  const Raster g = ReadOrFail(WorkPath("grey.png"));
  EXPECT_EQ(g.bpp, 8);
  EXPECT_EQ(g.pixels, PixelBytes(grey, grey + 4));
  const Raster c = ReadOrFail(WorkPath("rgb.png"));
  EXPECT_EQ(c.bpp, 24);
  EXPECT_EQ(c.pixels, PixelBytes(rgb, rgb + 6));
}

// A PNG of 8-bit samples written by libpng's own low-level writer.
void WritePngRows(const std::string& path, int width, int height,
                  int color_type, int channels,
                  const std::vector<unsigned char>& samples, bool interlaced) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width),
               static_cast<png_uint_32>(height), 8, color_type,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Entry i is grey i, so a palette image's indices equal its grey levels, and the test can expect
  // the same bytes as for plain grey.
  std::vector<png_color> greys(256);
  for (int i = 0; i < 256; ++i)
    greys[i] = {static_cast<png_byte>(i), static_cast<png_byte>(i),
                static_cast<png_byte>(i)};
  // The palette has to be set before png_write_info, which writes it out.
  if (color_type == PNG_COLOR_TYPE_PALETTE)
    png_set_PLTE(png, info, greys.data(), 256);
  png_write_info(png, info);
  // png_write_image needs pointers to all rows at once, because for Adam7 it goes over the picture
  // several times. samples must hold width * height * channels bytes; the const_cast is there only
  // to fit libpng's parameter type.
  std::vector<png_bytep> rows(height);
  for (int y = 0; y < height; ++y)
    rows[y] = const_cast<png_bytep>(samples.data()) + y * width * channels;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

TEST(ImageFiles, PngReadsTheSameRowByRowOrInterlaced) {
  // Neither side is a multiple of 8, so Adam7's 8 x 8 pattern is cut off at the right and bottom
  // edges.
  constexpr int kWidth = 13, kHeight = 7, kPixels = kWidth * kHeight;
  std::vector<unsigned char> grey(kPixels), grey_alpha(2 * kPixels);
  std::vector<unsigned char> composited(kPixels);
  for (int i = 0; i < kPixels; ++i) {
    // The cast wraps modulo 256: i = 7 gives 264, stored as 8.
    grey[i] = static_cast<unsigned char>(i * 37 + 5);
    const unsigned alpha = (i * 53) % 256;
    grey_alpha[2 * i] = grey[i];
    grey_alpha[2 * i + 1] = static_cast<unsigned char>(alpha);
    // The division truncates, and the reader must agree exactly. For i = 1, grey 42 with alpha 53
    // gives (2226 + 51510) / 255 = 210.7, so 210; for i = 0, alpha 0 gives plain white.
    composited[i] = static_cast<unsigned char>(
        (grey[i] * alpha + 255 * (255 - alpha)) / 255);  // over white
  }
  struct Case {
    const char* name;
    int color_type, channels;
    const std::vector<unsigned char>& samples;
    const std::vector<unsigned char>& expected;
  } cases[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, 1, grey, grey},
      {"palette of greys", PNG_COLOR_TYPE_PALETTE, 1, grey, grey},
      {"grey and alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 2, grey_alpha, composited},
  };
  for (const Case& c : cases)
    for (bool interlaced : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (interlaced ? ", interlaced" : ""));
      const std::string path = WorkPath("rows.png");
      WritePngRows(path, kWidth, kHeight, c.color_type, c.channels, c.samples,
                   interlaced);
      const Raster image = ReadOrFail(path);
      // A palette made up of greys must come back as 8 bits rather than 24, and an alpha channel
      // must leave no second sample behind.
      EXPECT_EQ(image.bpp, 8);
      EXPECT_EQ(image.pixels, PixelBytes(c.expected.begin(), c.expected.end()));
    }
}

TEST(ImageFiles, BadFilesAreRefusedWithTheirNameAndReason) {
  const std::string good_bmp =
      HandMadeBmp(4, 4, 8, {{0, 0, 0}, {255, 255, 255}},
                  {"\0\1\0\1", "\1\0\1\0", "\0\1\0\1", "\1\0\1\0"}, false);
  std::string rle = good_bmp;
  // Byte 30 is the low byte of the header's compression field.
  rle[30] = 1;  // BI_RLE8
  std::string deep = good_bmp;
  // Byte 28 is the low byte of the bits-per-pixel field.
  deep[28] = 32;
  // reason is a piece of the message, not the whole of it. bytes is an owned string because the
  // entry for "cut.png" is filled in after the table is built.
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"short.bmp", good_bmp.substr(0, good_bmp.size() - 3), "truncated"},
      {"rle.bmp", rle, "compressed BMP"},
      {"deep.bmp", deep, "32 bits per pixel is not supported"},
      // The content tells the format, whatever the name says.
      {"text.bmp", "hello, world", "is not an image file skewmend reads"},
      {"text.png", "hello, world", "it starts with 68 65 6c 6c 6f"},
      {"text.tif", "", "is empty"},
      {"cut.png", "", "truncated PNG file (the file ends early in row "},
      {"picture.jpg", "\xFF\xD8\xFF", "truncated JPEG file"},
  };
  // A PNG cut off in its pixel data.
  WriteOrFail(WorkPath("whole.png"), SeededRaster(64, 64, 24, 3));
  // The 6 is the position of "cut.png" in the table, so adding or moving entries before it means
  // changing this index.
  cases[6].bytes = FileBytes(WorkPath("whole.png"));
  // Half the file keeps the signature and header intact, so the reader recognises a PNG and fails
  // only once it is among the rows.
  cases[6].bytes.resize(cases[6].bytes.size() / 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBytes(WorkPath(c.name), c.bytes);
    Raster image;
    std::string error;
    // ReadImageFile is called directly, because here a refusal is the expected result and its
    // message is what gets checked.
    EXPECT_FALSE(ReadImageFile(WorkPath(c.name), &image, &error));
    EXPECT_NE(error.find(WorkPath(c.name)), std::string::npos) << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace skewmend::tool::test
