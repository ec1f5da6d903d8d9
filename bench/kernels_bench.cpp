// Page rotations through the exports beside the peers, in one run on one
// thread: every kernel through fnSkewmend and a deskew through fnSkewmend2
// with the background estimated from the scan, on A4 pages of text at 0.5,
// 2.5, -3, 45 and 90 degrees into a destination of the rotated page's size;
// OpenCV and Leptonica where CMake found them; memcpy of the destination as
// the floor.  After the run a summary prints each row's median beside the
// ratio of our kernel to it, and the targets set for the kernels.
//
//   skewmend_bench [--dpi=300[,600]] [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_rows.h"
#include "fit/fit_to.h"
#include "skewmend.h"
#include "text_page.h"

// The switch that forces the plain reference kernels, where the build has it.
#if __has_include("rotate/dispatch.h")
#include "rotate/dispatch.h"
#define SKEWMEND_BENCH_PLAIN_ROWS 1
#endif

namespace skewmend::bench {

Image::Image(int width_, int height_, int bpp_)
    : width(width_),
      height(height_),
      bpp(bpp_),
      rowbytes(AlignedRowBytes(width_, bpp_)),
      bytes(static_cast<std::size_t>(rowbytes) * height_) {}

IMAGEDESC Image::Desc() {
  IMAGEDESC d{};
  d.addr = bytes.data();
  d.rowbytes = rowbytes;
  d.im_h = height;
  d.srect = IMAGERECT{0, 0, width, height};
  return d;
}

const Image& SourcePage(int dpi, int bpp) {
  static std::map<std::pair<int, int>, std::unique_ptr<Image>> pages;
  std::unique_ptr<Image>& page = pages[{dpi, bpp}];
  if (!page) {
    page = std::make_unique<Image>(A4Width(dpi), A4Height(dpi), bpp);
    page->bytes =
        RenderTextPage(page->width, page->height, dpi, bpp, page->rowbytes);
  }
  return *page;
}

namespace {

constexpr double kPi = 3.14159265358979323846;

// The bounding box of a w x h page turned by `radian`; the tiny residue of
// cos(pi/2) does not add a column.
Size RotatedSize(int w, int h, double radian) {
  const double c = std::fabs(std::cos(radian)), s = std::fabs(std::sin(radian));
  return {static_cast<int>(std::ceil(w * c + h * s - 1e-6)),
          static_cast<int>(std::ceil(w * s + h * c - 1e-6))};
}

}  // namespace

Placement PlaceRotation(const Case& c) {
  Placement p;
  p.source = {A4Width(c.dpi), A4Height(c.dpi)};
  p.radian = c.degrees * kPi / 180;
  p.destination = RotatedSize(p.source.width, p.source.height, p.radian);
  p.pos1 = {p.source.width / 2, p.source.height / 2};
  p.pos2 = {p.destination.width / 2, p.destination.height / 2};
  return p;
}

std::string GroupName(const Case& c) {
  char angle[32];
  std::snprintf(angle, sizeof angle, "%+gdeg", c.degrees);
  return std::to_string(c.dpi) + "dpi/" + std::to_string(c.bpp) + "bit/" +
         angle;
}

namespace {

struct Row {
  std::string group, label;
};
struct References {
  std::string first, second;
};

std::vector<Row>& Rows() {
  static std::vector<Row> rows;
  return rows;
}
std::map<std::string, References>& GroupReferences() {
  static std::map<std::string, References> refs;
  return refs;
}

}  // namespace

void AddRow(const std::string& group, const std::string& label,
            std::int64_t destination_bytes,
            std::function<void(benchmark::State&)> body) {
  Rows().push_back({group, label});
  benchmark::RegisterBenchmark(
      (group + "/" + label).c_str(),
      [destination_bytes, body](benchmark::State& state) {
        body(state);
        state.SetBytesProcessed(state.iterations() * destination_bytes);
      })
      ->Unit(benchmark::kMillisecond);
}

void SetReferences(const std::string& group, const std::string& first,
                   const std::string& second) {
  GroupReferences()[group] = {first, second};
}

namespace {

std::int64_t ImageBytes(Size s, int bpp) {
  return std::int64_t{AlignedRowBytes(s.width, bpp)} * s.height;
}

const char* KernelLabel(bool bilinear, bool plain) {
  if (plain) return bilinear ? "plain_bilinear" : "plain_nearest";
  return bilinear ? "ours_bilinear" : "ours_nearest";
}

void SetPlain(bool plain) {
#ifdef SKEWMEND_BENCH_PLAIN_ROWS
  cpu::SetPlainKernels(plain);
#else
  (void)plain;
#endif
}

// One kernel through the export, into a white destination prepared once:
// each call rewrites the same pixels.
void AddKernelRow(const Case& c, bool bilinear, bool plain) {
  const Placement p = PlaceRotation(c);
  AddRow(GroupName(c), KernelLabel(bilinear, plain),
         ImageBytes(p.destination, c.bpp),
         [c, p, bilinear, plain](benchmark::State& state) {
           Image source = SourcePage(c.dpi, c.bpp);
           Image destination(p.destination.width, p.destination.height, c.bpp);
           std::fill(destination.bytes.begin(), destination.bytes.end(),
                     c.bpp == 1 ? 0x00 : 0xFF);
           SKEWMEND rec{};
           rec.cbSize = sizeof rec;
           rec.srcimg = source.Desc();
           rec.dstimg = destination.Desc();
           rec.pos1 = p.pos1;
           rec.pos2 = p.pos2;
           rec.bpp = c.bpp;
           rec.radian = p.radian;
           rec.correct = bilinear ? 1 : 0;
           SetPlain(plain);
           if (fnSkewmend(&rec) != 0) state.SkipWithError("fnSkewmend refused");
           for (auto _ : state) {
             fnSkewmend(&rec);
             benchmark::ClobberMemory();
           }
           SetPlain(false);
         });
}

// The floor: copying a destination's bytes once.
void AddMemcpyRow(const Case& c) {
  const std::int64_t bytes = ImageBytes(PlaceRotation(c).destination, c.bpp);
  AddRow(GroupName(c), "memcpy_destination", bytes,
         [bytes](benchmark::State& state) {
           std::vector<std::uint8_t> from(bytes, 0x5A), to(bytes);
           for (auto _ : state) {
             std::memcpy(to.data(), from.data(), to.size());
             benchmark::ClobberMemory();
           }
         });
}

// A scan of the page turned clockwise on a light grey scanner lid, and the
// record a driver hands over to put it upright in an A4 destination.
struct Scan {
  std::unique_ptr<Image> scan, destination;
  SKEWMEND2 rec;
};

constexpr double kScanTilt = 2.5;

std::shared_ptr<Scan> RenderScan(int dpi, int bpp) {
  auto s = std::make_shared<Scan>();
  Image page = SourcePage(dpi, bpp);
  const double tilt = kScanTilt * kPi / 180;
  const Size box = RotatedSize(page.width, page.height, tilt);
  const int border = dpi / 5;
  s->scan = std::make_unique<Image>(box.width + 2 * border,
                                    box.height + 2 * border, bpp);
  Image& scan = *s->scan;
  for (int y = 0; y < scan.height; ++y)
    for (int x = 0; x < scan.width * bpp / 8; ++x)
      scan.bytes[std::size_t(y) * scan.rowbytes + x] =
          bpp == 8 ? 205 : static_cast<std::uint8_t>(205 - 6 * (x % 3));

  SKEWMEND tilt_it{};
  tilt_it.srcimg = page.Desc();
  tilt_it.dstimg = scan.Desc();
  tilt_it.pos1 = {page.width / 2, page.height / 2};
  tilt_it.pos2 = {scan.width / 2, scan.height / 2};
  tilt_it.bpp = bpp;
  tilt_it.radian = -tilt;
  fnSkewmend(&tilt_it);

  // Where the page's corners went: (dx, dy) from the centre lands at
  // (dx cos + dy sin, -dx sin + dy cos) for the angle -tilt.
  auto corner = [&](double dx, double dy) {
    const double c = std::cos(-tilt), sn = std::sin(-tilt);
    return IMAGEPOINT{
        tilt_it.pos2.x + static_cast<int>(std::lround(dx * c + dy * sn)),
        tilt_it.pos2.y + static_cast<int>(std::lround(-dx * sn + dy * c))};
  };
  const double hw = page.width / 2.0, hh = page.height / 2.0;
  s->destination = std::make_unique<Image>(page.width, page.height, bpp);
  SKEWMEND2& rec = s->rec;
  rec = SKEWMEND2{};
  rec.cbSize = SKEWMEND2_V136_SIZE;
  rec.srcimg = scan.Desc();
  rec.dstimg = s->destination->Desc();
  rec.slant = {1000, static_cast<int>(std::lround(1000 * std::tan(tilt)))};
  rec.leftTop = corner(-hw, -hh);
  rec.rightTop = corner(hw, -hh);
  rec.leftBottom = corner(-hw, hh);
  rec.rightBottom = corner(hw, hh);
  rec.bpp = bpp;
  rec.srcWidth = scan.width;
  rec.dstWidth = page.width;
  rec.fillMode = 1;  // the background estimated from the scan's border
  rec.bgThreshold = bpp == 8 ? 150 : 0x969696;
  rec.xResolution = rec.yResolution = dpi;
  return s;
}

// One scan per depth and resolution: the deskew and its rotation alone read
// and write the same buffers, so their placement in memory cannot tell the
// two rows apart.
std::shared_ptr<Scan> MakeScan(int dpi, int bpp) {
  static std::map<std::pair<int, int>, std::shared_ptr<Scan>> scans;
  std::shared_ptr<Scan>& scan = scans[{dpi, bpp}];
  if (!scan) scan = RenderScan(dpi, bpp);
  return scan;
}

// The deskew beside the rotation it builds, run alone: the difference is the
// background estimate, the fill and the driver.
void AddDeskewRows(int dpi, int bpp) {
  char name[64];
  std::snprintf(name, sizeof name, "%ddpi/%dbit/deskew%+gdeg", dpi, bpp,
                kScanTilt);
  const std::string group = name;
  const std::int64_t bytes = ImageBytes({A4Width(dpi), A4Height(dpi)}, bpp);
  AddRow(group, "fnSkewmend2_fill_auto", bytes,
         [dpi, bpp](benchmark::State& state) {
           std::shared_ptr<Scan> s = MakeScan(dpi, bpp);
           if (fnSkewmend2(&s->rec) != 0)
             state.SkipWithError("fnSkewmend2 refused");
           for (auto _ : state) {
             fnSkewmend2(&s->rec);
             benchmark::ClobberMemory();
           }
         });
  AddRow(group, "kernel_alone", bytes, [dpi, bpp](benchmark::State& state) {
    std::shared_ptr<Scan> s = MakeScan(dpi, bpp);
    SKEWMEND rotation{};
    if (!BuildFitRotation(FitWorkingCopy(s->rec), kAlignRight, &rotation) ||
        fnSkewmend(&rotation) != 0)
      state.SkipWithError("the deskew's rotation was refused");
    for (auto _ : state) {
      fnSkewmend(&rotation);
      benchmark::ClobberMemory();
    }
  });
  SetReferences(group, "fnSkewmend2_fill_auto", "");
}

void RegisterRows(const std::vector<int>& dpis) {
  for (int dpi : dpis) {
    for (int bpp : {24, 8, 1}) {
      for (double degrees : {0.5, 2.5, -3.0, 45.0, 90.0}) {
        const Case c{dpi, bpp, degrees};
        for (bool bilinear : {false, true}) AddKernelRow(c, bilinear, false);
#ifdef SKEWMEND_BENCH_PLAIN_ROWS
        for (bool bilinear : {false, true}) AddKernelRow(c, bilinear, true);
#endif
        AddOpenCvRows(c);
        AddLeptonicaRows(c);
        AddMemcpyRow(c);
        SetReferences(GroupName(c), "ours_nearest", "ours_bilinear");
      }
    }
    for (int bpp : {24, 8}) AddDeskewRows(dpi, bpp);
  }
}

// Collects every row's times for the summary: the median of the
// repetitions, or of the single runs when only they are reported.  The time
// is the thread's processor time: every row runs on the calling thread
// alone, and on a shared machine that is what other work disturbs least.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal, so a saved run reads as plain text.
  CollectingReporter()
      : ConsoleReporter(isatty(fileno(stdout)) ? OO_ColorTabular : OO_Tabular) {
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration)
        times_[name].push_back(run.GetAdjustedCPUTime());
      else if (run.aggregate_name == "median")
        medians_[name] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // The median in milliseconds, or a negative value when the row did not run.
  double Median(const std::string& name) const {
    auto median = medians_.find(name);
    if (median != medians_.end()) return median->second;
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return -1;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const std::size_t n = t.size();
    return n % 2 ? t[n / 2] : (t[n / 2 - 1] + t[n / 2]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
  std::map<std::string, double> medians_;
};

std::string Ratio(double numerator, double denominator) {
  if (numerator < 0 || denominator <= 0) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", numerator / denominator);
  return text;
}

void PrintSummary(const CollectingReporter& r) {
  std::printf(
      "\n## Medians (ms of processor time) and ratios: reference time / row "
      "time\n");
  std::string group;
  for (const Row& row : Rows()) {
    const double ms = r.Median(row.group + "/" + row.label);
    if (ms < 0) continue;  // filtered out or failed
    const References& refs = GroupReferences()[row.group];
    const bool two = !refs.second.empty();
    if (row.group != group) {
      group = row.group;
      std::printf("\n%s\n\n| row | ms | %s / row |", group.c_str(),
                  refs.first.c_str());
      if (two) std::printf(" %s / row |", refs.second.c_str());
      std::printf(two ? "\n|---|---:|---:|---:|\n" : "\n|---|---:|---:|\n");
    }
    std::printf("| %s | %.2f | %s |", row.label.c_str(), ms,
                Ratio(r.Median(row.group + "/" + refs.first), ms).c_str());
    if (two)
      std::printf(" %s |",
                  Ratio(r.Median(row.group + "/" + refs.second), ms).c_str());
    std::printf("\n");
  }
}

// One line per case with every row's median, for a table at a glance.
void PrintCaseLines(const CollectingReporter& r) {
  const char* const columns[] = {"ours_nearest",
                                 "ours_bilinear",
                                 "plain_nearest",
                                 "plain_bilinear",
                                 "opencv_warpAffine_nearest",
                                 "opencv_warpAffine_linear",
                                 "opencv_rotate",
                                 "leptonica_sampling",
                                 "leptonica_areamap",
                                 "leptonica_shear",
                                 "leptonica_rotate90",
                                 "memcpy_destination"};
  std::vector<std::string> groups;
  for (const Row& row : Rows())
    if (GroupReferences()[row.group].first == "ours_nearest" &&
        (groups.empty() || groups.back() != row.group))
      groups.push_back(row.group);
  std::vector<const char*> shown;
  for (const char* column : columns)
    for (const std::string& g : groups)
      if (r.Median(g + "/" + column) >= 0) {
        shown.push_back(column);
        break;
      }
  std::printf("\n## Every case on one line (ms)\n\n| case |");
  for (const char* column : shown) std::printf(" %s |", column);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < shown.size(); ++i) std::printf("---:|");
  std::printf("\n");
  for (const std::string& g : groups) {
    bool ran = false;
    for (const char* column : shown) ran |= r.Median(g + "/" + column) >= 0;
    if (!ran) continue;
    std::printf("| %s |", g.c_str());
    for (const char* column : shown) {
      const double ms = r.Median(g + "/" + column);
      if (ms < 0)
        std::printf(" |");
      else
        std::printf(" %.2f |", ms);
    }
    std::printf("\n");
  }
}

// The goals set for the kernels, each a ratio of our time to a peer's in
// this run; angles empty means every angle that has both rows.
struct Target {
  const char* goal;
  int bpp;
  std::vector<double> angles;
  const char* ours;
  const char* peer;
  double at_most;
};

void PrintTargets(const CollectingReporter& r, int dpi) {
  const std::vector<double> all{0.5, 2.5, -3.0, 45.0, 90.0};
  const std::vector<double> slight{0.5, 2.5, -3.0, 45.0};
  const std::vector<Target> targets = {
      {"nearest 4x faster than OpenCV nearest",
       24,
       {2.5},
       "ours_nearest",
       "opencv_warpAffine_nearest",
       0.25},
      {"nearest 4x faster than OpenCV nearest",
       8,
       {2.5},
       "ours_nearest",
       "opencv_warpAffine_nearest",
       0.25},
      {"nearest within 2.5x of the memcpy floor",
       24,
       {2.5},
       "ours_nearest",
       "memcpy_destination",
       2.5},
      {"nearest within 6x of the memcpy floor",
       8,
       {2.5},
       "ours_nearest",
       "memcpy_destination",
       6},
      {"quarter turn 3x faster than warpAffine",
       24,
       {90},
       "ours_nearest",
       "opencv_warpAffine_nearest",
       1 / 3.0},
      {"quarter turn 3x faster than warpAffine",
       8,
       {90},
       "ours_nearest",
       "opencv_warpAffine_nearest",
       1 / 3.0},
      {"quarter turn no slower than cv::rotate",
       24,
       {90},
       "ours_nearest",
       "opencv_rotate",
       1},
      {"quarter turn no slower than cv::rotate",
       8,
       {90},
       "ours_nearest",
       "opencv_rotate",
       1},
      {"bilinear 2x faster than OpenCV linear", 24, all, "ours_bilinear",
       "opencv_warpAffine_linear", 0.5},
      {"bilinear 2x faster than OpenCV linear", 8, all, "ours_bilinear",
       "opencv_warpAffine_linear", 0.5},
      {"1-bit nearest 10x faster than sampling", 1, slight, "ours_nearest",
       "leptonica_sampling", 0.1},
      {"1-bit nearest within 2x of two-shear", 1, slight, "ours_nearest",
       "leptonica_shear", 2},
      {"1-bit quarter turn no slower than pixRotate90",
       1,
       {90},
       "ours_nearest",
       "leptonica_rotate90",
       1},
      {"1-bit bilinear 2x faster than sampling", 1, slight, "ours_bilinear",
       "leptonica_sampling", 0.5},
  };
  std::printf("\n## Targets at %d dpi: our time / peer time\n\n", dpi);
  std::printf(
      "| goal | case | ours ms | peer | peer ms | ratio | at most |"
      " met |\n|---|---|---:|---|---:|---:|---:|---|\n");
  for (const Target& t : targets) {
    for (double degrees : t.angles.empty() ? all : t.angles) {
      const std::string group = GroupName({dpi, t.bpp, degrees});
      const double ours = r.Median(group + "/" + t.ours);
      const double peer = r.Median(group + "/" + t.peer);
      if (ours < 0 || peer < 0) continue;
      const double ratio = ours / peer;
      std::printf("| %s | %s | %.2f | %s | %.2f | %.2f | %.2f | %s |\n", t.goal,
                  group.c_str(), ours, t.peer, peer, ratio, t.at_most,
                  ratio <= t.at_most ? "yes" : "no");
    }
  }
  for (int bpp : {24, 8}) {
    char group[64];
    std::snprintf(group, sizeof group, "%ddpi/%dbit/deskew%+gdeg", dpi, bpp,
                  kScanTilt);
    const double deskew =
        r.Median(std::string(group) + "/fnSkewmend2_fill_auto");
    const double alone = r.Median(std::string(group) + "/kernel_alone");
    if (deskew < 0 || alone < 0) continue;
    std::printf(
        "| deskew within 1.3x of the kernel alone | %s | %.2f |"
        " kernel_alone | %.2f | %.2f | 1.30 | %s |\n",
        group, deskew, alone, deskew / alone,
        deskew / alone <= 1.3 ? "yes" : "no");
  }
}

// Takes --dpi=LIST out of the arguments; the rest go to Google Benchmark.
std::vector<int> TakeResolutions(int* argc, char** argv) {
  std::vector<int> dpis{300};
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--dpi=", 6) == 0) {
      dpis.clear();
      for (const char* p = argv[i] + 6; *p;) {
        char* end;
        const long dpi = std::strtol(p, &end, 10);
        if (end == p || dpi < 50 || dpi > 1200) {
          std::fprintf(stderr, "--dpi wants numbers from 50 to 1200: %s\n",
                       argv[i]);
          std::exit(2);
        }
        dpis.push_back(static_cast<int>(dpi));
        p = *end == ',' ? end + 1 : end;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return dpis;
}

}  // namespace
}  // namespace skewmend::bench

int main(int argc, char** argv) {
  using namespace skewmend::bench;
  const std::vector<int> dpis = TakeResolutions(&argc, argv);
  RegisterRows(dpis);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::AddCustomContext("OpenCV", OpenCvDescription());
  benchmark::AddCustomContext("Leptonica", LeptonicaDescription());
#ifdef SKEWMEND_BENCH_PLAIN_ROWS
  benchmark::AddCustomContext("plain rows", "the plain reference kernels");
#else
  benchmark::AddCustomContext("plain rows", "none: no switch in this build");
#endif
  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  PrintCaseLines(reporter);
  for (int dpi : dpis) PrintTargets(reporter, dpi);
  benchmark::Shutdown();
  return 0;
}
