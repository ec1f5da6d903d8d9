#include "diag/dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace skewmend {
namespace {

namespace fs = std::filesystem;

std::uint32_t U32At(const std::string& file, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i)
    value = value << 8 | static_cast<unsigned char>(file.at(offset + i));
  return value;
}

// The dump files in the temporary folder, by name.
std::vector<std::string> DumpFiles() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(test::TempFolder())) {
    std::string name = entry.path().filename().string();
    if (name.rfind("skewmend", 0) == 0 && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".bmp") == 0)
      names.push_back(name);
  }
  return names;
}

void RemoveDumpFiles() {
  for (const std::string& name : DumpFiles())
    test::RemoveFile(test::TempFolder() + name);
}

// Points the temporary folder the library sees elsewhere for one test.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder) {
    saved_ = test::TempFolder();
    Set(folder);
  }
  ~ScopedTempFolder() { Set(saved_); }

 private:
  static void Set(const std::string& folder) {
#ifdef _WIN32
    SetEnvironmentVariableA("TMP", folder.c_str());
    SetEnvironmentVariableA("TEMP", folder.c_str());
#else
    setenv("TMPDIR", folder.c_str(), 1);
#endif
  }
  std::string saved_;
};

// A caller's record over a 24-bit source of 4 x 3 pixels whose rows are 16
// bytes apart, declaring `size` bytes and held in a block of exactly that
// size, so that a read beyond it is caught.
class SourceRecord {
 public:
  explicit SourceRecord(std::size_t size = SKEWMEND2_V136_SIZE)
      : block_(new unsigned char[size < sizeof full_ ? size : sizeof full_]),
        size_(size < sizeof full_ ? size : sizeof full_) {
    for (std::size_t i = 0; i < pixels_.size(); ++i)
      pixels_[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memset(&full_, 0, sizeof full_);
    full_.cbSize = static_cast<int>(size);
    full_.srcimg.addr = pixels_.data();
    full_.srcimg.rowbytes = 16;
    full_.srcimg.im_h = 3;
    full_.srcimg.srect = IMAGERECT{1, 1, 2, 1};
    full_.bpp = 24;
    full_.srcWidth = 4;
    full_.dstWidth = 4;
    Store();
  }
  SKEWMEND2& fields() { return full_; }
  // Copies the fields into the caller's block after a change.
  void Store() { std::memcpy(block_.get(), &full_, size_); }
  const SKEWMEND2* get() const {
    return reinterpret_cast<const SKEWMEND2*>(block_.get());
  }
  std::string block() const {
    return std::string(reinterpret_cast<const char*>(block_.get()), size_);
  }
  std::vector<unsigned char>& pixels() { return pixels_; }

 private:
  SKEWMEND2 full_;
  std::unique_ptr<unsigned char[]> block_;
  std::size_t size_;
  std::vector<unsigned char> pixels_ = std::vector<unsigned char>(16 * 3);
};

class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    test::RemoveSettingsKey();
    RemoveDumpFiles();
  }
  void TearDown() override {
    RemoveDumpFiles();
    test::RemoveSettingsKey();
  }

  static std::uint32_t Counter() {
    std::uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(test::GetSettingDword("image", &value));
    return value;
  }
};

TEST_F(DumpTest, CounterNamesTheFileAndAdvances) {
  const struct {
    std::uint32_t counter;
    const char* file;
    std::uint32_t next;
  } cases[] = {
      {7, "skewmend007.bmp", 8},
      {1234, "skewmend1234.bmp", 1235},
      {0x7FFFFFFF, "skewmend2147483647.bmp", 0x80000000},
      {0x80000000, "skewmend-2147483648.bmp", 0x80000001},
      {0xFFFFFFFF, "skewmend-01.bmp", 0},  // and the dumps end
  };
  SourceRecord rec;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    test::SetSettingDword("image", c.counter);
    DumpSourceImage(rec.get());
    EXPECT_EQ(DumpFiles(), std::vector<std::string>{c.file});
    EXPECT_EQ(Counter(), c.next);
    RemoveDumpFiles();
  }
  DumpSourceImage(rec.get());  // counter 0 now
  EXPECT_TRUE(DumpFiles().empty());
  EXPECT_EQ(Counter(), 0u);
}

TEST_F(DumpTest, NoCounterMeansNoFileAndNoWrite) {
  SourceRecord rec;
  // No settings key at all: it is not created.
  DumpSourceImage(rec.get());
  std::uint32_t value;
  EXPECT_FALSE(test::GetSettingDword("image", &value));

  test::CreateSettingsKey();  // key without the value
  DumpSourceImage(rec.get());
  EXPECT_FALSE(test::GetSettingDword("image", &value));

  test::SetSettingDword("image", 0);
  DumpSourceImage(rec.get());
  EXPECT_EQ(Counter(), 0u);

  test::SetSettingString("image", "7");  // not a DWORD
  DumpSourceImage(rec.get());
  EXPECT_FALSE(test::GetSettingDword("image", &value));

  EXPECT_TRUE(DumpFiles().empty());
}

TEST_F(DumpTest, SavesTheWholeSourceBufferAt300Dpi) {
  SourceRecord rec;
  rec.fields().srcWidth = 3;  // the record's width, not the pitch's 5
  rec.Store();
  const std::string record_before = rec.block();
  const std::vector<unsigned char> pixels_before = rec.pixels();
  test::SetSettingDword("image", 7);
  DumpSourceImage(rec.get());

  std::string file =
      test::ReadFileBytes(test::TempFolder() + "skewmend007.bmp");
  ASSERT_EQ(file.size(), 54u + 3 * 12);
  EXPECT_EQ(U32At(file, 18), 3u);
  EXPECT_EQ(U32At(file, 22), 3u);  // every row, not only the page's
  EXPECT_EQ(U32At(file, 38), 11812u);
  EXPECT_EQ(U32At(file, 42), 11812u);
  const auto& px = rec.pixels();
  for (int file_row = 0; file_row < 3; ++file_row) {
    const unsigned char* src = px.data() + (2 - file_row) * 16;
    const char* out = file.data() + 54 + 12 * file_row;
    for (int x = 0; x < 3; ++x)
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<unsigned char>(out[3 * x + i]),
                  src[3 * x + 2 - i])
            << "file row " << file_row << " pixel " << x;
  }
  // A diagnostic: neither the record nor the image changes.
  EXPECT_EQ(rec.block(), record_before);
  EXPECT_EQ(rec.pixels(), pixels_before);
}

TEST_F(DumpTest, RecordWithoutWidthsIsDumpedAsWideAsItsPitch) {
  const struct {
    std::size_t size;
    int bpp, rowbytes;
    std::uint32_t width;
  } cases[] = {
      {0, 24, 15, 5},  // 0 declares the oldest version
      {SKEWMEND2_V105_SIZE, 24, 16, 5},
      {SKEWMEND2_V105_SIZE, 8, 16, 16},
      {SKEWMEND2_V105_SIZE, 1, 2, 2},  // a count of bytes, as the driver has it
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bpp);
    SourceRecord rec(c.size == 0 ? SKEWMEND2_V105_SIZE : c.size);
    rec.fields().cbSize = static_cast<int>(c.size);
    rec.fields().bpp = c.bpp;
    rec.fields().srcimg.rowbytes = c.rowbytes;
    rec.Store();
    test::SetSettingDword("image", 7);
    DumpSourceImage(rec.get());
    std::string file =
        test::ReadFileBytes(test::TempFolder() + "skewmend007.bmp");
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(U32At(file, 18), c.width);
    EXPECT_EQ(Counter(), 8u);
    RemoveDumpFiles();
  }
}

// Nothing but the dump of the counter's number, complete, may be left, and
// the counter advances exactly when it is there.
TEST_F(DumpTest, FailedSaveLeavesNoFileAndKeepsItsNumber) {
  SourceRecord rec;
  rec.fields().bpp = 16;
  rec.Store();
  test::SetSettingDword("image", 7);
  test::SetLastError(1234);
  DumpSourceImage(rec.get());
  EXPECT_EQ(test::LastError(), 1234u);
  EXPECT_TRUE(DumpFiles().empty());
  EXPECT_EQ(Counter(), 7u);
  EXPECT_EQ(std::distance(fs::directory_iterator(test::TempFolder()),
                          fs::directory_iterator()),
            0);

  // A file of that name held by another writer: the dump either replaces it
  // whole and counts, or leaves it and does not.
  rec.fields().bpp = 24;
  rec.Store();
  const std::string path = test::TempFolder() + "skewmend007.bmp";
  {
    test::ForeignWriter other(path);
    ASSERT_TRUE(other.holding());
    test::SetLastError(1234);
    DumpSourceImage(rec.get());
    EXPECT_EQ(test::LastError(), 1234u);
  }
  const std::size_t whole = 54 + 3 * 12;
  const std::size_t size = test::ReadFileBytes(path).size();
  EXPECT_TRUE((size == whole && Counter() == 8u) ||
              (size == 0 && Counter() == 7u))
      << size << " bytes, counter " << Counter();
}

#ifndef _WIN32
// A disk that fills up part-way through the rows.
TEST_F(DumpTest, DiskFullLeavesNoFileAndKeepsItsNumber) {
  SourceRecord rec;
  test::SetSettingDword("image", 7);
  {
    test::ScopedFileSizeLimit full(60);  // the headers fit, the rows do not
    DumpSourceImage(rec.get());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(test::TempFolder()),
                          fs::directory_iterator()),
            0);
  EXPECT_EQ(Counter(), 7u);
  DumpSourceImage(rec.get());  // room again: the same number is used
  EXPECT_EQ(test::ReadFileBytes(test::TempFolder() + "skewmend007.bmp").size(),
            54u + 3 * 12);
  EXPECT_EQ(Counter(), 8u);
}
#endif

// The name must fit in a 260-byte path with the folder before it.
TEST_F(DumpTest, TemporaryFolderTooLongForThePathSkipsTheDump) {
  SourceRecord rec;
  std::string base = test::TempFolder();
  const char separator = base.back();
  const std::size_t fits = 260 - sizeof "skewmend007.bmp";  // folder length
  // Nested folders of at most 60 letters each, up to exactly that length.
  const std::size_t remaining = fits - base.size();
  const std::size_t parts = (remaining + 60) / 61;
  const std::size_t letters = remaining - parts;
  std::string folder = base;
  for (std::size_t i = 0; i < parts; ++i)
    folder +=
        std::string(letters / parts + (i < letters % parts), 'd') + separator;
  ASSERT_EQ(folder.size(), fits);
  fs::create_directories(folder);

  test::SetSettingDword("image", 7);
  {
    ScopedTempFolder longest(folder);
    DumpSourceImage(rec.get());
  }
  EXPECT_TRUE(test::FileExists(folder + "skewmend007.bmp"));
  EXPECT_EQ(Counter(), 8u);

  // One character more: no dump, and its number stays for the next one.
  std::string too_long = folder.substr(0, folder.size() - 1) + "x" + separator;
  {
    ScopedTempFolder longer(too_long);
    DumpSourceImage(rec.get());
  }
  EXPECT_EQ(Counter(), 8u);
  EXPECT_TRUE(DumpFiles().empty());
  fs::remove_all(folder.substr(0, folder.find(separator, base.size())));
}

}  // namespace
}  // namespace skewmend
