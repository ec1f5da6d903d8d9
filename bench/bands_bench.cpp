// One page on several cores: a rotation and a deskew drawn in bands of
// destination rows on 1 to 8 threads (skewmend_bands.h), beside OpenCV's
// warpAffine on as many of its own threads, in one run.  An A4 page at
// 300 dpi of seeded text-like blocks, turned by 2.5 degrees into a
// destination of its own size; wall time, since the rows use several
// threads.  Each banded call starts its threads, as a simple host would.
//
//   skewmend_bands_bench [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "skewmend.h"
#include "skewmend_bands.h"

#ifdef SKEWMEND_BENCH_WITH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

// Registers closures first and runs them later, so each row builds its own pages, record and plan
// when its turn comes. Data goes from TextPage through Desc into a record of raw pointers, then
// into a plan that DrawBands shares between its threads. The pages must therefore stay alive and
// unresized while their row draws. Rotations are planned once before the timed loop, while deskews
// are planned again in each iteration.
constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 2480, kHeight = 3508;  // A4 at 300 dpi
constexpr double kDegrees = 2.5;
const int kThreadCounts[] = {1, 2, 4, 8};

struct Page {
  int bpp, rowbytes;
  std::vector<std::uint8_t> bytes;
  // The descriptor borrows the pixels: addr points into bytes, so it dangles once the vector
  // reallocates or the Page is destroyed.
  IMAGEDESC Desc() {
    IMAGEDESC d{};
    d.addr = bytes.data();
    d.rowbytes = rowbytes;
    d.im_h = kHeight;
    d.srect = IMAGERECT{0, 0, kWidth, kHeight};
    return d;
  }
};

// Lines of dark blocks on white, like words, from a fixed seed.
Page TextPage(int bpp) {
  // Rounds rows up to a multiple of 4 bytes; at this width 24 bits give 7440 and 8 bits give 2480,
  // both already aligned.
  Page p{bpp, (kWidth * bpp / 8 + 3) / 4 * 4, {}};
  p.bytes.assign(static_cast<std::size_t>(p.rowbytes) * kHeight, 0xFF);
  std::uint32_t seed = 12345;
  // Unsigned arithmetic wraps, and the seed restarts on each call, so source and destination begin
  // identical and both depths get the same block layout.
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  const int bytes_per_pixel = bpp / 8;
  // Text lines start at rows 300, 350 and so on to 3150, each 30 rows high, which leaves white
  // margins above and below.
  for (int line = 300; line + 30 < kHeight - 300; line += 50) {
    for (int x = 250; x < kWidth - 250;) {
      // Words are 40 to 199 pixels wide and the ink 20 to 79; even the third channel's extra 20
      // stays at 99 at most, so the cast to a byte loses nothing.
      const int word = 40 + next() % 160;
      const int ink = 20 + next() % 60;
      for (int y = line; y < line + 30; ++y)
        for (int c = x; c < std::min(x + word, kWidth - 250); ++c)
          for (int b = 0; b < bytes_per_pixel; ++b)
            p.bytes[std::size_t(y) * p.rowbytes + c * bytes_per_pixel + b] =
                static_cast<std::uint8_t>(ink + 10 * b);
      x += word + 25;
    }
  }
  return p;
}

SKEWMEND Rotation(Page& source, Page& destination, bool bilinear) {
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = source.Desc();
  rec.dstimg = destination.Desc();
  // Source and destination share the centre (1240, 1754), so the turned page's corners fall
  // outside the equally large destination.
  rec.pos1 = rec.pos2 = {kWidth / 2, kHeight / 2};
  rec.bpp = source.bpp;
  rec.radian = kDegrees * kPi / 180;
  rec.correct = bilinear ? 1 : 0;
  return rec;
}

// Splits kHeight rows into adjacent bands. The calling thread takes band 0, so one thread starts
// no others.
void DrawBands(const skewmend_plan& plan, int threads) {
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t)
    pool.emplace_back([&plan, t, threads] {
      // Multiplying before dividing spreads the remainder and leaves no gap or overlap: with 8
      // threads, band 0 is rows 0 to 437, band 1 starts at 438 with 439 rows, and the last ends at
      // 3508.
      const int first = t * kHeight / threads;
      skewmend_draw_band(&plan, first, (t + 1) * kHeight / threads - first);
    });
  skewmend_draw_band(&plan, 0, kHeight / threads);
  // The workers hold plan by reference, and destroying a joinable thread terminates the program,
  // so all are joined before returning.
  for (std::thread& t : pool) t.join();
}

void Register(int bpp, bool bilinear) {
  const std::string group =
      std::to_string(bpp) + "bit/" + (bilinear ? "bilinear" : "nearest") + "/";
  for (int threads : kThreadCounts) {
    benchmark::RegisterBenchmark(
        (group + "ours_bands/threads:" + std::to_string(threads)).c_str(),
        [bpp, bilinear, threads](benchmark::State& state) {
          Page source = TextPage(bpp), destination = TextPage(bpp);
          SKEWMEND rec = Rotation(source, destination, bilinear);
          skewmend_plan plan;
          // An error set before the loop makes it run no iterations, so a refused plan is not
          // drawn.
          if (skewmend_plan_rotation(&rec, &plan) != 0 || plan.result != 0)
            state.SkipWithError("the rotation was refused");
          for (auto _ : state) {
            DrawBands(plan, threads);
            benchmark::ClobberMemory();
          }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#ifdef SKEWMEND_BENCH_WITH_OPENCV
    benchmark::RegisterBenchmark(
        (group + "opencv_warpAffine/threads:" + std::to_string(threads))
            .c_str(),
        [bpp, bilinear, threads](benchmark::State& state) {
          cv::setNumThreads(threads);
          Page page = TextPage(bpp);
          // The Mat wraps the page's bytes without copying, so page must outlive it.
          const cv::Mat source(kHeight, kWidth, bpp == 24 ? CV_8UC3 : CV_8UC1,
                               page.bytes.data(), page.rowbytes);
          // Allocated up front in the matching size and type, so warpAffine reuses it and the loop
          // times no allocation.
          cv::Mat destination(kHeight, kWidth, source.type());
          const cv::Mat m = cv::getRotationMatrix2D(
              cv::Point2f(kWidth / 2, kHeight / 2), kDegrees, 1.0);
          for (auto _ : state) {
            cv::warpAffine(source, destination, m, destination.size(),
                           bilinear ? cv::INTER_LINEAR : cv::INTER_NEAREST,
                           cv::BORDER_CONSTANT, cv::Scalar::all(255));
            benchmark::ClobberMemory();
          }
          // The thread count is global to OpenCV, so it is put back for the rows that follow.
          cv::setNumThreads(1);
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
#endif
  }
}

// The whole deskew (background estimate, fill, page) in bands.
void RegisterDeskew(int bpp) {
  for (int threads : kThreadCounts) {
    benchmark::RegisterBenchmark(
        (std::to_string(bpp) +
         "bit/deskew_fill_auto/threads:" + std::to_string(threads))
            .c_str(),
        [bpp, threads](benchmark::State& state) {
          // The scan's blocks are not tilted; the tilt exists only in the record's slant and
          // corners.
          Page scan = TextPage(bpp), destination = TextPage(bpp);
          SKEWMEND2 rec{};
          rec.cbSize = SKEWMEND2_V136_SIZE;
          rec.srcimg = scan.Desc();
          rec.dstimg = destination.Desc();
          // The slant as an integer rise over 1000: tan(2.5 degrees) gives 44.
          const int run = static_cast<int>(
              std::lround(1000 * std::tan(kDegrees * kPi / 180)));
          rec.slant = {1000, run};
          rec.leftTop = {200, 150};
          // Products come before the division, since run / 1000 alone would be 0. Here 2080 * 44 /
          // 1000 is 91, so this corner is (2280, 241); the bottom corners shift left by 141, to
          // (59, 3358) and (2139, 3449), all inside the scan.
          rec.rightTop = {kWidth - 200, 150 + (kWidth - 400) * run / 1000};
          rec.leftBottom = {200 - (kHeight - 300) * run / 1000, kHeight - 150};
          rec.rightBottom = {rec.rightTop.x - (kHeight - 300) * run / 1000,
                             rec.leftBottom.y + (kWidth - 400) * run / 1000};
          // Narrows the full-page rectangle set by Desc to the page's 2080 x 3208, so it must
          // follow that assignment.
          rec.dstimg.srect = {0, 0, kWidth - 400, kHeight - 300};
          rec.bpp = bpp;
          rec.srcWidth = rec.dstWidth = kWidth;
          rec.fillMode = 1;
          rec.bgThreshold = 0xC8C8C8;
          rec.xResolution = rec.yResolution = 300;
          for (auto _ : state) {
            skewmend_plan plan;
            if (skewmend_plan_deskew(&rec, 0, &plan) != 0 || plan.result != 0)
              state.SkipWithError("the deskew was refused");
            DrawBands(plan, threads);
            benchmark::ClobberMemory();
          }
        })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int bpp : {24, 8})
    for (bool bilinear : {true, false}) Register(bpp, bilinear);
  for (int bpp : {24, 8}) RegisterDeskew(bpp);
  benchmark::Initialize(&argc, argv);
  // The count helps in reading rows with more threads than the machine has; it is 0 when the
  // library cannot tell.
  std::printf("%u hardware threads; OpenCV %s\n",
              std::thread::hardware_concurrency(),
#ifdef SKEWMEND_BENCH_WITH_OPENCV
              CV_VERSION
#else
              "not found: its rows are skipped"
#endif
  );
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
