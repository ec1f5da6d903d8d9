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
// Then scans as people's files come, in groups: book and letter pages at
// 75 to 600 dpi whose files say the right resolution, 72 or 96 dpi or
// none; grey paper on a lighter lid; steep tilts from edges and from text
// (Leptonica searching 30 degrees there); a lid's shadow or a dark border
// down a side; a page running off one side; pages of a few lines; a
// photo's perspective; pages turned a quarter turn, told upright by
// skewmend_find_orientation first.  Per group: the tilt error, the pages
// within 0.06 degree, the pages found sure (confidence 0.9 or more) and of
// those any more than 0.05 degree off, and the time, with Leptonica's
// error beside it.  Last the calibration over every page, and the finder
// with the orientation on the A4 pages of the first part.
//
//   skewmend_find_bench [PAGES_PER_GROUP [VARIANTS_PER_GROUP]]
//                                           (default 4 and 8)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
using skewmend::test::ScanSide;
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
// its conversion to 1 bit, searching `range` degrees each way.
double LeptonicaTilt(PIX* pix, double* ms, float range = 15.0f) {
  float angle = 0, confidence = 0;
  *ms = BestMs([&] {
    PIX* bits = pixGetDepth(pix) == 1 ? pixClone(pix) : pixConvertTo1(pix, 130);
    angle = 0;
    pixFindSkewSweepAndSearch(bits, &angle, &confidence, 4, 2, range, 1.0f,
                              0.01f);
    pixDestroy(&bits);
  });
  // Leptonica's angle turns the text lines back; the tilt is its opposite.
  return -angle;
}
#endif

// The machine and how busy it is, for reading the times.
void PrintMachine() {
  if (std::FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "model name", 10) == 0) {
        const char* name = std::strchr(line, ':');
        std::printf("machine:%s", name != nullptr ? name + 1 : line);
        break;
      }
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    char line[128] = "";
    if (std::fgets(line, sizeof line, f)) std::printf("load: %s", line);
    std::fclose(f);
  }
}

// A seeded tilt, uniform over `range` degrees each way.
double SeededTilt(std::uint32_t seed, double range) {
  const std::uint32_t h = seed * 2654435761u;
  return (h >> 8) / 16777216.0 * 2 * range - range;
}

// The scan turned a quarter turn clockwise (8 or 24 bits); its truth with
// it, but for the tilt, which a quarter turn keeps.
SyntheticScan TurnedClockwise(const SyntheticScan& in) {
  SyntheticScan out = in;
  const int channels = in.bpp / 8;
  out.width = in.height;
  out.height = in.width;
  out.rowbytes = out.width * channels;
  out.pixels.assign(static_cast<std::size_t>(out.rowbytes) * out.height, 0);
  for (int y = 0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x)
      for (int c = 0; c < channels; ++c)
        out.pixels[(static_cast<std::size_t>(x) * out.width +
                    (in.height - 1 - y)) *
                       channels +
                   c] = in.pixels[static_cast<std::size_t>(y) * in.rowbytes +
                                  x * channels + c];
  return out;
}

// The scan turned `degrees` clockwise, a multiple of 90.
SyntheticScan Turned(const SyntheticScan& in, int degrees) {
  SyntheticScan out = in;
  for (int k = 0; k < (degrees / 90) % 4; ++k) out = TurnedClockwise(out);
  return out;
}

// A page of a variant group: what to draw, what its file says, whether it
// is turned a quarter turn before the finder sees it, and how far
// Leptonica searches.
struct Variant {
  ScanPlan plan;
  int tag = 300;
  int turn = 0;
  float leptonica_range = 15.0f;
};

struct Group {
  const char* name;
  std::vector<Variant> pages;
};

std::vector<Group> VariantGroups(int n) {
  std::vector<Group> groups;
  std::uint32_t seed = 7000;
  auto plan = [&](int bpp, Backing backing, double tilt) {
    ScanPlan p;
    p.seed = ++seed;
    p.bpp = bpp;
    p.backing = backing;
    p.tilt_degrees = tilt;
    return p;
  };
  // Book pages (5.5 x 8.3 in, a picture among some 25 lines) and letter
  // pages on white at a resolution; their files say it, 72 or 96 dpi, or
  // nothing, in turn.
  for (int dpi : {75, 100, 150, 200, 300, 600}) {
    Group g{nullptr, {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan = plan(k % 3 == 2 ? 24
                    : k % 2    ? 1
                               : 8,
                    Backing::kWhite, SeededTilt(seed + 1, 12));
      v.plan.dpi = dpi;
      if (k % 2 == 0) {
        v.plan.book = true;
        v.plan.page_width = 1650;
        v.plan.page_height = 2480;
      }
      const int tags[4] = {dpi, 72, 96, 0};
      v.tag = tags[k % 4];
      g.pages.push_back(v);
    }
    static char names[6][16];
    static int used = 0;
    std::snprintf(names[used], sizeof names[used], "%d dpi", dpi);
    g.name = names[used++];
    groups.push_back(g);
  }
  {
    Group g{"pale paper", {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan =
          plan(k % 3 == 0 ? 24 : 8, Backing::kWhite, SeededTilt(seed + 1, 10));
      v.plan.paper = 160 + (k * 23) % 70;
      v.plan.backing_level = std::min(252, v.plan.paper + 20 + (k * 7) % 15);
      v.plan.dpi = k % 2 ? 150 : 300;
      v.tag = k % 3 == 1 ? 0 : v.plan.dpi;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"steep, edges", {}};
    for (int k = 0; k < n; ++k) {
      const double tilt = (k % 2 ? -1 : 1) * (15.5 + (k * 29.0 / n));
      Variant v;
      v.plan = plan(k % 3 == 0 ? 1 : 8, k % 2 ? Backing::kGrey : Backing::kDark,
                    tilt);
      v.leptonica_range = 30;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"steep, text", {}};
    for (int k = 0; k < n; ++k) {
      const double tilt = (k % 2 ? -1 : 1) * (15.5 + (k * 14.0 / n));
      Variant v;
      v.plan = plan(k % 3 == 0 ? 1 : 8,
                    k % 2 ? Backing::kFills : Backing::kWhite, tilt);
      v.leptonica_range = 30;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"lid shadow", {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan = plan(k % 3 == 0   ? 1
                    : k % 3 == 1 ? 8
                                 : 24,
                    Backing::kWhite, SeededTilt(seed + 1, 8));
      v.plan.shadow = static_cast<ScanSide>(k % 4);
      v.plan.shadow_width = 50 + (k * 37) % 80;
      v.plan.shadow_share = k % 3 == 2 ? 0.5 : 1;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"cut page", {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan = plan(k % 3 == 0   ? 1
                    : k % 3 == 1 ? 8
                                 : 24,
                    Backing::kDark, SeededTilt(seed + 1, 8));
      v.plan.cut = static_cast<ScanSide>(k % 4);
      v.plan.cut_share = 0.1 + (k % 3) * 0.1;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"few lines", {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan = plan(k % 2 ? 1 : 8, k % 3 ? Backing::kWhite : Backing::kFills,
                    SeededTilt(seed + 1, 8));
      v.plan.max_lines = 1 + k % 5;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"perspective", {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan = plan(8, k % 2 ? Backing::kDark : Backing::kWhite,
                    SeededTilt(seed + 1, 6));
      v.plan.perspective = 0.003 + (k % 4) * 0.005;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  {
    Group g{"turned", {}};
    for (int k = 0; k < n; ++k) {
      Variant v;
      v.plan =
          plan(k % 3 == 2 ? 24 : 8, k % 2 ? Backing::kDark : Backing::kWhite,
               SeededTilt(seed + 1, 8));
      v.turn = k % 2 ? 90 : 270;
      g.pages.push_back(v);
    }
    groups.push_back(g);
  }
  return groups;
}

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
  const int variants = argc > 2 ? std::max(1, std::atoi(argv[2])) : 8;
  PrintMachine();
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
  // Every page's confidence and error, for the calibration; the A4 pages'
  // orientation times.
  std::vector<std::pair<double, double>> calibration;
  double orientation_ms = 0;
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
        calibration.push_back({found.confidence, std::fabs(found.tiltDegrees -
                                                           scan.tilt_degrees)});
        skewmend_find_orientation_result told{};
        orientation_ms +=
            BestMs([&] { skewmend_find_orientation(&view, &told); });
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
  std::printf(
      "finder with orientation, these A4 pages at 300 dpi, one thread: "
      "%.2f ms a page (finder %.2f, orientation %.2f)\n\n",
      all_finder.Ms() + orientation_ms / all_finder.pages, all_finder.Ms(),
      orientation_ms / all_finder.pages);

  // Scans as they come.
  std::printf("%-13s %5s | %-47s | %-24s\n", "group", "pages",
              "finder: mean  max deg  <=0.06  sure (off)  ms",
              "Leptonica: mean  max  <=0.06  ms");
  for (const Group& group : VariantGroups(variants)) {
    Tally finder, lept;
    int within = 0, lept_within = 0, sure = 0, sure_off = 0, turns_right = 0;
    for (const Variant& v : group.pages) {
      const SyntheticScan drawn = MakeScan(v.plan);
      const SyntheticScan scan = v.turn != 0 ? Turned(drawn, v.turn) : drawn;
      const skewmend_find_image view = scan.View(v.tag);
      skewmend_find_result found{};
      double ms = 0;
      if (v.turn == 0) {
        ms = BestMs([&] { skewmend_find_page(&view, nullptr, &found); });
      } else {
        // As deskew --auto does: which way is up, the scan turned upright,
        // then the page found.
        skewmend_find_orientation_result told{};
        ms = BestMs([&] { skewmend_find_orientation(&view, &told); });
        const int back = told.degrees == SKEWMEND_FIND_UNSURE
                             ? 0
                             : (360 - told.degrees) % 360;
        turns_right += (v.turn + back) % 360 == 0;
        const SyntheticScan upright = Turned(scan, back);
        const skewmend_find_image up = upright.View(v.tag);
        ms += BestMs([&] { skewmend_find_page(&up, nullptr, &found); });
      }
      const double error = std::fabs(found.tiltDegrees - drawn.tilt_degrees);
      finder.Add(error, ms);
      within += error <= 0.06;
      calibration.push_back({found.confidence, error});
      if (found.confidence >= 0.9) {
        ++sure;
        sure_off += error > 0.05;
      }
#ifdef SKEWMEND_BENCH_LEPTONICA
      PIX* pix = ToPix(scan);
      double lms = 0;
      const double tilt = LeptonicaTilt(pix, &lms, v.leptonica_range);
      pixDestroy(&pix);
      // Leptonica's lines for a turned page are the turned ones: its tilt
      // is the page's either way.
      const double lerror = std::fabs(tilt - drawn.tilt_degrees);
      lept.Add(lerror, lms);
      lept_within += lerror <= 0.06;
#endif
    }
    std::printf(
        "%-13s %5d | %8.4f %8.4f %6d %6d (%d) %7.2f | %8.4f %7.4f %5d %6.2f\n",
        group.name, finder.pages, finder.Mean(), finder.error_max, within, sure,
        sure_off, finder.Ms(), lept.Mean(), lept.error_max, lept_within,
        lept.Ms());
    if (group.pages[0].turn != 0)
      std::printf("%-13s       | orientation right on %d of %d\n", "",
                  turns_right, finder.pages);
  }
  int sure = 0, sure_within = 0;
  for (const auto& c : calibration)
    if (c.first >= 0.9) {
      ++sure;
      sure_within += c.second <= 0.05;
    }
  std::printf(
      "\ncalibration, all %zu pages: %d found with confidence 0.9 or more, "
      "%d of them (%.1f %%) within 0.05 degree\n",
      calibration.size(), sure, sure_within,
      sure > 0 ? 100.0 * sure_within / sure : 0.0);
  PrintMachine();
  return 0;
}
