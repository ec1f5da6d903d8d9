/*
 * Checks the bitmap files that SaveBitmap writes, byte by byte, together with the pieces below it:
 * the status conversion, the little-endian ByteWriter and the BitmapFile holder. Most tests
 * describe a pixel buffer with a DumpImage, save it through the fixture and compare the bytes read
 * back with expected headers, palettes and rows. Rows are stored last one first, padded with zeros
 * to four bytes, with colour bytes reversed. The remaining tests cover refused images, failing or
 * contested files and, outside Windows, file permissions and links.
 */
#include "diag/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_env.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#endif

namespace skewmend {
namespace {

using Bytes = std::vector<unsigned char>;

// Builds the value from the highest byte down, so it does not depend on the machine's byte order:
// 24 2E 00 00 gives 0x2E24 = 11812. The cast keeps bytes above 0x7F from being sign-extended, and
// at() throws if the file is too short.
std::uint32_t U32At(const std::string& file, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(file.at(offset + i));
  return value;
}

std::uint16_t U16At(const std::string& file, std::size_t offset) {
  return static_cast<std::uint16_t>(
      static_cast<unsigned char>(file.at(offset)) |
      static_cast<unsigned char>(file.at(offset + 1)) << 8);
}

// A range past the end of the file records a failure and yields an empty vector, so nothing is
// read out of bounds and the caller's comparison fails as well.
Bytes BytesAt(const std::string& file, std::size_t offset, std::size_t n) {
  const auto* start =
      reinterpret_cast<const unsigned char*>(file.data()) + offset;
  EXPECT_LE(offset + n, file.size());
  if (offset + n > file.size()) return {};
  return Bytes(start, start + n);
}

// The image only points at the pixels, so the vector must live until the save is done. Tests that
// need a bottom-up buffer pass a negative stride and then move data to the top row.
DumpImage MakeImage(const Bytes& pixels, int width, int height, int stride,
                    int bpp) {
  return DumpImage{width, height, stride, 300, 300, bpp, pixels.data()};
}

class SaveBitmapTest : public testing::Test {
 protected:
  void TearDown() override { test::RemoveFile(path_); }

  // Saves the image and reads back what reached the disk.
  BitmapStatus Save(const DumpImage& image) {
    // Removing the file first means file_ cannot show bytes of an earlier save. The file is read
    // whatever the status, since a refused image still leaves its file header behind.
    test::RemoveFile(path_);
    BitmapStatus status = SaveBitmap(path_.c_str(), &image);
    file_ = test::ReadFileBytes(path_);
    return status;
  }

  std::string path_ = test::TempFolder() + "bitmap_test.bmp";
  std::string file_;
};

// A positive error becomes 0x80070000 with its low 16 bits added, so 0x12345 gives 0x80072345.
// Zero, and values negative as a signed number, pass through unchanged.
TEST(BitmapStatus, SystemErrorsBecomeStatusesOfTheWindowsKind) {
  const struct {
    std::uint32_t error, status;
  } cases[] = {
      {5, 0x80070005u},            // access denied
      {0x12345, 0x80072345u},      // only the low 16 bits kept
      {0, 0},                      // no error: passed through
      {0x80004005u, 0x80004005u},  // already a status
      {0xFFFFFFFFu, 0xFFFFFFFFu},  // negative: passed through
  };
  for (const auto& c : cases)
    EXPECT_EQ(StatusFromSystemError(c.error), c.status) << c.error;
}

TEST(ByteWriter, WritesLittleEndianAndNeverPastItsEnd) {
  unsigned char out[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  // The writer is told of 7 bytes although the array has 8; the last one is a sentinel that must
  // stay 0xEE.
  ByteWriter writer(out, 7);
  writer.U16(0x4D42);
  writer.I32(-2);
  writer.U32(0x01020304);  // does not fit in the one byte left
  // A value that does not fit is dropped whole, without moving the position, so this single byte
  // still fits. The overflow flag stays set after the later success.
  writer.U8(0x7F);
  EXPECT_EQ(writer.length(), 7u);
  EXPECT_TRUE(writer.overflowed());
  const unsigned char expected[8] = {0x42, 0x4D, 0xFE, 0xFF,
                                     0xFF, 0xFF, 0x7F, 0xEE};
  EXPECT_EQ(Bytes(out, out + 8), Bytes(expected, expected + 8));
}

// The pixel offset is 14 + 40 header bytes plus the palette: 8 bytes for 1 bit, 1024 for 8 bits,
// none for 24. A row of 13 pixels takes 2, 13 or 39 bytes, padded to 4, 16 or 40.
TEST_F(SaveBitmapTest, HeadersAndPaletteForEachDepth) {
  const struct {
    int bpp;
    std::uint32_t pixel_offset, file_row;
  } cases[] = {{1, 62, 4}, {8, 1078, 16}, {24, 54, 40}};
  const int width = 13, height = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    Bytes pixels(64 * height, 0x5A);
    DumpImage image = MakeImage(pixels, width, height, 64, c.bpp);
    // Unequal resolutions would reveal the two header fields being swapped.
    image.ydpi = 72;
    ASSERT_EQ(Save(image), kBitmapOk);
    ASSERT_EQ(file_.size(), c.pixel_offset + height * c.file_row);
    EXPECT_EQ(file_.substr(0, 2), "BM");
    EXPECT_EQ(U32At(file_, 2), 0u);  // file size
    EXPECT_EQ(U32At(file_, 6), 0u);
    EXPECT_EQ(U32At(file_, 10), c.pixel_offset);
    EXPECT_EQ(U32At(file_, 14), 40u);
    EXPECT_EQ(U32At(file_, 18), static_cast<std::uint32_t>(width));
    EXPECT_EQ(U32At(file_, 22), static_cast<std::uint32_t>(height));
    EXPECT_EQ(U16At(file_, 26), 1);  // planes
    EXPECT_EQ(U16At(file_, 28), c.bpp);
    EXPECT_EQ(U32At(file_, 30), 0u);  // uncompressed
    EXPECT_EQ(U32At(file_, 34), 0u);
    EXPECT_EQ(U32At(file_, 38), 11812u);  // 300 dpi
    EXPECT_EQ(U32At(file_, 42), 2835u);   // 72 dpi
    EXPECT_EQ(U32At(file_, 46), 0u);
    EXPECT_EQ(U32At(file_, 50), 0u);
    // Entry 0 is white and entry 1 black, so a set bit shows as black. Each entry takes four
    // bytes, the last of them zero.
    if (c.bpp == 1) {
      EXPECT_EQ(BytesAt(file_, 54, 8), (Bytes{255, 255, 255, 0, 0, 0, 0, 0}));
    } else if (c.bpp == 8) {
      for (int i = 0; i < 256; ++i) {
        auto grey = static_cast<unsigned char>(i);
        ASSERT_EQ(BytesAt(file_, 54 + 4 * i, 4), (Bytes{grey, grey, grey, 0}))
            << i;
      }
    }
  }
}

// For positive resolutions a fraction goes up to the next whole number: 300 dpi is 11811.02 pixels
// a metre and is written as 11812, while 254 dpi is exactly 10000. The image has no rows, so it
// needs no pixel data.
TEST_F(SaveBitmapTest, ResolutionRoundsUpFromTheHalfAndTruncatesTowardZero) {
  const struct {
    int dpi;
    std::int32_t pixels_per_metre;
  } cases[] = {{300, 11812}, {72, 2835}, {254, 10000},
               {1, 40},      {0, 0},     {-1, -38}};
  for (const auto& c : cases) {
    DumpImage image{0, 0, 0, c.dpi, c.dpi, 8, nullptr};
    ASSERT_EQ(Save(image), kBitmapOk) << c.dpi;
    EXPECT_EQ(static_cast<std::int32_t>(U32At(file_, 38)), c.pixels_per_metre)
        << c.dpi;
    EXPECT_EQ(static_cast<std::int32_t>(U32At(file_, 42)), c.pixels_per_metre)
        << c.dpi;
  }
}

// Each row has 9 bytes and gets three zeros to reach 12. The first pixel of the last row, 11, 12,
// 13 in memory, opens the pixel data as 13, 12, 11.
TEST_F(SaveBitmapTest, ColourRowsAreStoredBlueFirstBottomUpAndPadded) {
  const Bytes pixels = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                        11, 12, 13, 14, 15, 16, 17, 18, 19};
  ASSERT_EQ(Save(MakeImage(pixels, 3, 2, 9, 24)), kBitmapOk);
  ASSERT_EQ(file_.size(), 54u + 2 * 12);
  EXPECT_EQ(BytesAt(file_, 54, 12),
            (Bytes{13, 12, 11, 16, 15, 14, 19, 18, 17, 0, 0, 0}));
  EXPECT_EQ(BytesAt(file_, 66, 12),
            (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0}));
}

// Twenty pixels fill two and a half bytes. The unused low half of the third byte is copied as it
// is: 0x5C stays 0x5C.
TEST_F(SaveBitmapTest, BilevelRowsKeepTheirBitsAndArePaddedToFourBytes) {
  const Bytes pixels = {0xF0, 0x0F, 0xA5, 0x12, 0x34, 0x5C};
  ASSERT_EQ(Save(MakeImage(pixels, 20, 2, 3, 1)), kBitmapOk);
  ASSERT_EQ(file_.size(), 62u + 2 * 4);
  EXPECT_EQ(U32At(file_, 10), 62u);
  EXPECT_EQ(BytesAt(file_, 62, 4), (Bytes{0x12, 0x34, 0x5C, 0}));
  EXPECT_EQ(BytesAt(file_, 66, 4), (Bytes{0xF0, 0x0F, 0xA5, 0}));
}

TEST_F(SaveBitmapTest, GreyImageStartsWithItsLastRow) {
  const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  ASSERT_EQ(Save(MakeImage(pixels, 5, 2, 5, 8)), kBitmapOk);
  ASSERT_EQ(file_.size(), 1078u + 2 * 8);
  EXPECT_EQ(U32At(file_, 2), 0u);
  EXPECT_EQ(BytesAt(file_, 1078, 8), (Bytes{6, 7, 8, 9, 10, 0, 0, 0}));
  EXPECT_EQ(BytesAt(file_, 1086, 8), (Bytes{1, 2, 3, 4, 5, 0, 0, 0}));
}

// taken is the number of bytes that hold pixels, such as 2 for 9 pixels of 1 bit. The rest of each
// stride is 0xEE, which must not reach the file, where the padding is zero.
TEST_F(SaveBitmapTest, BytesBeyondARowsPixelsAreNotWritten) {
  const struct {
    int bpp, width, stride;
    std::size_t pixel_offset, taken, file_row;
  } cases[] = {
      {24, 3, 16, 54, 9, 12},
      {8, 5, 9, 1078, 5, 8},
      {1, 9, 7, 62, 2, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    const int height = 3;
    Bytes pixels(c.stride * height, 0xEE);  // row padding
    for (int y = 0; y < height; ++y)
      for (std::size_t i = 0; i < c.taken; ++i)
        pixels[y * c.stride + i] = static_cast<unsigned char>(16 * y + i);
    ASSERT_EQ(Save(MakeImage(pixels, c.width, height, c.stride, c.bpp)),
              kBitmapOk);
    ASSERT_EQ(file_.size(), c.pixel_offset + height * c.file_row);
    for (int y = 0; y < height; ++y) {
      Bytes row = BytesAt(file_, c.pixel_offset + y * c.file_row, c.file_row);
      int image_row = height - 1 - y;
      for (std::size_t i = 0; i < c.file_row; ++i) {
        unsigned char expected = 0;
        if (i < c.taken) {
          std::size_t source = i;
          // Mirrors the index within its pixel: bytes 3, 4 and 5 of a file row come from bytes 5,
          // 4 and 3 in memory.
          if (c.bpp == 24) source = i - i % 3 + (2 - i % 3);
          expected = pixels[image_row * c.stride + source];
        }
        EXPECT_EQ(row[i], expected) << "file row " << y << " byte " << i;
      }
    }
  }
}

TEST_F(SaveBitmapTest, BottomUpBufferSavesLikeTheSameImageTopDown) {
  const Bytes top_down = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(Save(MakeImage(top_down, 2, 2, 6, 24)), kBitmapOk);
  // Copied because the next Save overwrites file_.
  const std::string expected = file_;
  const Bytes bottom_up = {7, 8, 9, 10, 11, 12, 1, 2, 3, 4, 5, 6};
  DumpImage image = MakeImage(bottom_up, 2, 2, -6, 24);
  image.data = bottom_up.data() + 6;  // the top row
  ASSERT_EQ(Save(image), kBitmapOk);
  EXPECT_EQ(file_, expected);
}

// Rows that cannot be read safely are refused after the file header.
TEST_F(SaveBitmapTest, RefusesRowsItCannotReadSafely) {
  // The stride is measured by its size, whatever its sign: 5 grey pixels need 5 bytes, 3 colour
  // pixels 9 and 20 bilevel pixels 3, each one more than given.
  const Bytes pixels(64, 0x11);
  const struct {
    const char* what;
    DumpImage image;
  } cases[] = {
      {"negative width", {-1, 2, 8, 300, 300, 8, pixels.data()}},
      {"no data", {4, 2, 8, 300, 300, 8, nullptr}},
      {"short stride", {5, 2, 4, 300, 300, 8, pixels.data()}},
      {"short bottom-up stride", {5, 2, -4, 300, 300, 8, pixels.data() + 4}},
      {"short colour stride", {3, 2, 8, 300, 300, 24, pixels.data()}},
      {"short bilevel stride", {20, 2, 2, 300, 300, 1, pixels.data()}},
      {"depth 16", {4, 2, 8, 300, 300, 16, pixels.data()}},
      {"depth 0", {4, 2, 8, 300, 300, 0, pixels.data()}},
      {"depth 32", {2, 2, 8, 300, 300, 32, pixels.data()}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Save(c.image), kBitmapInvalidArg) << c.what;
    // Only the 14-byte file header has been written by then, and the refused save leaves it on
    // disk.
    EXPECT_EQ(file_.size(), 14u) << c.what;
    EXPECT_EQ(file_.substr(0, 2), "BM") << c.what;
  }
}

// A stride equal to the row's bytes is the smallest accepted. Here 20 pixels need 3 bytes, and the
// first row in memory is the bottom one, so it also comes first in the file.
TEST_F(SaveBitmapTest, StrideOfExactlyTheRowAndEmptyImagesAreAccepted) {
  const Bytes pixels = {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45};
  DumpImage bottom_up = MakeImage(pixels, 20, 2, -3, 1);
  bottom_up.data = pixels.data() + 3;
  EXPECT_EQ(Save(bottom_up), kBitmapOk);
  EXPECT_EQ(BytesAt(file_, 62, 8),
            (Bytes{0xAB, 0xCD, 0xEF, 0, 0x01, 0x23, 0x45, 0}));

  // Without rows there is nothing to read, so a null pointer and a zero stride are accepted. A
  // negative height counts as no rows but is stored in the header as given.
  for (int height : {0, -3}) {
    DumpImage empty{7, height, 0, 300, 300, 8, nullptr};
    EXPECT_EQ(Save(empty), kBitmapOk) << height;
    EXPECT_EQ(file_.size(), 1078u) << height;
    EXPECT_EQ(static_cast<std::int32_t>(U32At(file_, 22)), height);
  }
  // Rows of no pixels, as many as an int holds: the headers alone, at once
  // (a row at a time this would be two billion writes).
  const unsigned char any = 0;
  for (int bpp : {1, 8, 24}) {
    DumpImage no_columns{0, 0x7FFFFFFF, 0, 300, 300, bpp, &any};
    EXPECT_EQ(Save(no_columns), kBitmapOk) << bpp;
    EXPECT_EQ(file_.size(), bpp == 1 ? 62u : bpp == 8 ? 1078u : 54u) << bpp;
  }
}

TEST_F(SaveBitmapTest, MissingImageOrPathCreatesNoFile) {
  const Bytes pixels(8, 0);
  DumpImage image = MakeImage(pixels, 2, 2, 4, 8);
  // Any earlier file must be gone for the next check to mean something. A null image is refused
  // before the file is created, unlike rows that cannot be read.
  test::RemoveFile(path_);
  EXPECT_EQ(SaveBitmap(path_.c_str(), nullptr), kBitmapInvalidArg);
  EXPECT_FALSE(test::FileExists(path_));
  EXPECT_EQ(SaveBitmap(nullptr, &image), kBitmapInvalidArg);
}

TEST_F(SaveBitmapTest, ReplacesALongerFileWhole) {
  const Bytes big(64 * 64, 0x33);
  ASSERT_EQ(Save(MakeImage(big, 64, 64, 64, 8)), kBitmapOk);
  const Bytes small = {1, 2, 3, 4};
  const DumpImage image = MakeImage(small, 4, 1, 4, 8);
  // Calls SaveBitmap directly because Save would remove the longer file first. The 5174 bytes of
  // the first save must shrink to 1082.
  ASSERT_EQ(SaveBitmap(path_.c_str(), &image), kBitmapOk);
  EXPECT_EQ(test::ReadFileBytes(path_).size(), 1078u + 4);
}

TEST_F(SaveBitmapTest, FailedCreationGivesTheSystemsStatus) {
  const Bytes pixels(8, 0);
  DumpImage image = MakeImage(pixels, 2, 2, 4, 8);
  const std::string path = test::TempFolder() + "no-such-folder/x.bmp";
  BitmapStatus status = SaveBitmap(path.c_str(), &image);
  // The upper half marks a system error and the lower half holds its code. The code depends on the
  // system, so it is only required not to be zero.
  EXPECT_EQ(status & 0xFFFF0000u, 0x80070000u) << std::hex << status;
  EXPECT_NE(status & 0xFFFFu, 0u) << std::hex << status;
}

TEST_F(SaveBitmapTest, FileHeldByAnotherWriterIsLeftAlone) {
  test::RemoveFile(path_);
  test::ForeignWriter other(path_);
  // Without a real hold on the file the save would succeed and the checks below would mean
  // nothing.
  ASSERT_TRUE(other.holding());
  const Bytes pixels(8, 0);
  const DumpImage image = MakeImage(pixels, 2, 2, 4, 8);
  BitmapStatus status = SaveBitmap(path_.c_str(), &image);
  EXPECT_EQ(status & 0xFFFF0000u, 0x80070000u) << std::hex << status;
  EXPECT_NE(status & 0xFFFFu, 0u) << std::hex << status;
  // The other writer's file is still empty, so not even a file header was written into it.
  EXPECT_EQ(test::ReadFileBytes(path_).size(), 0u);
}

TEST_F(SaveBitmapTest, HolderWritesOnlyWhileItHoldsAFile) {
  BitmapFile file;
  EXPECT_EQ(file.Write("BM", 2), kBitmapFail);
  file.Close();  // holding nothing: nothing happens
  ASSERT_EQ(file.Create(path_.c_str()), kBitmapOk);
  ASSERT_EQ(file.Write("first", 5), kBitmapOk);
  // Creating again closes the first file, which would otherwise keep the
  // second open from succeeding.
  ASSERT_EQ(file.Create(path_.c_str()), kBitmapOk);
  ASSERT_EQ(file.Write("2nd", 3), kBitmapOk);
  file.Close();
  EXPECT_EQ(file.Write("late", 4), kBitmapFail);
  // The second text is shorter than the first, so a file that was not emptied on creation would
  // read "2ndst".
  EXPECT_EQ(test::ReadFileBytes(path_), "2nd");
}

#ifndef _WIN32
// The temporary folder may be shared and a dump shows a scanned document:
// it is written only as a private file of ours.
TEST_F(SaveBitmapTest, WritesOnlyAPrivateFileOfOurs) {
  const Bytes pixels(8, 0);
  const DumpImage image = MakeImage(pixels, 2, 2, 4, 8);
  ASSERT_EQ(SaveBitmap(path_.c_str(), &image), kBitmapOk);
  struct stat st;
  ASSERT_EQ(stat(path_.c_str(), &st), 0);
  // Only the owner may read and write; group and others get no access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  test::RemoveFile(path_);

  const std::string target = test::TempFolder() + "bitmap_test_target";
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "second name");
    // The stream is a temporary that closes at the end of the statement, so the text is in the
    // file before the link is made.
    std::ofstream(target, std::ios::binary) << "keep";
    ASSERT_EQ(symbolic ? symlink(target.c_str(), path_.c_str())
                       : link(target.c_str(), path_.c_str()),
              0);
    BitmapStatus status = SaveBitmap(path_.c_str(), &image);
    EXPECT_EQ(status & 0xFFFF0000u, 0x80070000u) << std::hex << status;
    // The target must be neither emptied nor written through the link, whichever kind it is.
    EXPECT_EQ(test::ReadFileBytes(target), "keep");
    // This removes the link and not its target. Both names must be free again, or creating the
    // second link would fail.
    unlink(path_.c_str());
    unlink(target.c_str());
  }
}
#endif

}  // namespace
}  // namespace skewmend
