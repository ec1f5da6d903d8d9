// The page finder beside Leptonica's pixFindSkewSweepAndSearch on seeded
// scans of A4 text pages at 300 dpi: tilts within 12 degrees either way on
// dark, grey and white backings and filling the scan, at 24, 8 and 1 bit,
// blurred, shaded and noisy (tests/find/synthetic_scan.h).  Prints the
// mean and largest tilt error, the largest corner error where the page's
// edge shows, and milliseconds per page on one thread (the best of a few
// runs, in the calling thread's processor time), for both in one run.
// Leptonica searches the same 15 degrees and is timed with its conversion
// to 1 bit; without it (pkg-config lept) the finder is measured alone.
//
//   skewmend_find_bench [PAGES_PER_GROUP]    (default 4)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "find/synthetic_scan.h"
#include "skewmend_find.h"

#ifdef SKEWMEND_BENCH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

using skewmend::test::Backing;
using skewmend::test::MakeScan;
using skewmend::test::ScanPlan;
using skewmend::test::SyntheticScan;

constexpr int kRuns = 3;

// The calling thread's processor time, so other work on a shared machine
// counts as little as it can.
double ThreadMs() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

template <typename F>
double BestMs(F f) {
  double best = 1e30;
  for (int i = 0; i < kRuns; ++i) {
    const double t0 = ThreadMs();
    f();
    best = std::min(best, ThreadMs() - t0);
  }
  return best;
}

struct Tally {
  int pages = 0;
  double error_sum = 0, error_max = 0, corner_max = 0, ms_sum = 0;
  void Add(double error, double ms) {
    ++pages;
    error_sum += std::fabs(error);
    error_max = std::max(error_max, std::fabs(error));
    ms_sum += ms;
  }
  double Mean() const { return pages ? error_sum / pages : 0; }
  double Ms() const { return pages ? ms_sum / pages : 0; }
};

#ifdef SKEWMEND_BENCH_LEPTONICA
// The scan as a Leptonica image of its own depth (24 bits as 32-bit RGB).
PIX* ToPix(const SyntheticScan& scan) {
  const int d = scan.bpp == 24 ? 32 : scan.bpp;
  PIX* pix = pixCreate(scan.width, scan.height, d);
  const int wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  for (int y = 0; y < scan.height; ++y) {
    l_uint32* line = data + y * wpl;
    const unsigned char* row =
        scan.pixels.data() + static_cast<std::size_t>(y) * scan.rowbytes;
    for (int x = 0; x < scan.width; ++x) {
      if (scan.bpp == 24) {
        l_uint32 px;
        composeRGBPixel(row[3 * x], row[3 * x + 1], row[3 * x + 2], &px);
        line[x] = px;
      } else if (scan.bpp == 8) {
        SET_DATA_BYTE(line, x, row[x]);
      } else if ((row[x >> 3] >> (7 - (x & 7))) & 1) {
        SET_DATA_BIT(line, x);
      }
    }
  }
  return pix;
}

// Leptonica's tilt in the finder's sign (clockwise positive), timed with
// its conversion to 1 bit.
double LeptonicaTilt(PIX* pix, double* ms) {
  float angle = 0, confidence = 0;
  *ms = BestMs([&] {
    PIX* bits = pixGetDepth(pix) == 1 ? pixClone(pix) : pixConvertTo1(pix, 130);
    angle = 0;
    pixFindSkewSweepAndSearch(bits, &angle, &confidence, 4, 2, 15.0f, 1.0f,
                              0.01f);
    pixDestroy(&bits);
  });
  // Leptonica's angle turns the text lines back; the tilt is its opposite.
  return -angle;
}
#endif

const char* BackingName(Backing b) {
  switch (b) {
    case Backing::kDark:
      return "dark";
    case Backing::kGrey:
      return "grey";
    case Backing::kWhite:
      return "white";
    default:
      return "fills";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int per_group = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
#ifdef SKEWMEND_BENCH_LEPTONICA
  std::printf("Leptonica %s\n", getLeptonicaVersion());
  setMsgSeverity(L_SEVERITY_NONE);
#else
  std::printf("Leptonica not found (pkg-config lept): the finder alone\n");
#endif
  std::printf("%-6s %-5s %5s | %-31s | %-22s\n", "depth", "back", "pages",
              "finder: mean  max deg  corner px  ms",
              "Leptonica: mean  max  ms");
  Tally all_finder, all_lept, finder8, lept8;
  int straight_kept = 0, straight = 0;
  std::uint32_t seed = 1000;
  for (int bpp : {24, 8, 1})
    for (Backing backing :
         {Backing::kDark, Backing::kGrey, Backing::kWhite, Backing::kFills}) {
      Tally finder, lept;
      for (int k = 0; k < per_group; ++k) {
        ScanPlan plan;
        plan.seed = ++seed;
        plan.bpp = bpp;
        plan.backing = backing;
        // Tilts spread over +-12 degrees, one page of each group upright.
        const std::uint32_t h = plan.seed * 2654435761u;
        plan.tilt_degrees = k == per_group - 1 && per_group > 2
                                ? 0.0
                                : (h >> 8) / 16777216.0 * 24 - 12;
        const SyntheticScan scan = MakeScan(plan);
        const skewmend_find_image view = scan.View();
        skewmend_find_result found{};
        const double ms =
            BestMs([&] { skewmend_find_page(&view, nullptr, &found); });
        finder.Add(found.tiltDegrees - scan.tilt_degrees, ms);
        if (backing == Backing::kDark || backing == Backing::kGrey)
          for (int i = 0; i < 8; ++i)
            finder.corner_max =
                std::max(finder.corner_max,
                         std::fabs(found.measuredCorners[i] - scan.corners[i]));
        if (plan.tilt_degrees == 0) {
          ++straight;
          straight_kept += found.slant.y == 0;
        }
#ifdef SKEWMEND_BENCH_LEPTONICA
        PIX* pix = ToPix(scan);
        double lms = 0;
        const double tilt = LeptonicaTilt(pix, &lms);
        pixDestroy(&pix);
        lept.Add(tilt - scan.tilt_degrees, lms);
#endif
      }
      std::printf(
          "%-6d %-5s %5d | %8.4f %7.4f %9.2f %6.2f | %8.4f %6.4f %6.2f\n", bpp,
          BackingName(backing), finder.pages, finder.Mean(), finder.error_max,
          finder.corner_max, finder.Ms(), lept.Mean(), lept.error_max,
          lept.Ms());
      for (Tally* t : {&all_finder, &finder8}) {
        if (t == &finder8 && bpp != 8) continue;
        t->pages += finder.pages;
        t->error_sum += finder.error_sum;
        t->error_max = std::max(t->error_max, finder.error_max);
        t->corner_max = std::max(t->corner_max, finder.corner_max);
        t->ms_sum += finder.ms_sum;
      }
      for (Tally* t : {&all_lept, &lept8}) {
        if (t == &lept8 && bpp != 8) continue;
        t->pages += lept.pages;
        t->error_sum += lept.error_sum;
        t->error_max = std::max(t->error_max, lept.error_max);
        t->ms_sum += lept.ms_sum;
      }
    }
  std::printf("%-12s %5d | %8.4f %7.4f %9.2f %6.2f | %8.4f %6.4f %6.2f\n",
              "8 bit, all", finder8.pages, finder8.Mean(), finder8.error_max,
              finder8.corner_max, finder8.Ms(), lept8.Mean(), lept8.error_max,
              lept8.Ms());
  std::printf("%-12s %5d | %8.4f %7.4f %9.2f %6.2f | %8.4f %6.4f %6.2f\n",
              "all", all_finder.pages, all_finder.Mean(), all_finder.error_max,
              all_finder.corner_max, all_finder.Ms(), all_lept.Mean(),
              all_lept.error_max, all_lept.Ms());
  std::printf("upright pages left upright by the finder: %d of %d\n",
              straight_kept, straight);
  return 0;
}
