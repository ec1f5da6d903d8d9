// One request planned once and drawn in bands of destination rows on
// several threads: the bytes are those of the export, whatever the bands,
// at every depth and sampling, on the fast paths and the plain kernels.
// Run under ThreadSanitizer as well, where bands that share a byte fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "cpu.h"
#include "skewmend_bands.h"
#include "support/image.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using test::Image;

// Draws the plan in `bands` bands of nearly equal height, on up to four
// threads taking the bands in turn; every band's result.
std::vector<int> DrawInBands(const skewmend_plan& plan, int rows, int bands) {
  std::vector<int> results(bands);
  std::vector<std::thread> threads;
  const int workers = std::min(bands, 4);
  for (int w = 0; w < workers; ++w)
    threads.emplace_back([&, w] {
      for (int b = w; b < bands; b += workers) {
        const int first = b * rows / bands, next = (b + 1) * rows / bands;
        results[b] = skewmend_draw_band(&plan, first, next - first);
      }
    });
  for (std::thread& t : threads) t.join();
  return results;
}

// A page in a seeded scan, tilted by `t` pixels across its width (0
// upright, negative counter-clockwise), with the fill mode given.
struct PageRequest {
  PageRequest(int bpp, int t, int fill_mode, bool bilinear)
      : scan(230, 170, bpp, 3), dst(210, 150, bpp, 5) {
    scan.FillSeeded(0xBA5E + bpp + t);
    dst.FillValue(0x5A);
    rec.cbSize = sizeof rec;
    rec.srcimg = scan.desc;
    rec.dstimg = dst.desc;
    rec.dstimg.srect = IMAGERECT{0, 0, 200, 140};
    const int w = 190, h = 140;
    rec.slant = {1000, t == 0 ? 0 : 1000 * t / w};
    if (t < 0) rec.slant = {1000 * -t / h, 1000};
    rec.leftTop = {20, 15 + (t > 0 ? t : 0)};
    rec.rightTop = {20 + w, 15 + (t < 0 ? -t : 0)};
    rec.leftBottom = {20 + (t < 0 ? -t : 0), 15 + h};
    rec.rightBottom = {20 + w, 15 + h};
    rec.bpp = bpp;
    rec.correct = bilinear ? 1 : 0;
    rec.srcWidth = scan.width;
    rec.dstWidth = dst.width;
    rec.fillMode = fill_mode;
    rec.fillColor = 0x203040;
    rec.bgThreshold = 0x646464;
    rec.xResolution = rec.yResolution = 100;
  }
  Image scan, dst;
  SKEWMEND2 rec{};
};

TEST(Bands, ADeskewInBandsWritesWhatTheExportWrites) {
  for (const bool plain : {false, true}) {
    cpu::SetPlainKernels(plain);
    for (const int bpp : {1, 8, 24})
      for (const bool bilinear : {false, true})
        for (const int t : {0, 9, -13, 60})
          for (const int fill : {0, 1, 2})
            for (const int align : {0, 1}) {
              SCOPED_TRACE(
                  std::to_string(bpp) + " bits, tilt " + std::to_string(t) +
                  ", fill mode " + std::to_string(fill) + ", alignment " +
                  std::to_string(align) + (bilinear ? ", bilinear" : "") +
                  (plain ? ", plain" : ""));
              PageRequest whole(bpp, t, fill, bilinear);
              const int expected = align == 1 ? fnSkewmend2(&whole.rec)
                                              : fnSkewmend3(&whole.rec);
              ASSERT_EQ(expected, 0);
              for (const int bands : {3, 150}) {  // uneven, and a row each
                PageRequest banded(bpp, t, fill, bilinear);
                skewmend_plan plan;
                ASSERT_EQ(skewmend_plan_deskew(&banded.rec, align, &plan), 0);
                for (int r : DrawInBands(plan, banded.dst.height, bands))
                  EXPECT_EQ(r, 0);
                ASSERT_EQ(banded.dst.bytes, whole.dst.bytes)
                    << bands << " bands";
              }
            }
  }
  cpu::SetPlainKernels(false);
}

// Rotations of every kind the dispatch knows (near no turn, near and at a
// quarter turn, any angle), of random rectangles and placements.
TEST(Bands, ARotationInBandsWritesWhatFnSkewmendWrites) {
  test::Prng prng(77);
  for (const bool plain : {false, true}) {
    cpu::SetPlainKernels(plain);
    for (int i = 0; i < 60; ++i) {
      const int bpp = i % 3 == 0 ? 1 : i % 3 == 1 ? 8 : 24;
      test::RandomRotation whole(prng, bpp, 500 + i, 90, 90, 100, 100);
      test::RandomRotation banded = whole;
      if (i % 4 == 0) whole.tenths = banded.tenths = 900 * (i % 8 ? 1 : 2);
      SKEWMEND rec = test::MakeRecord(whole.src, whole.dst, whole.pos1,
                                      whole.pos2, whole.radian(), i % 2);
      SCOPED_TRACE(std::to_string(bpp) + " bits, " +
                   std::to_string(whole.tenths) + " tenths of a degree" +
                   (i % 2 ? ", bilinear" : "") + (plain ? ", plain" : ""));
      ASSERT_EQ(fnSkewmend(&rec), 0);
      SKEWMEND band_rec = test::MakeRecord(banded.src, banded.dst, banded.pos1,
                                           banded.pos2, banded.radian(), i % 2);
      skewmend_plan plan;
      ASSERT_EQ(skewmend_plan_rotation(&band_rec, &plan), 0);
      for (int r : DrawInBands(plan, banded.dst.height, 1 + i % 5))
        EXPECT_EQ(r, 0);
      ASSERT_EQ(banded.dst.bytes, whole.dst.bytes);
    }
  }
  cpu::SetPlainKernels(false);
}

TEST(Bands, RefusalsAreTheExportsAndBandsStayInTheBuffer) {
  // A depth without a kernel: the fill is still written, as by the export.
  PageRequest whole(24, 9, 2, false), banded(24, 9, 2, false);
  whole.rec.bpp = banded.rec.bpp = 16;
  EXPECT_EQ(fnSkewmend3(&whole.rec), -1);
  skewmend_plan plan;
  ASSERT_EQ(skewmend_plan_deskew(&banded.rec, 0, &plan), 0);
  EXPECT_EQ(plan.result, -1);
  for (int r : DrawInBands(plan, banded.dst.height, 4)) EXPECT_EQ(r, -1);
  EXPECT_EQ(banded.dst.bytes, whole.dst.bytes);

  // Bands beyond the buffer's rows, and calls without a plan.
  PageRequest fresh(8, 9, 2, false);
  const std::vector<unsigned char> before = fresh.dst.bytes;
  ASSERT_EQ(skewmend_plan_deskew(&fresh.rec, 1, &plan), 0);
  const int rows = fresh.dst.height;
  const std::pair<int, int> outside[] = {
      {-1, 5}, {0, rows + 1}, {rows, 1}, {5, -1}, {2147483600, 100}};
  for (const auto& [first, count] : outside) {
    EXPECT_EQ(skewmend_draw_band(&plan, first, count), -1) << first;
  }
  EXPECT_EQ(fresh.dst.bytes, before);
  EXPECT_EQ(skewmend_draw_band(&plan, rows, 0), 0);  // an empty band
  EXPECT_EQ(skewmend_draw_band(nullptr, 0, 1), -1);
  EXPECT_EQ(skewmend_plan_deskew(&fresh.rec, 2, &plan), -1);
  EXPECT_EQ(skewmend_plan_deskew(nullptr, 0, &plan), -1);
  EXPECT_EQ(skewmend_plan_rotation(nullptr, &plan), -1);
  EXPECT_TRUE(fresh.dst.GuardsIntact());
}

// Planning logs what the export logs, in its order; drawing logs nothing.
class BandsLog : public test::LogOnTest {};

TEST_F(BandsLog, PlanningLogsTheExportsLines) {
  PageRequest whole(24, 9, 1, false), banded(24, 9, 1, false);
  banded.rec.srcimg = whole.rec.srcimg;  // the same addresses traced
  banded.rec.dstimg.addr = whole.rec.dstimg.addr;
  ASSERT_EQ(fnSkewmend3(&whole.rec), 0);
  const std::vector<std::string> exported = test::LogMessages();
  test::RemoveFile(test::LogPath());
  skewmend_plan plan;
  ASSERT_EQ(skewmend_plan_deskew(&banded.rec, 0, &plan), 0);
  DrawInBands(plan, whole.dst.height, 3);
  EXPECT_EQ(test::LogMessages(), exported);
}

}  // namespace
}  // namespace skewmend
