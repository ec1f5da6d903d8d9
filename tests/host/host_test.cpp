// Drives the library the way a host does: loads the shared library at run
// time, finds the exports by their plain names and calls them through
// pointers of the exported calling convention, with records laid out by
// byte offset as a host written in another language would build them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "skewmend.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

extern "C" int skewmend_header_c_version_sizes(void);

namespace {

TEST(Host, TheHeaderServesCHosts) {
  EXPECT_EQ(skewmend_header_c_version_sizes(), 1);
}

class Library {
 public:
  Library() {
#ifdef _WIN32
    handle_ = LoadLibraryA(SKEWMEND_LIBRARY_FILE);
#else
    handle_ = dlopen("./" SKEWMEND_LIBRARY_FILE, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~Library() {
#ifdef _WIN32
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
  }
  bool loaded() const { return handle_ != nullptr; }
  void* Find(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<void*>(
        GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
    return dlsym(handle_, name);
#endif
  }

 private:
  void* handle_ = nullptr;
};

using RotateFn = int(SKEWMEND_CALL*)(SKEWMEND* record);
using DeskewFn = int(SKEWMEND_CALL*)(SKEWMEND2* record);

// A record buffer written field by field at the offsets of the binary
// interface (pointers take their natural size and alignment).
class RecordBytes {
 public:
  explicit RecordBytes(std::size_t size) : bytes_(size, 0xCD) {}
  void Int(std::size_t offset, std::int32_t v) {
    std::memcpy(&bytes_[offset], &v, 4);
  }
  void Pointer(std::size_t offset, const void* p) {
    std::memcpy(&bytes_[offset], &p, sizeof p);
  }
  void Double(std::size_t offset, double v) {
    std::memcpy(&bytes_[offset], &v, 8);
  }
  void Byte(std::size_t offset, unsigned char v) { bytes_[offset] = v; }
  // The bytes as the record type the export is declared with.
  template <class Record>
  Record* as() {
    return reinterpret_cast<Record*>(bytes_.data());
  }

 private:
  std::vector<unsigned char> bytes_;
};

// Offsets of an IMAGEDESC and the SKEWMEND fields after it: those of the
// 32-bit layout, shifted by the pointer's larger size where there is one.
constexpr std::size_t kPointerExtra = sizeof(void*) == 8 ? 4 : 0;
constexpr std::size_t kDescSize = 28 + kPointerExtra;

void PutDesc(RecordBytes& r, std::size_t at, const void* addr, int rowbytes,
             int im_h, int x, int y, int w, int h) {
  r.Pointer(at, addr);
  r.Int(at + 4 + kPointerExtra, rowbytes);
  r.Int(at + 8 + kPointerExtra, im_h);
  r.Int(at + 12 + kPointerExtra, x);
  r.Int(at + 16 + kPointerExtra, y);
  r.Int(at + 20 + kPointerExtra, w);
  r.Int(at + 24 + kPointerExtra, h);
}

TEST(Host, LoadsTheLibraryAndFindsTheExportsByPlainName) {
  Library lib;
  ASSERT_TRUE(lib.loaded());
  for (const char* name :
       {"fnSkewmend", "fnSkewmend2", "fnSkewmend3", "fnGetPaperSize"})
    EXPECT_NE(lib.Find(name), nullptr) << name;
  EXPECT_EQ(lib.Find("fnSkewmend@4"), nullptr);
  EXPECT_EQ(lib.Find("_fnSkewmend@4"), nullptr);
  EXPECT_EQ(lib.Find("fnGetPaperSize@8"), nullptr);
}

#ifdef _WIN32
TEST(Host, TheDllLeavesTheVersionQueryToItsVersionResource) {
  Library lib;
  ASSERT_TRUE(lib.loaded());
  EXPECT_EQ(lib.Find("skewmend_version"), nullptr);
  EXPECT_EQ(lib.Find("skewmend_version_string"), nullptr);
}
#else
// The version the loaded library reports is the one its headers say.
TEST(Host, TheLoadedLibraryTellsItsVersion) {
  Library lib;
  ASSERT_TRUE(lib.loaded());
  auto version = reinterpret_cast<int (*)()>(lib.Find("skewmend_version"));
  auto version_string =
      reinterpret_cast<const char* (*)()>(lib.Find("skewmend_version_string"));
  ASSERT_NE(version, nullptr);
  ASSERT_NE(version_string, nullptr);
  EXPECT_EQ(version(), SKEWMEND_VERSION_NUMBER);
  EXPECT_STREQ(version_string(), SKEWMEND_VERSION_STRING);
}
#endif

TEST(Host, RotatesThroughTheExportWithARecordBuiltByOffset) {
  Library lib;
  ASSERT_TRUE(lib.loaded());
  auto rotate = reinterpret_cast<RotateFn>(lib.Find("fnSkewmend"));
  ASSERT_NE(rotate, nullptr);

  // A quarter turn of a 4 x 3 image about (1, 1) onto (5, 5) of a 10 x 10
  // destination: destination (x, y) takes source (1 - (y - 5), 1 + (x - 5)).
  const int kSrcW = 4, kSrcH = 3, kDst = 10;
  std::vector<unsigned char> src(kSrcW * 3 * kSrcH), dst(kDst * 3 * kDst, 0);
  for (std::size_t i = 0; i < src.size(); ++i)
    src[i] = static_cast<unsigned char>(i + 1);

  // Offsets are given for the 32-bit layout; on 64-bit targets they are
  // shifted to the natural alignment of the same fields.
  const bool wide = sizeof(void*) == 8;
  const std::size_t src_at = wide ? 8 : 4;
  const std::size_t dst_at = src_at + kDescSize;
  const std::size_t pos1_at = dst_at + kDescSize;
  const std::size_t bpp_at = pos1_at + 8 + 8 + 4;
  const std::size_t radian_at = wide ? 104 : 88;
  const std::size_t correct_at = radian_at + 8;
  ASSERT_EQ(radian_at, offsetof(SKEWMEND, radian));
  ASSERT_EQ(correct_at, offsetof(SKEWMEND, correct));

  RecordBytes rec(sizeof(SKEWMEND));
  rec.Int(0, 104);
  PutDesc(rec, src_at, src.data(), kSrcW * 3, kSrcH, 0, 0, kSrcW, kSrcH);
  PutDesc(rec, dst_at, dst.data(), kDst * 3, kDst, 0, 0, kDst, kDst);
  rec.Int(pos1_at, 1);
  rec.Int(pos1_at + 4, 1);
  rec.Int(pos1_at + 8, 5);
  rec.Int(pos1_at + 12, 5);
  rec.Int(bpp_at, 24);
  rec.Double(radian_at, std::acos(-1.0) / 2);
  rec.Byte(correct_at, 0);

  ASSERT_EQ(rotate(rec.as<SKEWMEND>()), 0);
  int written = 0;
  for (int y = 0; y < kDst; ++y)
    for (int x = 0; x < kDst; ++x) {
      int sx = 1 - (y - 5), sy = 1 + (x - 5);
      const unsigned char* d = &dst[(y * kDst + x) * 3];
      if (sx >= 0 && sx < kSrcW && sy >= 0 && sy < kSrcH) {
        const unsigned char* s = &src[(sy * kSrcW + sx) * 3];
        EXPECT_EQ(std::memcmp(d, s, 3), 0) << x << "," << y;
        ++written;
      } else {
        EXPECT_EQ(d[0] | d[1] | d[2], 0) << x << "," << y;
      }
    }
  EXPECT_EQ(written, kSrcW * kSrcH);

  rec.Int(bpp_at, 16);
  EXPECT_EQ(rotate(rec.as<SKEWMEND>()), -1);
}

TEST(Host, LinksTheExportsThroughTheImportLibrary) {
  // A host compiled against the header and linked with the library's import
  // library (on Windows the stdcall one) reaches the undecorated exports.
  EXPECT_EQ(fnSkewmend(nullptr), -1);
  SKEWMEND2 rec{};
  rec.leftTop = IMAGEPOINT{10, 20};
  rec.rightTop = IMAGEPOINT{110, 25};
  rec.leftBottom = IMAGEPOINT{12, 220};
  rec.slant = IMAGEPOINT{0, 5};
  int size[2] = {0, 0};
  fnGetPaperSize(&rec, size);
  EXPECT_EQ(size[0], 100);
  EXPECT_EQ(size[1], 200);
}

using PaperSizeFn = void(SKEWMEND_CALL*)(SKEWMEND2* record, int* size);

// SKEWMEND2 fields from the slant on: the 32-bit offsets, shifted on 64-bit
// targets by the wider pointers and the alignment of the first descriptor.
constexpr std::size_t kPage = sizeof(void*) == 8 ? 12 : 0;

TEST(Host, DeskewsAnUprightPageThroughTheExportsWithARecordBuiltByOffset) {
  Library lib;
  ASSERT_TRUE(lib.loaded());
  auto paper_size = reinterpret_cast<PaperSizeFn>(lib.Find("fnGetPaperSize"));
  auto deskew_left = reinterpret_cast<DeskewFn>(lib.Find("fnSkewmend3"));
  ASSERT_NE(paper_size, nullptr);
  ASSERT_NE(deskew_left, nullptr);
  ASSERT_EQ(60 + kPage, offsetof(SKEWMEND2, slant));
  ASSERT_EQ(132 + kPage, offsetof(SKEWMEND2, fillColor));

  // An 8-bit scan whose page spans columns 2..5 and rows 1..3, deskewed to
  // the left of a 6 x 5 destination filled with 0x11 whose rectangle is the
  // page's size: the page is copied one to one to its top-left corner.
  const int kScanW = 8, kScanH = 6, kDstW = 6, kDstH = 5;
  std::vector<unsigned char> scan(kScanW * kScanH), dst(kDstW * kDstH, 0xEE);
  for (std::size_t i = 0; i < scan.size(); ++i)
    scan[i] = static_cast<unsigned char>(i);
  RecordBytes rec(sizeof(SKEWMEND2));
  const std::size_t src_at = sizeof(void*) == 8 ? 8 : 4;
  rec.Int(0, static_cast<int>(SKEWMEND2_V136_SIZE));
  PutDesc(rec, src_at, scan.data(), kScanW, kScanH, 0, 0, 0, 0);
  PutDesc(rec, src_at + kDescSize, dst.data(), kDstW, kDstH, 0, 0, 4, 3);
  const int corners[8] = {2, 1, 2, 4, 6, 1, 6, 4};  // lt, lb, rt, rb
  rec.Int(60 + kPage, 0);                           // slant: upright
  rec.Int(64 + kPage, 0);
  for (int i = 0; i < 8; ++i) rec.Int(68 + kPage + 4 * i, corners[i]);
  rec.Int(100 + kPage, 8);   // bpp
  rec.Byte(104 + kPage, 0);  // correct
  rec.Int(108 + kPage, kScanW);
  rec.Int(112 + kPage, kDstW);
  rec.Int(116 + kPage, 2);  // fill with fillColor
  rec.Int(120 + kPage, 0);
  rec.Int(124 + kPage, 300);
  rec.Int(128 + kPage, 300);
  rec.Int(132 + kPage, 0x11);

  int size[2] = {-1, -1};
  paper_size(rec.as<SKEWMEND2>(), size);
  EXPECT_EQ(size[0], 4);
  EXPECT_EQ(size[1], 3);

  ASSERT_EQ(deskew_left(rec.as<SKEWMEND2>()), 0);
  for (int y = 0; y < kDstH; ++y)
    for (int x = 0; x < kDstW; ++x) {
      const bool page = x < 4 && y < 3;
      EXPECT_EQ(dst[y * kDstW + x],
                page ? scan[(y + 1) * kScanW + x + 2] : 0x11)
          << x << "," << y;
    }
}

}  // namespace
