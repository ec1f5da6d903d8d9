// Whole deskew requests through the exports: fill, fit and rotate.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rotate/dispatch.h"
#include "skewmend.h"
#include "support/image.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using test::Image;

constexpr std::uint32_t kScanBackground = 0xF5F0EB;  // bytes EB, F0, F5
constexpr std::uint32_t kFillColor = 0x332211;

// --- An upright page, copied one to one --------------------------------------

// A 24-bit scan with an upright page at columns 10..89, rows 5..104, and a
// destination wider and taller than the caller's rectangle for the page.
struct UprightRequest {
  Image scan{100, 110, 24}, dst{120, 130, 24};
  SKEWMEND2 rec{};
  UprightRequest() {
    scan.FillSeeded(11);
    rec.cbSize = sizeof rec;
    rec.srcimg = scan.desc;
    rec.dstimg = dst.desc;
    rec.dstimg.srect = IMAGERECT{0, 0, 80, 100};
    rec.leftTop = {10, 5};
    rec.rightTop = {90, 5};
    rec.leftBottom = {10, 105};
    rec.rightBottom = {90, 105};
    rec.bpp = 24;
    rec.srcWidth = 100;
    rec.dstWidth = 120;
    rec.fillMode = 2;
    rec.fillColor = static_cast<int>(kFillColor);
  }
};

TEST(Deskew, UprightPageAtTheLeftIsCopiedOneToOne) {
  UprightRequest req;
  EXPECT_EQ(fnSkewmend3(&req.rec), 0);
  for (int r = 0; r < 130; ++r)
    for (int c = 0; c < 120; ++c) {
      const bool page = c < 80 && r < 100;
      ASSERT_EQ(req.dst.Get(c, r),
                page ? req.scan.Get(10 + c, 5 + r) : kFillColor)
          << c << "," << r;
    }
  EXPECT_TRUE(req.dst.GuardsIntact());
}

TEST(Deskew, AtTheRightThePagePlacementIsMirroredAndTheFillIsTheSame) {
  UprightRequest req;
  EXPECT_EQ(fnSkewmend2(&req.rec), 0);
  // The page's centre column 40 lands on column 120 - 1 - 40 = 79 and the
  // rectangle written is columns 40..119: the page's first column falls
  // outside it, and the last column of the row finds no page column.
  for (int r = 0; r < 130; ++r)
    for (int c = 0; c < 120; ++c) {
      const bool page = c >= 40 && c < 119 && r < 100;
      ASSERT_EQ(req.dst.Get(c, r),
                page ? req.scan.Get(c - 29, 5 + r) : kFillColor)
          << c << "," << r;
    }
  EXPECT_TRUE(req.dst.GuardsIntact());
}

// --- A tilted page on the scanner's background -------------------------------

// A page of 8 x 10 blocks of 20 pixels, each block its own colour, none of
// them bright in all three bytes.
constexpr int kPageW = 160, kPageH = 200, kBlock = 20;

std::uint32_t BlockColor(int bx, int by) {
  return static_cast<std::uint32_t>(20 + 20 * bx) |
         static_cast<std::uint32_t>(30 + 15 * by) << 8 | 0x60u << 16;
}

Image MakePage() {
  Image page(kPageW, kPageH, 24);
  for (int y = 0; y < kPageH; ++y)
    for (int x = 0; x < kPageW; ++x)
      page.Set(x, y, BlockColor(x / kBlock, y / kBlock));
  return page;
}

IMAGEPOINT Round(double x, double y) {
  return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y))};
}

// The page turned clockwise by atan(0.1) about its centre, laid on a scan of
// the scanner's background with its centre at (200, 220); the record
// describes it as the scanner would, at 300 dots per inch.
struct TiltedRequest {
  Image page = MakePage();
  Image scan{400, 440, 24}, dst{220, 230, 24};
  SKEWMEND2 rec{};
  double tilt = std::atan(0.1);

  TiltedRequest() {
    for (int y = 0; y < scan.height; ++y)
      for (int x = 0; x < scan.width; ++x) scan.Set(x, y, kScanBackground);
    // A negative angle turns the picture clockwise.
    SKEWMEND lay = test::MakeRecord(page, scan, {kPageW / 2, kPageH / 2},
                                    {200, 220}, -tilt);
    EXPECT_EQ(fnSkewmend(&lay), 0);

    const double c = std::cos(tilt), s = std::sin(tilt);
    auto corner = [&](double dx, double dy) {
      return Round(200 + dx * c - dy * s, 220 + dx * s + dy * c);
    };
    rec.cbSize = sizeof rec;
    rec.srcimg = scan.desc;
    rec.dstimg = dst.desc;
    rec.dstimg.srect = IMAGERECT{0, 0, kPageW, kPageH};
    rec.slant = {1000, 100};
    rec.leftTop = corner(-kPageW / 2, -kPageH / 2);
    rec.rightTop = corner(kPageW / 2, -kPageH / 2);
    rec.leftBottom = corner(-kPageW / 2, kPageH / 2);
    rec.rightBottom = corner(kPageW / 2, kPageH / 2);
    rec.bpp = 24;
    rec.srcWidth = scan.width;
    rec.dstWidth = dst.width;
    rec.fillMode = 1;
    rec.bgThreshold = 0xC8C8C8;  // 200 in every byte
    rec.xResolution = 300;
    rec.yResolution = 300;
  }

  // Every block's inner part, away from the edges that the two roundings
  // may shift by a pixel, shows the block's colour at the page's place.
  void ExpectPageAt(int x0) {
    constexpr int kInset = 4;
    for (int by = 0; by < kPageH / kBlock; ++by)
      for (int bx = 0; bx < kPageW / kBlock; ++bx)
        for (int y = by * kBlock + kInset; y < (by + 1) * kBlock - kInset; ++y)
          for (int x = bx * kBlock + kInset; x < (bx + 1) * kBlock - kInset;
               ++x)
            ASSERT_EQ(dst.Get(x0 + x, y), BlockColor(bx, by))
                << "page pixel " << x << "," << y;
  }

  // Destination pixels outside the rectangle written show the background.
  void ExpectBackgroundOutside(int x0, int width) {
    for (int y = 0; y < dst.height; ++y) {
      for (int x = 0; x < dst.width; ++x) {
        if (y < kPageH && x >= x0 && x < x0 + width) continue;
        ASSERT_EQ(dst.Get(x, y), kScanBackground) << x << "," << y;
      }
    }
  }
};

TEST(Deskew, TiltedPageStandsUprightAtTheLeftOnTheScansBackground) {
  TiltedRequest req;
  EXPECT_EQ(fnSkewmend3(&req.rec), 0);
  req.ExpectPageAt(0);
  req.ExpectBackgroundOutside(0, kPageW);
  EXPECT_TRUE(req.dst.GuardsIntact());
}

TEST(Deskew, TiltedPageStandsUprightAtTheRight) {
  TiltedRequest req;
  EXPECT_EQ(fnSkewmend2(&req.rec), 0);
  // Rectangle written: columns 60..219; the page's centre column 80 lands
  // on 220 - 80 - 1.
  req.ExpectPageAt(59);
  req.ExpectBackgroundOutside(60, kPageW);
  EXPECT_TRUE(req.dst.GuardsIntact());
}

TEST(Deskew, TiltedCounterClockwisePageStandsUpright) {
  TiltedRequest req;
  // Turn the page the other way on a fresh scan and describe it so.
  for (int y = 0; y < req.scan.height; ++y)
    for (int x = 0; x < req.scan.width; ++x)
      req.scan.Set(x, y, kScanBackground);
  SKEWMEND lay = test::MakeRecord(req.page, req.scan, {kPageW / 2, kPageH / 2},
                                  {200, 220}, req.tilt);
  ASSERT_EQ(fnSkewmend(&lay), 0);
  const double c = std::cos(req.tilt), s = std::sin(req.tilt);
  auto corner = [&](double dx, double dy) {
    return Round(200 + dx * c + dy * s, 220 - dx * s + dy * c);
  };
  req.rec.slant = {100, 1000};  // the left edge leans right going down
  req.rec.leftTop = corner(-kPageW / 2, -kPageH / 2);
  req.rec.rightTop = corner(kPageW / 2, -kPageH / 2);
  req.rec.leftBottom = corner(-kPageW / 2, kPageH / 2);
  req.rec.rightBottom = corner(kPageW / 2, kPageH / 2);
  EXPECT_EQ(fnSkewmend3(&req.rec), 0);
  req.ExpectPageAt(0);
  req.ExpectBackgroundOutside(0, kPageW);
}

// A host may keep its record in the destination's own memory: the request
// is read before the fill covers it, so the page comes out as from a record
// kept elsewhere, on the fast paths and the plain kernels alike.
TEST(Deskew, ARecordInTheDestinationIsReadBeforeTheFillCoversIt) {
  for (const bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain kernels" : "fast paths");
    cpu::SetPlainKernels(plain);
    TiltedRequest elsewhere, inside;
    ASSERT_EQ(fnSkewmend3(&elsewhere.rec), 0);
    // At an address a record may have, within the first row.
    auto at = reinterpret_cast<std::uintptr_t>(inside.dst.desc.addr);
    at =
        (at + alignof(SKEWMEND2) - 1) / alignof(SKEWMEND2) * alignof(SKEWMEND2);
    auto* rec = reinterpret_cast<SKEWMEND2*>(at);
    std::memcpy(rec, &inside.rec, sizeof *rec);
    EXPECT_EQ(fnSkewmend3(rec), 0);
    EXPECT_EQ(inside.dst.bytes, elsewhere.dst.bytes);
  }
  cpu::SetPlainKernels(false);
}

// --- Requests the rotation refuses -------------------------------------------

TEST(Deskew, CallerRectangleWiderThanTheDestinationIsRefusedAfterTheFill) {
  UprightRequest req;
  req.rec.dstimg.srect = IMAGERECT{0, 0, 150, 100};  // wider than dstWidth
  EXPECT_EQ(fnSkewmend2(&req.rec), -1);
  for (int r = 0; r < 130; ++r)
    for (int c = 0; c < 120; ++c)
      ASSERT_EQ(req.dst.Get(c, r), kFillColor) << c << "," << r;
  EXPECT_TRUE(req.dst.GuardsIntact());
}

TEST(Deskew, OldOneBitRecordWhoseWidthCountsBytesIsRefusedAtTheRight) {
  // Without widths a 1-bit destination of 64 pixels is taken as 8 wide, so
  // the page's rectangle would start at 8 - 64.
  Image scan(64, 40, 1), dst(64, 40, 1);
  scan.FillSeeded(5);
  dst.FillValue(0x5A);
  const std::vector<unsigned char> before = dst.bytes;
  SKEWMEND2 rec{};
  rec.cbSize = static_cast<int>(SKEWMEND2_V105_SIZE);
  rec.srcimg = scan.desc;
  rec.dstimg = dst.desc;
  rec.leftTop = {0, 0};
  rec.rightTop = {8, 0};
  rec.leftBottom = {0, 40};
  rec.rightBottom = {8, 40};
  rec.bpp = 1;
  EXPECT_EQ(fnSkewmend2(&rec), -1);
  EXPECT_EQ(dst.bytes, before);
}

TEST(Deskew, NullRecordIsRefused) {
  EXPECT_EQ(fnSkewmend2(nullptr), -1);
  EXPECT_EQ(fnSkewmend3(nullptr), -1);
}

// --- The log of a whole request ----------------------------------------------

class DeskewLog : public test::LogOnTest {};

std::string Hex(const unsigned char* addr) {
  char text[32];
  std::snprintf(text, sizeof text, "%08" PRIxPTR,
                reinterpret_cast<std::uintptr_t>(addr));
  return text;
}

TEST_F(DeskewLog, ShowsEveryStepInOrder) {
  TiltedRequest req;
  test::RemoveFile(test::LogPath());  // only the request itself
  const SKEWMEND2& r = req.rec;
  EXPECT_EQ(fnSkewmend3(&req.rec), 0);

  // Border pixels outside the margin (corners widened by 23 pixels).
  const int left = r.leftBottom.x - 23, right = r.rightTop.x + 23;
  const int top = r.leftTop.y - 23, bottom = r.rightBottom.y + 23;
  const int den = 400 * 440 - (right - left) * (bottom - top);
  auto n = [](int v) { return std::to_string(v); };
  const std::vector<std::string> expected = {
      "ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) start",
      "fill_auto start",
      "den is " + n(den),
      "fill_auto end",
      "ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) end",
      "fnSkewmendFitTo",
      "orgSkewmend2-------->",
      "orgSkewmend2.cbSize = " + n(r.cbSize),
      "orgSkewmend2.srcimg.addr = " + Hex(r.srcimg.addr),
      "orgSkewmend2.srcimg.rowbytes = 1200",
      "orgSkewmend2.srcimg.im_h = 440",
      "orgSkewmend2.srcimg.srect.x = 0",
      "orgSkewmend2.srcimg.srect.y = 0",
      "orgSkewmend2.srcimg.srect.width = 400",
      "orgSkewmend2.srcimg.srect.height = 440",
      "orgSkewmend2.dstimg.addr = " + Hex(r.dstimg.addr),
      "orgSkewmend2.dstimg.rowbytes = 660",
      "orgSkewmend2.dstimg.im_h = 230",
      "orgSkewmend2.dstimg.srect.x = 0",
      "orgSkewmend2.dstimg.srect.y = 0",
      "orgSkewmend2.dstimg.srect.width = 160",
      "orgSkewmend2.dstimg.srect.height = 200",
      "orgSkewmend2.slant.x = 1000",
      "orgSkewmend2.slant.y = 100",
      "orgSkewmend2.leftTop.x = " + n(r.leftTop.x),
      "orgSkewmend2.leftTop.y = " + n(r.leftTop.y),
      "orgSkewmend2.leftBottom.x = " + n(r.leftBottom.x),
      "orgSkewmend2.leftBottom.y = " + n(r.leftBottom.y),
      "orgSkewmend2.rightTop.x = " + n(r.rightTop.x),
      "orgSkewmend2.rightTop.y = " + n(r.rightTop.y),
      "orgSkewmend2.rightBottom.x = " + n(r.rightBottom.x),
      "orgSkewmend2.rightBottom.y = " + n(r.rightBottom.y),
      "orgSkewmend2.bpp = 24",
      "orgSkewmend2.correct = FALSE",
      "orgSkewmend2.srcWidth = 400",
      "orgSkewmend2.dstWidth = 220",
      "orgSkewmend2<--------",
      "slant dx, dy = (1000.000000, 100.000000)",
      "skewmend.pos1 = (200,220)",
      "skewmend.pos2 = (80,100)",
      "skewmend.radian = 0.099669",
  };
  EXPECT_EQ(test::LogMessages(), expected);
}

TEST_F(DeskewLog, RecordOfTheOldestVersionIsReadOnlyAsFarAsItDeclares) {
  // The caller's record ends at its declared size: a read beyond it is a
  // read outside the caller's memory.
  UprightRequest req;
  req.rec.cbSize = static_cast<int>(SKEWMEND2_V105_SIZE);
  std::vector<unsigned char> storage(SKEWMEND2_V105_SIZE);
  std::memcpy(storage.data(), &req.rec, storage.size());
  auto* rec = reinterpret_cast<SKEWMEND2*>(storage.data());

  EXPECT_EQ(fnSkewmend3(rec), 0);
  // No fill for an old record; the page is drawn from widths derived from
  // the pitches (300 / 3 and 360 / 3).
  for (int r = 0; r < 130; ++r)
    for (int c = 0; c < 120; ++c) {
      const bool page = c < 80 && r < 100;
      ASSERT_EQ(req.dst.Get(c, r), page ? req.scan.Get(10 + c, 5 + r) : 0u)
          << c << "," << r;
    }
  const std::vector<std::string> lines = test::LogMessages();
  ASSERT_EQ(lines.size(), 38u);
  EXPECT_EQ(lines[1], "struct version is old. do nothing return;");
  EXPECT_EQ(lines[31], "orgSkewmend2.srcWidth = 100");
  EXPECT_EQ(lines[32], "orgSkewmend2.dstWidth = 120");
}

TEST_F(DeskewLog, RecordShorterThanTheOldestVersionLosesTheFieldsItCutsOff) {
  // 60 bytes end before the slant: corners, depth and sampling read as 0,
  // so there is no depth to rotate at.
  UprightRequest req;
  req.rec.cbSize = 60;
  std::vector<unsigned char> storage(60);
  std::memcpy(storage.data(), &req.rec, storage.size());
  const std::vector<unsigned char> before = req.dst.bytes;
  EXPECT_EQ(fnSkewmend2(reinterpret_cast<SKEWMEND2*>(storage.data())), -1);
  EXPECT_TRUE(req.dst.bytes == before);
  const std::vector<std::string> lines = test::LogMessages();
  ASSERT_GE(lines.size(), 33u);
  EXPECT_EQ(lines[4], "orgSkewmend2.cbSize = 60");
  EXPECT_EQ(lines[21], "orgSkewmend2.leftTop.x = 0");
  EXPECT_EQ(lines[29], "orgSkewmend2.bpp = 0");
}

TEST_F(DeskewLog, RequestsOnSeveralThreadsAtOnceEachGetTheirOwnPage) {
  // With the log and the dump on, so the shared log file and dump counter
  // are contended as well: every page still comes out as it does alone.
  test::SetSettingDword("image", 1);
  TiltedRequest alone;
  ASSERT_EQ(fnSkewmend3(&alone.rec), 0);

  constexpr int kThreads = 6;
  std::vector<std::unique_ptr<TiltedRequest>> requests;
  for (int i = 0; i < kThreads; ++i)
    requests.push_back(std::make_unique<TiltedRequest>());
  int results[kThreads];
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      results[i] = i % 2 ? fnSkewmend2(&requests[i]->rec)
                         : fnSkewmend3(&requests[i]->rec);
    });
  for (std::thread& t : threads) t.join();

  TiltedRequest right;
  ASSERT_EQ(fnSkewmend2(&right.rec), 0);
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(requests[i]->dst.bytes, (i % 2 ? right : alone).dst.bytes) << i;
  }
  test::RemoveSetting("image");
}

}  // namespace
}  // namespace skewmend
