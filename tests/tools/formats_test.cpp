// Files as scanners and phones make them: multi-page TIFF (each page keeping
// its depth, compression and resolution), JPEG, colour profiles, and images
// the library cannot take as they are, converted with a note or refused.
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "io/image_file.h"
#include "support/test_env.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

// One page for WriteTiffPages to write. The raster gives size, depth and resolution as well as
// pixels, and compression is one of libtiff's COMPRESSION_ codes, so that a test can compare it
// directly with the code read back from the tool's output.
struct TiffPage {
  Raster raster;
  int compression;
  // Left empty, as it is by default, the page gets no profile tag at all.
  std::vector<unsigned char> icc = {};
};

// A multi-page TIFF written with libtiff itself.
void WriteTiffPages(const std::string& path,
                    const std::vector<TiffPage>& pages) {
  // A fatal assertion needs a function that returns void, and it leaves only this helper, not the
  // test that called it.
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const TiffPage& p : pages) {
    const Raster& r = p.raster;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, r.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, r.height);
    // Bits are counted for one sample, not for a pixel: a 24-bit raster is 3 samples of 8 bits, a
    // grey one is 1 sample of 8.
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, r.bpp == 1 ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, r.bpp == 24 ? 3 : 1);
    // The rows are copied bit for bit below, so this tag alone says what they mean: in a 1-bit
    // page a set bit is black, while in an 8-bit page 0 is black.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 r.bpp == 1   ? PHOTOMETRIC_MINISWHITE
                 : r.bpp == 8 ? PHOTOMETRIC_MINISBLACK
                              : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, p.compression);
    // The whole page goes into a single strip.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, r.height);
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    // TIFFSetField takes variable arguments, so nothing converts an int to the floating-point
    // value libtiff reads for this tag; without the cast it would read the wrong bytes.
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(r.xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(r.ydpi));
    if (!p.icc.empty())
      TIFFSetField(tif, TIFFTAG_ICCPROFILE,
                   static_cast<std::uint32_t>(p.icc.size()), p.icc.data());
    // libtiff takes the scanline through a non-const pointer and may change it while encoding, so
    // it gets a copy and the raster stays fit to compare with later.
    std::vector<unsigned char> row(static_cast<std::size_t>(r.rowbytes));
    for (int y = 0; y < r.height; ++y) {
      std::copy(r.row(y), r.row(y) + r.rowbytes, row.begin());
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
    // Ends this page and starts an empty one, which is why the loop sets each tag again for the
    // next page.
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// Sends a four-page file through rotate at angle 0, where pixels must come out untouched, so whole
// buffers can be compared. The same input then serves for the -j and --page checks.
TEST(MultiPageTiff, EveryPageKeepsItsDepthCompressionAndResolution) {
  // Neighbouring pages differ in size, depth and compression, so a setting carried over from the
  // page before would show. Group 4 is a bilevel coding and is given to the 1-bit pages only.
  std::vector<TiffPage> pages = {
      {SeededRaster(90, 40, 1, 1), COMPRESSION_CCITTFAX4},
      {SeededRaster(33, 50, 8, 2), COMPRESSION_LZW},
      {SeededRaster(70, 20, 1, 3), COMPRESSION_CCITTFAX4},
      {SeededRaster(21, 13, 24, 4), COMPRESSION_NONE},
  };
  // The second page has unlike resolutions across and down, which shows up a swap of the two or
  // one copied over the other.
  const int dpi[][2] = {{200, 200}, {300, 150}, {400, 400}, {72, 72}};
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pages[i].raster.xdpi = dpi[i][0];
    pages[i].raster.ydpi = dpi[i][1];
  }
  const std::string in = WorkPath("scanner.tif"), out = WorkPath("same.tif");
  WriteTiffPages(in, pages);
  const ToolRun run = RunTool({"rotate", in, out, "--angle", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  // Nothing here needs converting, so a note on standard error would be wrong too.
  EXPECT_TRUE(run.err.empty()) << run.err;

  std::string error;
  auto reader = OpenImage(out, &error);
  ASSERT_TRUE(reader) << error;
  ASSERT_EQ(reader->pages(), 4);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    Page page;
    ASSERT_TRUE(reader->Read(i, &page, &error)) << error;
    EXPECT_EQ(page.raster.bpp, pages[i].raster.bpp);
    EXPECT_EQ(page.raster.pixels, pages[i].raster.pixels);
    EXPECT_EQ(page.tiff_compression, pages[i].compression);
    EXPECT_EQ(page.raster.xdpi, dpi[i][0]);
    EXPECT_EQ(page.raster.ydpi, dpi[i][1]);
  }

  // Its pages worked on at once come out as one after the other do.
  const std::string one = WorkPath("one.tif"), three = WorkPath("three.tif");
  // An angle of 2 makes the tool compute new pixels. The two runs differ only in -j, so equal
  // bytes mean the number of jobs changes neither the page order nor the contents.
  ASSERT_EQ(RunTool({"rotate", in, one, "--angle", "2", "-j", "1"}).status, 0);
  ASSERT_EQ(RunTool({"rotate", in, three, "--angle", "2", "-j", "3"}).status,
            0);
  EXPECT_EQ(skewmend::test::ReadFileBytes(one),
            skewmend::test::ReadFileBytes(three));

  // One page picked out, into a format that holds one.
  const std::string third = WorkPath("third.png");
  // --page counts from 1, so 3 picks pages[2], the second Group 4 page, with its 400 dpi.
  ASSERT_EQ(
      RunTool({"rotate", in, third, "--angle", "0", "--page", "3"}).status, 0);
  const Raster picked = ReadOrFail(third);
  EXPECT_EQ(picked.pixels, pages[2].raster.pixels);
  EXPECT_EQ(picked.xdpi, 400);
  // A PNG holds one page, so without --page the four pages are refused with status 1, and no file
  // is left under the output's name.
  const ToolRun all_into_png =
      RunTool({"rotate", in, WorkPath("all.png"), "--angle", "0"});
  EXPECT_EQ(all_into_png.status, 1);
  EXPECT_NE(all_into_png.err.find("has 4 pages, and"), std::string::npos)
      << all_into_png.err;
  EXPECT_FALSE(Exists(WorkPath("all.png")));
  const ToolRun past_the_end = RunTool(
      {"rotate", in, WorkPath("fifth.png"), "--angle", "0", "--page", "5"});
  EXPECT_EQ(past_the_end.status, 1);
  EXPECT_NE(past_the_end.err.find("has 4 pages; --page 5 is not one of them"),
            std::string::npos)
      << past_the_end.err;
}

// TIFF pages the library cannot take as stored, read as what they show.
TEST(TiffConversions, DeepSmallAndAlphaPagesReadAsTheyShowWithANote) {
  // A page of two pixels in one row, with the depth and pixels it must read as and the note that
  // must come with it. The expected values are as PixelAt gives them, red in the lowest byte:
  // 0x0000FF is pure red.
  struct Case {
    const char* name;
    int bits, samples, photometric;
    bool alpha;
    std::vector<unsigned char> row;  // two pixels, as libtiff takes them
    int bpp;
    std::uint32_t first, second;
    const char* note;
  };
  // Both values have two equal bytes, so they test the reduction to 8 bits and not the byte order.
  const std::uint16_t deep[2] = {0x0000, 0xFFFF};  // in the machine's order
  std::vector<unsigned char> deep_row(4);
  std::memcpy(deep_row.data(), deep, 4);
  // In the 4-bit case the byte 0x0F holds the samples 0 and 15; with 0 as white they read as 255
  // and 0. In the RGBA case the first pixel has alpha 0 and shows only the white behind it,
  // 0xFFFFFF, and the second has alpha 255 and stays red.
  const Case cases[] = {
      {"16-bit grey", 16, 1, PHOTOMETRIC_MINISBLACK, false, deep_row, 8, 0, 255,
       "16-bit samples reduced to 8 bits"},
      {"4-bit grey, 0 white",
       4,
       1,
       PHOTOMETRIC_MINISWHITE,
       false,
       {0x0F},
       8,
       255,
       0,
       "4-bit grey expanded to 8 bits"},
      {"RGBA",
       8,
       4,
       PHOTOMETRIC_RGB,
       true,
       {0, 0, 0, 0, 255, 0, 0, 255},
       24,
       0xFFFFFF,
       0x0000FF,
       "alpha channel composited over white"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = WorkPath("odd.tif");
    std::remove(path.c_str());
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, c.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, c.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, c.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // RGB accounts for three of the four samples, and this tag says what the fourth is.
    // Unassociated alpha means the colours have not been multiplied by it, so compositing has to
    // do that.
    if (c.alpha) {
      const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    // The case is const and libtiff wants a buffer it may write to.
    std::vector<unsigned char> row = c.row;
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), 0, 0), 0);
    // Closing writes out the directory of the one page, so it has to come before OpenImage reads
    // the file.
    TIFFClose(tif);

    std::string error;
    auto reader = OpenImage(path, &error);
    ASSERT_TRUE(reader) << error;
    Page page;
    ASSERT_TRUE(reader->Read(0, &page, &error)) << error;
    ASSERT_EQ(page.raster.bpp, c.bpp);
    EXPECT_EQ(PixelAt(page.raster, 0, 0), c.first);
    EXPECT_EQ(PixelAt(page.raster, 1, 0), c.second);
    // Exactly one note: a second, needless conversion would fail here even if the pixels came out
    // right.
    ASSERT_EQ(page.conversions.size(), 1u);
    EXPECT_EQ(page.conversions[0], c.note);
  }
}

// One page of raw samples written by libtiff in strips, or in tiles of
// `tile` pixels square when `tile` is not 0.
struct RawTiff {
  // bits is for one sample. Each row is packed without gaps between samples and rounded up to a
  // whole byte at its end.
  int width, height, bits, samples, photometric, compression;
  bool alpha;
  std::vector<std::vector<unsigned char>> rows;  // packed, as libtiff takes
};

// Sets the same tags for both layouts and only then splits, so two files made from one RawTiff
// differ in how the samples are stored and not in what they mean.
void WriteRawTiff(const std::string& path, const RawTiff& t, int tile) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, t.bits);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.samples);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.photometric);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, t.compression);
  if (t.alpha) {
    const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &kind);
  }
  if (t.photometric == PHOTOMETRIC_PALETTE) {
    // One entry for each value a sample can take: 16 for 4 bits.
    const std::size_t entries = std::size_t{1} << t.bits;
    std::vector<std::uint16_t> r(entries), g(entries), b(entries);
    // Each channel gets its own ramp, so a swapped channel or a misread index changes the colour.
    // With 16 entries blue falls from 0xFFFF to 0, and red passes 16 bits at entry 14 and wraps
    // round.
    for (std::size_t i = 0; i < entries; ++i) {
      r[i] = static_cast<std::uint16_t>(i * 0x1357);
      g[i] = static_cast<std::uint16_t>(i * 0x0F0F);
      b[i] = static_cast<std::uint16_t>(0xFFFF - i * 0x1111);
    }
    // libtiff works out the length of the three arrays from the bits per sample, so that tag must
    // already be set.
    TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }
  if (tile == 0) {
    // Seven rows do not divide the 37 of most shapes: they make five full strips and a last one of
    // 2 rows, so a short strip is read as well.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 7);
    for (int y = 0; y < t.height; ++y) {
      std::vector<unsigned char> row = t.rows[y];
      ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
    }
  } else {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, tile);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, tile);
    const std::size_t tile_row = TIFFTileRowSize(tif);
    // The tiles below are cut out of packed rows by whole bytes, which works only if a tile's row
    // fills its bytes exactly: 16 pixels of 1 bit are 2 bytes, 16 of 4 bits are 8.
    ASSERT_EQ(tile_row * 8, std::size_t(tile) * t.bits * t.samples);
    std::vector<unsigned char> pixels(TIFFTileSize(tif));
    for (int ty = 0; ty < t.height; ty += tile)
      for (int tx = 0; tx < t.width; tx += tile) {
        // Tiles at the right and bottom edges are only partly covered by the page. Clearing the
        // buffer each time keeps the previous tile's samples out of that padding.
        std::fill(pixels.begin(), pixels.end(), 0);
        // The byte in a packed row where this tile begins. For 50 pixels of 4 bits, a row is 25
        // bytes and a tile's row 8, so the tile at tx 48 begins at byte 24 and has 1 byte left to
        // copy instead of 8.
        const std::size_t at = tx / tile * tile_row;
        const std::size_t bytes = std::min(tile_row, t.rows[0].size() - at);
        // The last row of tiles stops at the page's end: with 37 rows, the tiles at ty 32 take
        // only 5.
        for (int y = ty; y < std::min(t.height, ty + tile); ++y)
          std::copy_n(t.rows[y].begin() + at, bytes,
                      pixels.begin() + (y - ty) * tile_row);
        // The tile is named by the pixel position of its corner, not by its number.
        ASSERT_GE(TIFFWriteTile(tif, pixels.data(), tx, ty, 0, 0), 0);
      }
  }
  TIFFClose(tif);
}

// Writes the same samples once in strips and once in tiles and takes the strip reading as the
// reference, so no expected pixels need to be worked out for each depth and colour type.
TEST(TiledTiff, EveryDepthReadsAsItsStripsDo) {
  // The rows are left empty here and filled in the loop. A page of 50 by 37 leaves partial tiles
  // at both edges, while one of 16 by 16 is exactly one tile.
  const RawTiff shapes[] = {
      {50, 37, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, false, {}},
      {50, 37, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, {}},
      {50, 37, 4, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, false, {}},
      {50, 37, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, false, {}},
      {50, 37, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_DEFLATE, false, {}},
      {50, 37, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS, false, {}},
      {50, 37, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, false, {}},
      {50, 37, 8, 4, PHOTOMETRIC_RGB, COMPRESSION_NONE, true, {}},
      {50, 37, 16, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE, false, {}},
      {16, 16, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE, false, {}},
  };
  // A fixed seed makes the same samples on every run, and keeping it outside the loop gives each
  // shape different ones.
  std::uint32_t seed = 7;
  // Taken by value, because rows are added to it and the table is const.
  for (RawTiff shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.bits) + " bits x " +
                 std::to_string(shape.samples) + ", photometric " +
                 std::to_string(shape.photometric));
    // Rounds up to whole bytes: 50 pixels of 1 bit need 7 bytes, the last with 6 bits to spare.
    const std::size_t row_bytes =
        (std::size_t(shape.width) * shape.bits * shape.samples + 7) / 8;
    for (int y = 0; y < shape.height; ++y) {
      std::vector<unsigned char> row(row_bytes);
      for (unsigned char& b : row) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after a short period, so the byte is taken from
        // higher up.
        b = static_cast<unsigned char>(seed >> 16);
      }
      shape.rows.push_back(row);
    }
    const std::string strips = WorkPath("strips.tif"),
                      tiles = WorkPath("tiles.tif");
    std::remove(strips.c_str());
    std::remove(tiles.c_str());
    WriteRawTiff(strips, shape, 0);
    // TIFF requires tile sides that are multiples of 16, so this is the smallest tile allowed.
    WriteRawTiff(tiles, shape, 16);
    std::string error;
    auto strip_reader = OpenImage(strips, &error);
    auto tile_reader = OpenImage(tiles, &error);
    ASSERT_TRUE(strip_reader && tile_reader) << error;
    Page expected, page;
    ASSERT_TRUE(strip_reader->Read(0, &expected, &error)) << error;
    ASSERT_TRUE(tile_reader->Read(0, &page, &error)) << error;
    EXPECT_EQ(page.raster.width, shape.width);
    EXPECT_EQ(page.raster.height, shape.height);
    EXPECT_EQ(page.raster.bpp, expected.raster.bpp);
    // Compares whole buffers, the spare bits at the end of a 1-bit row included. Those were filled
    // with random bits too, so the reader has to settle them alike for strips and tiles.
    EXPECT_EQ(page.raster.pixels, expected.raster.pixels);
    EXPECT_EQ(page.conversions, expected.conversions);
    // This is the compression of the file that was read, expected even where the samples had to be
    // converted.
    EXPECT_EQ(page.tiff_compression, shape.compression);
  }
  // Through the tool: a tiled Group 4 page comes out in strips, still G4.
  const std::string out = WorkPath("from-tiles.tif");
  const ToolRun run =
      RunTool({"rotate", WorkPath("tiles.tif"), out, "--angle", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadOrFail(out).pixels, ReadOrFail(WorkPath("tiles.tif")).pixels);
}

// libjpeg's own decoding of a file: size, components and density.
struct JpegFacts {
  // These defaults come back when the file cannot be opened. No file can give a density unit of
  // -1, since libjpeg keeps the unit in an unsigned byte.
  int width = 0, height = 0, components = 0, density_unit = -1;
  int xdensity = 0, ydensity = 0;
  std::vector<unsigned char> pixels;
};

JpegFacts DecodeWithLibjpeg(const std::string& path) {
  JpegFacts facts;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return facts;
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  // The error handler must be in place before the decompressor is created, as creating it can
  // already report an error. This standard handler prints its message and exits the process, so a
  // broken JPEG ends the test program here.
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, f);
  jpeg_read_header(&info, TRUE);
  jpeg_start_decompress(&info);
  // The output sizes are settled by jpeg_start_decompress, so they are read only after it.
  facts.width = static_cast<int>(info.output_width);
  facts.height = static_cast<int>(info.output_height);
  facts.components = info.output_components;
  facts.density_unit = info.density_unit;
  facts.xdensity = info.X_density;
  facts.ydensity = info.Y_density;
  facts.pixels.resize(static_cast<std::size_t>(facts.width) * facts.height *
                      facts.components);
  // libjpeg moves output_scanline on by the rows it has delivered, so the row's address is worked
  // out afresh from it each time round.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        facts.pixels.data() + static_cast<std::size_t>(info.output_scanline) *
                                  facts.width * facts.components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  // libjpeg accepts this call only once all rows have been read, as the loop above makes sure.
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(f);
  return facts;
}

// A smooth picture, which JPEG keeps close.
Raster Gradient(int width, int height, int bpp) {
  Raster r;
  std::string error;
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(AllocateRaster(width, height, bpp, &r, &error));
  // Values beyond 255 wrap round to 0. A 48 by 32 page peaks at 94 + 62 + 80 = 236 and stays
  // smooth, while a 320 by 240 one gets sharp steps. At 1 bit, bpp / 8 is 0 and no pixel is set.
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < bpp / 8; ++c)
        r.row(y)[x * bpp / 8 + c] =
            static_cast<unsigned char>(x * 2 + y * 2 + c * 40);
  return r;
}

// A JPEG turned by quarter and half turns into a JPEG keeps its
// coefficients: turned back it is the same file byte for byte, and each
// turn is what jpegtran makes of it (where jpegtran is at hand).  A page
// whose edge blocks would not turn whole is decoded and turned instead,
// with a note.
TEST(Jpeg, QuarterTurnsLoseNothing) {
  const std::string in = WorkPath("whole-blocks.jpg");
  // Both sides are multiples of 16, so the page divides into whole JPEG blocks, also where colour
  // is stored at half size, and each turn can move blocks without decoding them.
  WriteOrFail(in, Gradient(320, 240, 24));
  const std::string original = skewmend::test::ReadFileBytes(in);
  // The shell returns 0 only if the program is there and runs; its output is thrown away.
  const bool jpegtran = std::system("jpegtran -version >/dev/null 2>&1") == 0;
  for (const int turn : {90, 180, 270}) {
    SCOPED_TRACE(turn);
    const std::string turned = WorkPath("turned.jpg"),
                      back = WorkPath("back.jpg");
    // The output names are the same for each turn, so -f is needed from the second one on.
    ASSERT_EQ(
        RunTool({"rotate", in, turned, "--turn", std::to_string(turn), "-f"})
            .status,
        0);
    // The rest of the full circle: a turn of 90 is undone by one of 270.
    ASSERT_EQ(RunTool({"rotate", turned, back, "--turn",
                       std::to_string(360 - turn), "-f"})
                  .status,
              0);
    // Equal bytes cover the headers and tables as well as the picture.
    EXPECT_EQ(skewmend::test::ReadFileBytes(back), original);
    if (!jpegtran) continue;
    const std::string expected = WorkPath("jpegtran.jpg");
    // With -perfect, jpegtran fails rather than leave edge blocks unturned, and -copy all keeps
    // the extra markers, without which the files could differ in more than the picture.
    ASSERT_EQ(std::system(("jpegtran -copy all -perfect -rotate " +
                           std::to_string(turn) + " '" + in + "' > '" +
                           expected + "'")
                              .c_str()),
              0);
    EXPECT_EQ(skewmend::test::ReadFileBytes(turned),
              skewmend::test::ReadFileBytes(expected));
  }

  const std::string odd = WorkPath("odd.jpg");
  // Neither 321 nor 243 is a multiple of 8, so there are partial blocks at both edges. After the
  // quarter turn the old height, 243, is the width.
  WriteOrFail(odd, Gradient(321, 243, 24));
  const ToolRun decoded =
      RunTool({"rotate", odd, WorkPath("odd-turned.jpg"), "--turn", "90"});
  ASSERT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_NE(decoded.err.find("turned by decoding and encoding again"),
            std::string::npos)
      << decoded.err;
  EXPECT_EQ(ReadOrFail(WorkPath("odd-turned.jpg")).width, 243);
  // Kept for the end, so that the checks that need no jpegtran have run before the test is marked
  // as skipped.
  if (!jpegtran) {
    GTEST_SKIP() << "the turns were not compared with jpegtran: it is not "
                    "installed (libjpeg-turbo-progs)";
  }
}

TEST(Jpeg, ReadAndWrittenWithItsResolution) {
  for (const int bpp : {8, 24}) {
    SCOPED_TRACE(std::to_string(bpp) + " bits");
    const std::string in = WorkPath("in" + std::to_string(bpp) + ".png");
    // Small enough for the gradient not to wrap, so the tight limit on the error below is a fair
    // one.
    Raster source = Gradient(48, 32, bpp);
    source.xdpi = 150;
    source.ydpi = 150;
    WriteOrFail(in, source);
    const std::string jpeg = WorkPath("photo" + std::to_string(bpp) + ".jpg");
    const ToolRun run =
        RunTool({"rotate", in, jpeg, "--angle", "0", "--quality", "95"});
    ASSERT_EQ(run.status, 0) << run.err;
    // Read with libjpeg directly, so that a mistake shared by the tool's writer and reader cannot
    // hide.
    const JpegFacts facts = DecodeWithLibjpeg(jpeg);
    EXPECT_EQ(facts.width, 48);
    EXPECT_EQ(facts.height, 32);
    EXPECT_EQ(facts.components, bpp / 8);
    EXPECT_EQ(facts.density_unit, 1);  // dots per inch
    EXPECT_EQ(facts.xdensity, 150);
    // Back through the tool's reader: the same picture, near enough.
    const std::string back = WorkPath("back" + std::to_string(bpp) + ".png");
    // PNG loses nothing, so the differences measured below come from the JPEG step alone.
    ASSERT_EQ(RunTool({"rotate", jpeg, back, "--angle", "0"}).status, 0);
    const Raster read = ReadOrFail(back);
    // Fatal, because the loop below indexes both buffers by the size of one.
    ASSERT_EQ(read.pixels.size(), source.pixels.size());
    int worst = 0;
    // Keeps the largest error of any single sample rather than an average, so one bad block cannot
    // be evened out by the rest.
    for (std::size_t i = 0; i < read.pixels.size(); ++i)
      worst = std::max(worst, std::abs(read.pixels[i] - source.pixels[i]));
    EXPECT_LE(worst, 12);
    EXPECT_EQ(read.xdpi, 150);
  }
  // Quality is a number from 1 to 100.
  EXPECT_EQ(
      RunTool({"rotate", "a.png", "b.jpg", "--angle", "0", "--quality", "101"})
          .status,
      2);
}

// A PNG made with libpng: 16-bit RGBA.
void WriteDeepPng(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, 4, 2, 16, PNG_COLOR_TYPE_RGB_ALPHA,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Opaque red, then transparent, then half-transparent black, then opaque
  // grey; big-endian 16-bit samples.
  const unsigned short pixels[2][16] = {
      {0xFFFF, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0x8080, 0x8080, 0x8080,
       0x8080, 0xFFFF},
      {0xFFFF, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0x8080, 0x8080, 0x8080,
       0x8080, 0xFFFF}};
  // PNG stores the high byte of a sample first. Splitting by shifts gives that order on any
  // machine: 0xFFFF becomes FF FF, and the 16 samples of a row fill 32 bytes.
  for (const auto& row : pixels) {
    unsigned char bytes[32];
    for (int i = 0; i < 16; ++i) {
      bytes[2 * i] = static_cast<unsigned char>(row[i] >> 8);
      bytes[2 * i + 1] = static_cast<unsigned char>(row[i]);
    }
    png_write_row(png, bytes);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
}

// A colour profile as far as the tool cares: bytes passed through, which
// TIFF and JPEG keep as they are.
std::vector<unsigned char> MadeUpProfile() {
  // Multiples of 7 run through all 256 byte values before repeating, zero among them, so a copy
  // that stops at a zero byte or changes one value is noticed.
  std::vector<unsigned char> icc(300);
  for (std::size_t i = 0; i < icc.size(); ++i)
    icc[i] = static_cast<unsigned char>(i * 7);
  return icc;
}

TEST(ColourProfiles, PassThroughTiffAndJpeg) {
  const std::vector<unsigned char> icc = MadeUpProfile();
  Raster colour = Gradient(20, 10, 24);
  colour.xdpi = colour.ydpi = 300;
  const std::string in = WorkPath("profiled.tif");
  WriteTiffPages(in, {{colour, COMPRESSION_LZW, icc}});
  // The page is turned by 1 degree, so the profile has to be carried along with newly computed
  // pixels. flat.bmp is taken apart again after the loop.
  for (const char* name : {"again.tif", "photo.jpg", "flat.bmp"}) {
    SCOPED_TRACE(name);
    const std::string out = WorkPath(name);
    const ToolRun run = RunTool({"rotate", in, out, "--angle", "1"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::string error;
    auto reader = OpenImage(out, &error);
    ASSERT_TRUE(reader) << error;
    Page page;
    ASSERT_TRUE(reader->Read(0, &page, &error)) << error;
    EXPECT_EQ(page.icc, icc);
  }
  // The bitmap carries it in a version 5 header, embedded after the rows.
  const std::string bmp = skewmend::test::ReadFileBytes(WorkPath("flat.bmp"));
  // Makes sure that both headers are there, 14 bytes for the file's and 124 for the bitmap's,
  // before fields are read from them by position.
  ASSERT_GT(bmp.size(), 14u + 124);
  // Reads a little-endian number from its highest byte down. The cast keeps a byte above 0x7F from
  // being extended with its sign.
  const auto u32 = [&bmp](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
      v = v << 8 | static_cast<unsigned char>(bmp[at + i]);
    return v;
  };
  EXPECT_EQ(u32(14), 124u);
  EXPECT_EQ(bmp.substr(14 + 56, 4), "DEBM");  // 'MBED', little-endian
  EXPECT_EQ(u32(2), bmp.size());
  // The header counts the profile's position from its own start, which lies 14 bytes into the
  // file.
  const std::size_t at = 14 + u32(14 + 112);
  // A row of 60 bytes is already a multiple of 4 and needs no padding, so the rows take 600 bytes
  // and the profile follows directly.
  EXPECT_EQ(at, u32(10) + 60 * 10);  // past the rows: 20 x 3 bytes, 10 rows
  ASSERT_EQ(u32(14 + 116), icc.size());
  // Taken through to the end of the file, so this also checks that nothing follows the profile.
  EXPECT_EQ(bmp.substr(at), std::string(icc.begin(), icc.end()));
}

// The profile a PNG file's iCCP chunk holds, inflated; empty without one.
std::vector<unsigned char> PngProfile(const std::string& png) {
  // Starts past the 8-byte signature. A chunk is a length, a type, the data and a checksum, so
  // each step is 12 bytes more than the data.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length = length << 8 | static_cast<unsigned char>(png[at + i]);
    if (png.compare(at + 4, 4, "iCCP") == 0) {
      const std::string data = png.substr(at + 8, length);
      // The chunk's data is a name, a zero byte, one byte for the method and then the zlib stream,
      // which therefore begins 2 past the zero.
      const std::size_t name_end = data.find('\0');
      std::vector<unsigned char> icc(1 << 16);
      // Holds the room there is on the way in and the inflated size on the way out. A profile of
      // more than 64 KiB does not fit, and comes back empty like one that fails to inflate.
      uLongf size = icc.size();
      const std::string deflated = data.substr(name_end + 2);
      if (uncompress(icc.data(), &size,
                     reinterpret_cast<const Bytef*>(deflated.data()),
                     deflated.size()) != Z_OK)
        return {};
      icc.resize(size);
      return icc;
    }
    at += 12 + length;
  }
  return {};
}

// PNG written fast (libdeflate, where built with it) or small (libpng at
// its highest level): the same pixels and resolution either way, at every
// depth and for a page of an odd width; the colour profile carried.
TEST(Png, BothCompressionsKeepPixelsAndResolution) {
  const std::vector<unsigned char> icc = MadeUpProfile();
  for (const int bpp : {1, 8, 24}) {
    SCOPED_TRACE(std::to_string(bpp) + " bits");
    // 301 pixels do not fill whole bytes at 1 bit: a row takes 38 bytes, of which the last has 3
    // bits to spare.
    Raster page = SeededRaster(301, 77, bpp, 40 + bpp);
    page.xdpi = 300;
    page.ydpi = 150;
    for (const char* compression : {"fast", "small"}) {
      SCOPED_TRACE(compression);
      // libpng refuses to write a profile it finds malformed, as this one.
      const bool profiled = std::string(compression) == "fast" && bpp == 24;
      const std::string in = WorkPath("in.tif");
      WriteTiffPages(in, {{page, COMPRESSION_NONE,
                           profiled ? icc : std::vector<unsigned char>{}}});
      const std::string out = WorkPath(std::string(compression) + ".png");
      const ToolRun run = RunTool({"rotate", in, out, "--angle", "0", "-f",
                                   "--png-compression", compression});
      ASSERT_EQ(run.status, 0) << run.err;
      const Raster read = ReadOrFail(out);
      EXPECT_EQ(read.pixels, page.pixels);
      EXPECT_EQ(read.xdpi, 300);
      EXPECT_EQ(read.ydpi, 150);
      if (profiled) {
        // Looks into the file itself, so the check does not depend on the tool's own PNG reader.
        EXPECT_EQ(PngProfile(skewmend::test::ReadFileBytes(out)), icc);
      }
    }
  }
}

// A version 5 bitmap as other programs write it: the profile (or the name
// of a linked one) between the header and the rows.
std::string V5Bitmap(std::uint32_t colour_space, std::uint32_t profile_at,
                     const std::vector<unsigned char>& profile) {
  std::string b;
  const auto u16 = [&b](std::uint32_t v) {
    b += static_cast<char>(v & 0xFF);
    b += static_cast<char>(v >> 8 & 0xFF);
  };
  // Low half first, and u16 writes the low byte first, which together give little-endian order.
  const auto u32 = [&u16](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  // The rows begin after both headers and the profile: with 300 bytes of profile, at 438.
  const std::uint32_t data_at =
      14 + 124 + static_cast<std::uint32_t>(profile.size());
  b += "BM";
  // The file's size. The single row holds 2 pixels of 3 bytes, padded from 6 to 8.
  u32(data_at + 8);
  u32(0);
  u32(data_at);
  u32(124);
  u32(2);  // 2 x 1, 24 bits
  u32(1);
  u16(1);
  u16(24);
  // Ten fields of 4 bytes after the first 16 bring the header to offset 56, where the colour space
  // belongs; the 13 zeros after that bring it to 112, the place of the profile's position.
  for (int i = 0; i < 10; ++i) u32(0);  // compression .. masks
  u32(colour_space);
  for (int i = 0; i < 13; ++i) u32(0);  // endpoints, gammas, intent
  // Written as given and not worked out from the layout, so that a case can name a position
  // outside the file.
  u32(profile_at);
  u32(static_cast<std::uint32_t>(profile.size()));
  u32(0);
  b.append(profile.begin(), profile.end());
  // The length is passed because the string contains zero bytes. Pixels are stored blue first, so
  // 00 00 ff is red, and the last two bytes are padding.
  b += std::string("\x00\x00\xff\xff\xff\xff\x00\x00", 8);  // red, white
  return b;
}

TEST(ColourProfiles, BitmapsKeepAnEmbeddedOneAndFollowNoLink) {
  const std::vector<unsigned char> icc = MadeUpProfile();
  const std::string name = "C:\\profiles\\scanner.icc";
  const std::vector<unsigned char> link(name.begin(), name.end() + 1);
  struct Case {
    const char* what;
    std::string file;
    bool reads;
    std::vector<unsigned char> icc;
    const char* message;
  };
  // 124 puts the profile directly after the bitmap header. 4000 counts from that header too, so
  // the message names the place in the file, 4014. A linked profile still reads, but its name must
  // not turn up as profile bytes.
  const Case cases[] = {
      {"embedded", V5Bitmap(0x4D424544, 124, icc), true, icc, ""},
      {"linked", V5Bitmap(0x4C494E4B, 124, link), true, {}, ""},
      {"sRGB", V5Bitmap(0x73524742, 0, {}), true, {}, ""},
      {"profile past the end",
       V5Bitmap(0x4D424544, 4000, icc),
       false,
       {},
       "malformed BMP file (a colour profile of 300 bytes at 4014"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WorkPath("v5.bmp");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(c.file.data(), 1, c.file.size(), f);
    std::fclose(f);
    std::string error;
    auto reader = OpenImage(path, &error);
    ASSERT_TRUE(reader) << error;
    Page page;
    // A bad profile position is found when the page is read, not on opening, so the reader must
    // exist even for the case that fails.
    ASSERT_EQ(reader->Read(0, &page, &error), c.reads) << error;
    if (!c.reads) {
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(page.icc, c.icc);
    // Right pixels show that the rows were looked for where the file header says and not straight
    // after the bitmap header, where the profile lies.
    EXPECT_EQ(PixelAt(page.raster, 0, 0), 0x0000FFu);
    EXPECT_EQ(PixelAt(page.raster, 1, 0), 0xFFFFFFu);
  }
}

TEST(Conversions, SaidOnStandardErrorOrRefusedWhenStrict) {
  const std::string deep = WorkPath("deep.png");
  WriteDeepPng(deep);
  const std::string tiff = WorkPath("converted.tif");
  const ToolRun run = RunTool({"rotate", deep, tiff, "--angle", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The whole of standard error is compared: one line for the file, with its notes joined in this
  // order.
  EXPECT_EQ(run.err, "skewmend rotate: " + deep +
                         ": converted: 16-bit samples reduced to 8 bits; "
                         "alpha channel composited over white\n");
  std::string error;
  auto reader = OpenImage(tiff, &error);
  ASSERT_TRUE(reader) << error;
  Page page;
  ASSERT_TRUE(reader->Read(0, &page, &error)) << error;
  ASSERT_EQ(page.raster.bpp, 24);
  EXPECT_EQ(PixelAt(page.raster, 0, 0), 0x0000FFu);  // red
  EXPECT_EQ(PixelAt(page.raster, 1, 0), 0xFFFFFFu);  // transparent: paper
  EXPECT_EQ(PixelAt(page.raster, 3, 0), 0x808080u);
  const std::uint32_t half = PixelAt(page.raster, 2, 0) & 0xFF;
  // Alpha 0x8080 is about 0.502, so black over white leaves 255 x 0.498, about 127. The margin
  // allows for reducing to 8 bits before or after compositing.
  EXPECT_NEAR(static_cast<int>(half), 127, 2);

  const ToolRun strict = RunTool(
      {"rotate", deep, WorkPath("strict.tif"), "--angle", "0", "--strict"});
  EXPECT_EQ(strict.status, 1);
  EXPECT_NE(strict.err.find("refused with --strict, it would need: 16-bit"),
            std::string::npos)
      << strict.err;
  // A refusal must not leave an output file behind.
  EXPECT_FALSE(Exists(WorkPath("strict.tif")));
  // A bilevel page has no JPEG form: written as grey, with a note.
  WriteOrFail(WorkPath("bilevel.bmp"), SeededRaster(16, 4, 1, 8));
  const ToolRun bilevel = RunTool({"rotate", WorkPath("bilevel.bmp"),
                                   WorkPath("bilevel.jpg"), "--angle", "0"});
  EXPECT_EQ(bilevel.status, 0);
  EXPECT_NE(bilevel.err.find("written as 8-bit grey (JPEG has no 1-bit pages)"),
            std::string::npos)
      << bilevel.err;
}

}  // namespace
}  // namespace skewmend::tool::test
