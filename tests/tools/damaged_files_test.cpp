// Files that are cut off, damaged or hostile: each is refused with a
// message that names the fault (or, asked to, kept as far as it decodes),
// and a writer that cannot write says what the system said.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include "io/image_file.h"
#include "support/test_env.h"
#include "tool_test_support.h"

namespace skewmend::tool::test {
namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A grey picture of smooth bands, which every codec keeps close.
Raster Bands(int width, int height) {
  Raster r;
  std::string error;
  EXPECT_TRUE(AllocateRaster(width, height, 8, &r, &error));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      r.row(y)[x] = static_cast<unsigned char>((x / 8 + y / 4) * 23);
  return r;
}

// A grey JPEG made by libjpeg; `scans` the progressive script, if any.
std::string EncodeJpeg(const Raster& image,
                       const std::vector<jpeg_scan_info>& scans = {}) {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &bytes, &size);
  info.image_width = static_cast<JDIMENSION>(image.width);
  info.image_height = static_cast<JDIMENSION>(image.height);
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  if (!scans.empty()) {
    info.scan_info = scans.data();
    info.num_scans = static_cast<int>(scans.size());
  }
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(image.row(static_cast<int>(info.next_scanline)));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string file(reinterpret_cast<char*>(bytes), size);
  std::free(bytes);
  return file;
}

// A grey PNG made by libpng, interlaced or not.
std::string EncodePng(const Raster& image, bool interlaced) {
  const std::string path = WorkPath("made.png");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return "";
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_GRAY,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  for (int y = 0; y < image.height; ++y)
    rows[y] = const_cast<png_bytep>(image.row(y));
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  std::fclose(f);
  return skewmend::test::ReadFileBytes(path);
}

// A grey TIFF laid out as scanners write it, its directory first and then
// its rows, uncompressed in strips of 8 rows.
std::string HandMadeTiff(const Raster& image) {
  auto le16 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto le32 = [&le16](std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
  };
  const std::uint32_t strips = (image.height + 7) / 8;
  const std::uint32_t entries = 9, ifd_bytes = 2 + 12 * entries + 4;
  const std::uint32_t offsets_at = 8 + ifd_bytes;
  const std::uint32_t counts_at = offsets_at + 4 * strips;
  const std::uint32_t data_at = counts_at + 4 * strips;
  const std::uint32_t strip_bytes = 8 * image.rowbytes;
  std::string file = "II" + le16(42) + le32(8) + le16(entries);
  const std::uint32_t fields[][4] = {
      {256, 4, 1, static_cast<std::uint32_t>(image.width)},
      {257, 4, 1, static_cast<std::uint32_t>(image.height)},
      {258, 3, 1, 8},
      {259, 3, 1, 1},
      {262, 3, 1, 1},
      {273, 4, strips, offsets_at},
      {277, 3, 1, 1},
      {278, 4, 1, 8},
      {279, 4, strips, counts_at}};
  for (const auto& f : fields)
    file += le16(f[0]) + le16(f[1]) + le32(f[2]) + le32(f[3]);
  file += le32(0);
  for (std::uint32_t i = 0; i < strips; ++i)
    file += le32(data_at + i * strip_bytes);
  for (std::uint32_t i = 0; i < strips; ++i) file += le32(strip_bytes);
  file.append(reinterpret_cast<const char*>(image.pixels.data()),
              image.pixels.size());
  return file;
}

// Where the first run of `marker` bytes starts in `file`.
std::size_t Find(const std::string& file, const std::string& marker) {
  const std::size_t at = file.find(marker);
  EXPECT_NE(at, std::string::npos) << "no " << marker.size() << "-byte marker";
  return at == std::string::npos ? 0 : at;
}

struct Damage {
  const char* what;
  const Raster* picture;  // what the file shows
  std::string file;
  const char* refusal;  // what the refusal says, the keep hint after it
  int kept_rows;        // rows that must read as in the picture when kept
  bool rest_white;      // the rows after them read as paper when kept
};

TEST(DamagedFiles, AreRefusedNamingTheFaultOrKeptWhenAsked) {
  // JPEG keeps smooth bands close; the others keep noise exactly, which
  // also spreads their rows over many chunks and strips.
  const Raster bands = Bands(64, 64);
  const Raster noise = SeededRaster(256, 256, 8, 11);
  const std::string jpeg = EncodeJpeg(bands);
  const std::string png = EncodePng(noise, false);
  const std::string tiff = HandMadeTiff(noise);
  ASSERT_FALSE(jpeg.empty() || png.empty() || tiff.empty());

  // A restart marker where none belongs, in the middle of the JPEG's data.
  std::string jpeg_marker = jpeg;
  const std::size_t data = Find(jpeg, "\xFF\xDA") + 12;
  jpeg_marker[data + (jpeg.size() - data) / 2] = '\xFF';
  jpeg_marker[data + (jpeg.size() - data) / 2 + 1] = '\xD3';
  // The checksum of the PNG's last chunk of rows changed.
  std::string png_flipped = png;
  png_flipped[Find(png, "IEND") - 6] ^= 0x55;

  const Damage cases[] = {
      {"JPEG cut off", &bands, jpeg.substr(0, jpeg.size() * 3 / 5),
       "truncated JPEG file (Premature end of JPEG file)", 8, false},
      {"JPEG with a stray marker", &bands, jpeg_marker,
       "damaged JPEG file (Corrupt JPEG data", 8, false},
      {"PNG cut off", &noise, png.substr(0, png.size() / 2),
       "truncated PNG file (the file ends early in row ", 100, true},
      {"PNG whose rows fail their checksum", &noise, png_flipped,
       "damaged PNG file (IDAT: CRC error in row ", 200, true},
      // Rows 0 to 155 left, the strip of rows 152 to 159 cut off.
      {"TIFF cut off", &noise, tiff.substr(0, tiff.size() - 256 * 100),
       "truncated TIFF file (row 153 of 256: cannot decode it", 152, true},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WorkPath("damaged");
    WriteBytes(path, c.file);
    std::string error;
    auto reader = OpenImage(path, &error);
    ASSERT_TRUE(reader) << error;
    Page page;
    EXPECT_FALSE(reader->Read(0, &page, &error));
    EXPECT_EQ(error.find(c.refusal), 0u) << error;
    EXPECT_NE(error.find(kKeepDamagedHint), std::string::npos) << error;

    ReadSettings keep;
    keep.keep_damaged = true;
    reader = OpenImage(path, keep, &error);
    ASSERT_TRUE(reader) << error;
    ASSERT_TRUE(reader->Read(0, &page, &error)) << error;
    const Raster& picture = *c.picture;
    ASSERT_EQ(page.raster.width, picture.width);
    ASSERT_EQ(page.raster.height, picture.height);
    ASSERT_EQ(page.conversions.size(), 1u);
    EXPECT_EQ(page.conversions[0].find("kept as far as it decodes: " +
                                       std::string(c.refusal)),
              0u)
        << page.conversions[0];
    const int tolerance = &picture == &bands ? 8 : 0;
    for (int y = 0; y < c.kept_rows; ++y)
      for (int x = 0; x < picture.width; ++x)
        ASSERT_NEAR(page.raster.row(y)[x], picture.row(y)[x], tolerance)
            << "at " << x << "," << y;
    if (!c.rest_white) continue;
    // White from the row named, which was being decoded when the data ran
    // out.
    const std::size_t row = error.find("row ");
    ASSERT_NE(row, std::string::npos) << error;
    const int first_white = std::atoi(error.c_str() + row + 4);
    EXPECT_GE(first_white, c.kept_rows + 1) << error;
    for (int y = first_white; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        ASSERT_EQ(page.raster.row(y)[x], 255) << "at " << x << "," << y;
  }

  // Through the tool: the file named, nothing written; kept when asked,
  // with a note, by the commands that write pages and those that look.
  const std::string cut = WorkPath("cut.jpg"), out = WorkPath("cut.png");
  WriteBytes(cut, cases[0].file);
  const ToolRun run = RunTool({"rotate", cut, out, "--angle", "0"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find(cut + ": truncated JPEG file"), std::string::npos)
      << run.err;
  EXPECT_FALSE(Exists(out));
  const ToolRun kept =
      RunTool({"rotate", cut, out, "--angle", "0", "--keep-damaged"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_NE(kept.err.find("converted: kept as far as it decodes: truncated "
                          "JPEG file"),
            std::string::npos)
      << kept.err;
  EXPECT_TRUE(Exists(out));
  EXPECT_EQ(RunTool({"find", cut}).status, 1);
  EXPECT_EQ(RunTool({"find", cut, "--keep-damaged"}).status, 0);
  // --strict refuses what it would need to keep.
  EXPECT_EQ(RunTool({"find", cut, "--keep-damaged", "--strict"}).status, 1);
}

TEST(DamagedFiles, InterlacedPngKeptAsFarAsItsPassesGo) {
  // Cut in its last pass, the rows that pass had not reached show only the
  // earlier passes' pixels (every other row), the rest paper.
  const Raster picture = SeededRaster(256, 256, 8, 12);
  const std::string interlaced = EncodePng(picture, true);
  const std::string path = WorkPath("cut-interlaced.png");
  WriteBytes(path, interlaced.substr(0, interlaced.size() * 7 / 8));
  ReadSettings keep;
  keep.keep_damaged = true;
  std::string error;
  auto reader = OpenImage(path, keep, &error);
  ASSERT_TRUE(reader) << error;
  Page page;
  ASSERT_TRUE(reader->Read(0, &page, &error)) << error;
  ASSERT_EQ(page.conversions.size(), 1u);
  EXPECT_NE(page.conversions[0].find("in pass 7 of 7"), std::string::npos)
      << page.conversions[0];
  // Even rows come from passes 1 to 6, which are whole; the last odd row is
  // where pass 7 never came.
  for (int y = 0; y < 256; y += 2)
    for (int x = 0; x < 256; ++x)
      ASSERT_EQ(page.raster.row(y)[x], picture.row(y)[x])
          << "at " << x << "," << y;
  for (int x = 0; x < 256; ++x) ASSERT_EQ(page.raster.row(255)[x], 255);

  // Refused without being asked to keep it, saying how far it came.
  Raster refused;
  EXPECT_FALSE(ReadImageFile(path, &refused, &error));
  EXPECT_NE(error.find("truncated PNG file (the file ends early in pass 7 of "
                       "7); --keep-damaged"),
            std::string::npos)
      << error;
}

// A progressive script of libjpeg's that codes each coefficient of a grey
// image on its own, one bit at a time: 704 scans, each valid.
std::vector<jpeg_scan_info> EveryBitItsOwnScan() {
  std::vector<jpeg_scan_info> scans;
  auto add = [&scans](int ss, int se, int ah, int al) {
    jpeg_scan_info scan{};
    scan.comps_in_scan = 1;
    scan.component_index[0] = 0;
    scan.Ss = ss;
    scan.Se = se;
    scan.Ah = ah;
    scan.Al = al;
    scans.push_back(scan);
  };
  for (int k = 0; k < 64; ++k) {
    add(k, k, 0, 10);
    for (int al = 9; al >= 0; --al) add(k, k, al + 1, al);
  }
  return scans;
}

TEST(Jpeg, ScansPastTheLimitAreRefusedAndTheUsualProgressionRead) {
  const Raster picture = Bands(32, 16);
  std::vector<jpeg_scan_info> usual(10);
  {
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.input_components = 1;
    info.in_color_space = JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_simple_progression(&info);
    usual.assign(info.scan_info, info.scan_info + info.num_scans);
    jpeg_destroy_compress(&info);
  }
  struct Case {
    const char* what;
    std::vector<jpeg_scan_info> scans;
    bool reads;
  } cases[] = {
      {"libjpeg's usual progression", usual, true},
      {"every bit of every coefficient in its own scan", EveryBitItsOwnScan(),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = WorkPath("scans.jpg");
    WriteBytes(path, EncodeJpeg(picture, c.scans));
    Raster image;
    std::string error;
    EXPECT_EQ(ReadImageFile(path, &image, &error), c.reads) << error;
    if (c.reads) {
      EXPECT_EQ(image.width, 32);
      continue;
    }
    EXPECT_NE(error.find("a JPEG file of more than 500 scans is refused: each "
                         "is decoded over the whole image"),
              std::string::npos)
        << error;
  }
}

TEST(TooLargeImages, EveryFormatSaysTheSizeAndTheLimit) {
  // 100000 pixels across, ten rows, in each format's own header.
  auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  auto le16 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  auto le32 = [&le16](std::uint32_t v) {
    return le16(v & 0xFFFF) + le16(v >> 16);
  };
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + "IHDR" +
                    be32(100000) + be32(10) + std::string("\x08\0\0\0\0", 5) +
                    be32(0);
  std::string bmp = "BM" + le32(0) + le32(0) + le32(54) + le32(40) +
                    le32(100000) + le32(10) + le16(1) + le16(8) +
                    std::string(24, '\0');
  // A TIFF directory of width, height, bits, photometric and one strip.
  std::string tiff = "II" + le16(42) + le32(8) + le16(5);
  const std::uint32_t entries[][3] = {
      {256, 4, 100000}, {257, 4, 10}, {258, 3, 8}, {262, 3, 1}, {273, 4, 0}};
  for (const auto& e : entries)
    tiff += le16(e[0]) + le16(e[1]) + le32(1) + le32(e[2]);
  tiff += le32(0);
  for (const auto& [name, bytes] :
       {std::pair<const char*, std::string>{"wide.png", png},
        {"wide.bmp", bmp},
        {"wide.tif", tiff}}) {
    SCOPED_TRACE(name);
    WriteBytes(WorkPath(name), bytes);
    Raster image;
    std::string error;
    EXPECT_FALSE(ReadImageFile(WorkPath(name), &image, &error));
    EXPECT_NE(error.find(": the image is too large (100000x10 pixels; at most "
                         "65535 pixels a side)"),
              std::string::npos)
        << error;
  }
}

TEST(Writers, SayWhatTheSystemSaidWhenTheDiskIsFull) {
  const int full = open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full on this system";
  Page page;
  page.raster = SeededRaster(300, 200, 24, 4);
  for (FileFormat format : {FileFormat::kBmp, FileFormat::kPng,
                            FileFormat::kTiff, FileFormat::kJpeg}) {
    SCOPED_TRACE(FormatName(format));
    auto writer = MakeImageWriter(format, full, WriteSettings{});
    ASSERT_TRUE(writer);
    std::string error;
    EXPECT_FALSE(writer->Add(page, &error) && writer->Finish(&error));
    EXPECT_NE(error.find("cannot write: No space left on device"),
              std::string::npos)
        << error;
  }
  close(full);
}

}  // namespace
}  // namespace skewmend::tool::test
