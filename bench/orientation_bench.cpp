// Which way is up, on seeded sets of rendered pages, beside Leptonica's
// pixOrientDetect with makeOrientDecision, in one run on the same pages.
//
// The sets: "rendered" is the first benchmark's, pages of five faces (one
// typewriter-like, monospaced and double-spaced) in one and two columns and
// pages without enough text (blank, a picture, three lines); then the sets
// the orientation tests hold (tests/support/text_page.h): Latin faces, typed
// pages at 480 dpi whose file tells the truth, nothing or 72 dpi, Cyrillic
// and Greek, scripts without Latin's cue (Hebrew, Japanese, a headline
// script), and pages without letters (blocks, tables, forms, pictures,
// noise, symmetric marks).  Every page is turned by 0, 90, 180 and 270
// degrees, tilted by up to 3 degrees, with scanner blur, noise and shading,
// at 8 or 1 bit.
//
// Prints, per set and method, the pages decided rightly, wrongly and left
// unsure, the pages due to be unsure that were decided (rightly by chance,
// or wrongly), and the median time per page (Leptonica's including its
// conversion to 1 bit).  Then, for our detector: the margin, as the pages
// turned wrongly, decided where unsure was due and left unsure, were its
// thresholds other than they are; and how often its turn was right in each
// band of the evidence's strength, beside the confidence it gave (the
// detector's calibration table comes from this).  Run it on one core:
//   taskset -c N skewmend_orientation_bench [set ...]
// SKEWMEND_BENCH_VERBOSE=1 prints every page's evidence,
// SKEWMEND_BENCH_DUMP=folder writes every page there as a PGM file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "find/orientation.h"
#include "support/text_page.h"

#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

using skewmend::test::GreyPage;
using skewmend::test::PageRecipe;
using skewmend::test::RecipeScan;
using skewmend::test::TextStyle;

struct Page {
  std::string set, name;
  int expected;  // a turn, or -1 when the page must come out unsure
  int truth;     // the turn, or -1 for a page without letters
  int bpp;
  int dpi_tag = 300;
  RecipeScan scan;
};

struct Tally {
  int right = 0, wrong = 0, unsure = 0;  // pages that may be decided
  // Pages that must come out unsure: kept so, or decided anyway (rightly
  // by chance, or wrongly).
  int kept_unsure = 0, lucky = 0, guessed_wrong = 0;
  std::vector<double> ms;
  void Count(const Page& page, int decided) {
    if (page.expected < 0) {
      if (decided < 0)
        ++kept_unsure;
      else
        (decided == page.truth ? lucky : guessed_wrong) += 1;
    } else if (decided < 0) {
      ++unsure;
    } else {
      (decided == page.expected ? right : wrong) += 1;
    }
  }
  double Median() {
    std::sort(ms.begin(), ms.end());
    return ms.empty() ? 0.0 : ms[ms.size() / 2];
  }
};

// Elapsed wall time on a clock that never steps back; time lost to other processes is included,
// hence the advice to keep to one core.
double Now() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The first benchmark's set, drawn as it always was.
void AddRenderedSet(std::vector<Page>* pages) {
  struct Face {
    const char* font;
    double points, spacing;
  };
  const Face faces[] = {{"DejaVu Sans", 10, 1.3},
                        {"DejaVu Serif", 11, 1.3},
                        {"DejaVu Sans Mono", 12, 2.0},  // typewritten
                        {"DejaVu Sans Condensed", 9, 1.25},
                        {"DejaVu Serif Condensed", 10, 1.3}};
  std::uint32_t seed = 1;
  auto add = [&](const std::string& name, const GreyPage& upright, int turn,
                 int expected) {
    for (int bpp : {8, 1}) {
      const double tilt = static_cast<int>(seed * 37 % 61 - 30) / 10.0;
      Page page;
      page.set = "rendered";
      page.name = name + " turn " + std::to_string(turn) + " " +
                  std::to_string(bpp) + " bit";
      page.expected = expected < 0 ? -1 : turn;
      page.truth = page.expected;
      page.bpp = bpp;
      page.scan.grey = skewmend::test::Tilt(
          skewmend::test::TurnClockwise(upright, turn), tilt);
      skewmend::test::AddScannerLook(&page.scan.grey, seed++);
      if (bpp == 1)
        page.scan.bits =
            skewmend::test::PackBits(page.scan.grey, &page.scan.bit_rowbytes);
      pages->push_back(std::move(page));
    }
  };
  for (const Face& face : faces) {
    for (int columns : {1, 2}) {
      TextStyle style;
      style.font = face.font;
      style.points = face.points;
      style.line_spacing = face.spacing;
      style.columns = columns;
      const GreyPage upright = skewmend::test::RenderTextPage(style, seed);
      for (int turn : {0, 90, 180, 270})
        add(std::string(face.font) + (columns == 2 ? " 2 columns" : ""),
            upright, turn, 0);
    }
  }
  TextStyle three_lines;
  three_lines.max_lines = 3;
  const GreyPage blank{2480, 3508,
                       std::vector<unsigned char>(2480 * 3508, 250)};
  const GreyPage without_text[] = {
      blank, skewmend::test::RenderPicture(2480, 3508, 3),
      skewmend::test::RenderTextPage(three_lines, 4)};
  const char* names[] = {"blank", "picture", "three lines"};
  for (int i = 0; i < 3; ++i)
    for (int turn : {0, 90}) add(names[i], without_text[i], turn, -1);
}

skewmend::find::Orientation Ours(Page& page) {
  skewmend::find::Orientation found;
  skewmend::find::DetectOrientation(page.scan.Desc(), page.bpp, page.dpi_tag,
                                    page.dpi_tag, {}, &found);
  return found;
}

#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
int Leptonica(Page& page) {
  const GreyPage& g = page.scan.grey;
  const int w = g.width, h = g.height;
  PIX* binary = nullptr;
  if (page.bpp == 1) {  // a colour page is given to it in grey
    binary = pixCreate(w, h, 1);
    l_uint32* data = pixGetData(binary);
    const int wpl = pixGetWpl(binary);
    for (int y = 0; y < h; ++y) {
      l_uint32* line = data + y * wpl;
      const unsigned char* row =
          page.scan.bits.data() + y * page.scan.bit_rowbytes;
      for (int b = 0; b < page.scan.bit_rowbytes; ++b)
        SET_DATA_BYTE(line, b, row[b]);
    }
  } else {
    PIX* grey = pixCreate(w, h, 8);
    l_uint32* data = pixGetData(grey);
    const int wpl = pixGetWpl(grey);
    for (int y = 0; y < h; ++y) {
      l_uint32* line = data + y * wpl;
      const unsigned char* row = g.pixels.data() + y * w;
      for (int x = 0; x < w; ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    binary = pixConvertTo1(grey, 128);
    pixDestroy(&grey);
  }
  l_float32 up = 0, left = 0;
  l_int32 orient = L_TEXT_ORIENT_UNKNOWN;
  if (pixOrientDetect(binary, &up, &left, 0, 0) == 0)
    makeOrientDecision(up, left, 0, 0, &orient, 0);
  pixDestroy(&binary);
  switch (orient) {
    case L_TEXT_ORIENT_UP:
      return 0;
    case L_TEXT_ORIENT_RIGHT:
      return 90;  // the text's top faces right
    case L_TEXT_ORIENT_DOWN:
      return 180;
    case L_TEXT_ORIENT_LEFT:
      return 270;
    default:
      return -1;
  }
}
#endif

void Print(const std::string& set, const char* method, Tally& t) {
  std::printf(
      "| %-15s | %-10s | %5d | %5d | %6d | %7d of %-3d | %5d | %5d | "
      "%7.1f |\n",
      set.c_str(), method, t.right, t.wrong, t.unsure, t.kept_unsure,
      t.kept_unsure + t.lucky + t.guessed_wrong, t.lucky, t.guessed_wrong,
      t.Median());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> sets(argv + 1, argv + argc);
  if (sets.empty()) {
    sets.push_back("rendered");
    for (const std::string& s : skewmend::test::OrientationSetNames())
      sets.push_back(s);
  }
#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
  setMsgSeverity(L_SEVERITY_NONE);  // its "not enough confidence" per page
#endif
  const bool verbose = std::getenv("SKEWMEND_BENCH_VERBOSE") != nullptr;
  const char* dump = std::getenv("SKEWMEND_BENCH_DUMP");
  std::map<std::string, Tally> ours, theirs;
  Tally all_ours, all_theirs;
  // Pages at each strength of the evidence, and how often the turn it
  // pointed to, decided or not, was right; beside the confidence given.
  // The bands are those of the detector's calibration table.
  const double bins[] = {0.0, 1.0, 3.0, 6.0, 8.0, 1e9};
  constexpr int kBins = sizeof bins / sizeof *bins - 1;
  int at_level[kBins] = {}, right_at_level[kBins] = {};
  double confidence_at_level[kBins] = {};
  int page_count = 0;
  // Every page's evidence, for the sweep of thresholds.
  struct Measured {
    bool may_decide;  // a page whose turn may be decided
    int truth;
    skewmend::find::Orientation found;
  };
  std::vector<Measured> measured;
  for (const std::string& set : sets) {
    std::vector<Page> pages;
    if (set == "rendered") {
      AddRenderedSet(&pages);
    } else {
      for (const PageRecipe& r : skewmend::test::OrientationRecipes(set)) {
        Page page;
        page.set = r.set;
        page.name = r.name;
        page.expected = r.text && !r.must_be_unsure ? r.turn : -1;
        page.truth = r.text ? r.turn : -1;
        page.bpp = r.bpp;
        page.dpi_tag = r.dpi_tag;
        page.scan = skewmend::test::DrawRecipe(r);
        pages.push_back(std::move(page));
      }
    }
    for (Page& page : pages) {
      ++page_count;
      if (dump != nullptr) {
        const std::string path =
            std::string(dump) + "/" + std::to_string(page_count) + ".pgm";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
          const GreyPage& g = page.scan.grey;
          std::fprintf(f, "P5 %d %d 255\n", g.width, g.height);
          std::fwrite(g.pixels.data(), 1, g.pixels.size(), f);
          std::fclose(f);
        }
      }
      double t0 = Now();
      const skewmend::find::Orientation found = Ours(page);
      const double ms = Now() - t0;
      ours[set].ms.push_back(ms);
      all_ours.ms.push_back(ms);
      ours[set].Count(page, found.degrees);
      all_ours.Count(page, found.degrees);
      measured.push_back({page.expected >= 0, page.truth, found});
      int level = 0;
      while (level + 1 < kBins && found.strength >= bins[level + 1]) ++level;
      ++at_level[level];
      right_at_level[level] += found.leaning_to == page.truth;
      confidence_at_level[level] += found.confidence;
#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
      t0 = Now();
      const int b = Leptonica(page);
      const double lms = Now() - t0;
      theirs[set].ms.push_back(lms);
      all_theirs.ms.push_back(lms);
      theirs[set].Count(page, b);
      all_theirs.Count(page, b);
#else
      const int b = -2;
#endif
      if (verbose)
        std::printf(
            "%-14s %-50s expected %4d  ours %4d  Leptonica %4d  (leaning "
            "%3d, strength %.2f, confidence %.3f, lines %.0f, gaps %.3f / "
            "%.3f, letters %.2f, zone rows %.2f, zone ink %.3f, lean %.2f, "
            "evidence %.2f, up-down %.1f, tilt %.2f, %.1f ms)\n",
            set.c_str(), page.name.c_str(), page.truth, found.degrees, b,
            found.leaning_to, found.strength, found.confidence, found.lines,
            found.row_gap_share, found.column_gap_share, found.letter_share,
            found.zone_rows, found.zone_ink, found.lean, found.letter_evidence,
            found.up_down_score, found.tilt_degrees, ms);
    }
  }
  std::printf("%d pages\n\n", page_count);
  std::printf(
      "| set             | method     | right | wrong | unsure | unsure where "
      "due | lucky | wrong | ms/page |\n");
  std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const std::string& set : sets) {
    Print(set, "skewmend", ours[set]);
#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
    Print(set, "Leptonica", theirs[set]);
#endif
  }
  Print("all", "skewmend", all_ours);
#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
  Print("all", "Leptonica", all_theirs);
#else
  std::printf(
      "Leptonica not found (Debian libleptonica-dev): its rows are skipped\n");
#endif
  // The margin: pages turned wrongly, pages due to be unsure that were
  // decided, and text pages left unsure, were the signs of letters asked at
  // a share of their thresholds and the up-down score at another value.
  std::printf(
      "\n| letter thresholds | up-down score | wrong | decided where unsure "
      "was due | unsure text |\n|---:|---:|---:|---:|---:|\n");
  const skewmend::find::OrientationTuning tuning;
  for (double share : {0.5, 0.6, 0.7, 0.8, 0.9, 1.0, 1.1, 1.2, 1.3}) {
    for (double score : {2.0, 3.0, 4.0}) {
      int wrong = 0, due = 0, unsure = 0;
      for (const Measured& m : measured) {
        const bool decided =
            m.found.letter_evidence >= share && m.found.up_down_score >= score;
        if (!decided) {
          unsure += m.may_decide;
          continue;
        }
        if (!m.may_decide) ++due;
        if (m.found.leaning_to != m.truth && m.truth >= 0) ++wrong;
        if (m.truth < 0 && m.may_decide) ++wrong;
      }
      const bool chosen = share == 1.0 && score == tuning.min_up_down_score;
      std::printf("| %s%.1f | %.0f | %d | %d | %d |\n", chosen ? "**" : "",
                  share, score, wrong, due, unsure);
    }
  }
  std::printf(
      "\n| strength | pages | turn right | (right + 1) / (pages + 2) | mean "
      "confidence |\n|---|---:|---:|---:|---:|\n");
  for (int i = 0; i < kBins; ++i)
    if (at_level[i] > 0)
      std::printf("| %4.1f-%-4.1f | %5d | %5d | %.3f | %.3f |\n", bins[i],
                  std::min(bins[i + 1], 99.0), at_level[i], right_at_level[i],
                  (right_at_level[i] + 1.0) / (at_level[i] + 2.0),
                  confidence_at_level[i] / at_level[i]);
  return 0;
}
