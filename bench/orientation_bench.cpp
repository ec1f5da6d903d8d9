// Which way is up, on a seeded set of rendered pages, beside Leptonica's
// pixOrientDetect with makeOrientDecision: pages of five faces (one of them
// typewriter-like, monospaced and double-spaced) in one and two columns,
// turned by 0, 90, 180 and 270 degrees, tilted by up to 3 degrees, with
// scanner blur, noise and shading, at 8 and 1 bit; and pages without enough
// text to tell (blank, a picture, three lines), which must stay unsure.
// Prints, per method, the pages decided rightly, wrongly and left unsure,
// and the median time per page (Leptonica's including its conversion to 1
// bit).  Run it on one core: taskset -c N skewmend_orientation_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "find/orientation.h"
#include "support/text_page.h"

#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
#include <leptonica/allheaders.h>
#endif

namespace {

using skewmend::test::GreyPage;
using skewmend::test::TextStyle;

// Both forms of a page travel together: grey is filled at either depth, while bits and
// bit_rowbytes are set only when bpp is 1, so readers must look at bpp before touching bits.
struct Page {
  std::string name;
  int expected;  // a turn, or -1 when the page cannot tell
  int bpp;
  GreyPage grey;
  std::vector<unsigned char> bits;
  int bit_rowbytes = 0;
};

// Count adds each page to exactly one of the five counters; the caller appends the times to ms
// itself.
struct Tally {
  int right = 0, wrong = 0, unsure = 0;  // pages with text
  int guessed = 0, kept_unsure = 0;      // pages without
  std::vector<double> ms;
  void Count(const Page& page, int decided) {
    // Without text the only good answer is a negative one, so here a decided turn counts as a
    // guess whatever its value.
    if (page.expected < 0) {
      (decided < 0 ? kept_unsure : guessed) += 1;
    } else if (decided < 0) {
      ++unsure;
    } else {
      (decided == page.expected ? right : wrong) += 1;
    }
  }
  // Sorts ms in place, so the times no longer match the page order afterwards. An even count takes
  // the upper of the two middle values: of 92 times, the one at index 46.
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

std::vector<Page> MakePages() {
  struct Face {
    const char* font;
    double points, spacing;
  };
  const Face faces[] = {{"DejaVu Sans", 10, 1.3},
                        {"DejaVu Serif", 11, 1.3},
                        {"DejaVu Sans Mono", 12, 2.0},  // typewritten
                        {"DejaVu Sans Condensed", 9, 1.25},
                        {"DejaVu Serif Condensed", 10, 1.3}};
  std::vector<Page> pages;
  std::uint32_t seed = 1;
  // Adds an 8-bit and a 1-bit page per call. Only the sign of expected matters: zero or more means
  // the turn itself is the right answer.
  auto add = [&](const std::string& name, const GreyPage& upright, int turn,
                 int expected) {
    for (int bpp : {8, 1}) {
      // The remainder runs from 0 to 60, giving tilts from -3.0 to 3.0 in tenths. Seed 1 gives 37
      // - 30 = 7, or 0.7 degrees; seed 2 gives 13 - 30, which wraps as unsigned until the cast
      // restores -17, or -1.7 degrees.
      const double tilt = static_cast<int>(seed * 37 % 61 - 30) / 10.0;
      Page page;
      page.name = name + " turn " + std::to_string(turn) + " " +
                  std::to_string(bpp) + " bit";
      page.expected = expected < 0 ? -1 : turn;
      page.bpp = bpp;
      page.grey = skewmend::test::Tilt(
          skewmend::test::TurnClockwise(upright, turn), tilt);
      // The seed advances only after the tilt has used it, so the two depths of a page differ in
      // tilt and noise. The look must come before the packing for the bits to carry it.
      skewmend::test::AddScannerLook(&page.grey, seed++);
      if (bpp == 1)
        page.bits = skewmend::test::PackBits(page.grey, &page.bit_rowbytes);
      pages.push_back(std::move(page));
    }
  };
  for (const Face& face : faces) {
    for (int columns : {1, 2}) {
      TextStyle style;
      style.font = face.font;
      style.points = face.points;
      style.line_spacing = face.spacing;
      style.columns = columns;
      // The four turns share one rendering. Each pass of this loop adds eight pages, so the text
      // seeds run 1, 9, 17 and so on; changing the number of pages changes the later texts too.
      const GreyPage upright = skewmend::test::RenderTextPage(style, seed);
      for (int turn : {0, 90, 180, 270})
        add(std::string(face.font) + (columns == 2 ? " 2 columns" : ""),
            upright, turn, 0);
    }
  }
  TextStyle three_lines;
  three_lines.max_lines = 3;
  // A4 at 300 dpi, in an even near-white.
  const GreyPage blank{2480, 3508,
                       std::vector<unsigned char>(2480 * 3508, 250)};
  const GreyPage without_text[] = {
      blank, skewmend::test::RenderPicture(2480, 3508, 3),
      skewmend::test::RenderTextPage(three_lines, 4)};
  const char* names[] = {"blank", "picture", "three lines"};
  for (int i = 0; i < 3; ++i)
    for (int turn : {0, 90}) add(names[i], without_text[i], turn, -1);
  return pages;
}

skewmend::find::Orientation Ours(Page& page) {
  IMAGEDESC desc = page.grey.Desc();
  // The size stays that of the grey page; only the pixel address and the row stride switch to the
  // packed bits.
  if (page.bpp == 1) {
    desc.addr = page.bits.data();
    desc.rowbytes = page.bit_rowbytes;
  }
  skewmend::find::Orientation found;
  skewmend::find::DetectOrientation(desc, page.bpp, 300, 300, {}, &found);
  return found;
}

#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
// Returns the clockwise turn in degrees, or -1 for unsure, on the same scale as Page::expected.
// Building the PIX falls within the measured time, as does the conversion to 1 bit.
int Leptonica(const Page& page) {
  const int w = page.grey.width, h = page.grey.height;
  PIX* binary = nullptr;
  if (page.bpp == 1) {
    binary = pixCreate(w, h, 1);
    l_uint32* data = pixGetData(binary);
    const int wpl = pixGetWpl(binary);
    for (int y = 0; y < h; ++y) {
      l_uint32* line = data + y * wpl;
      // SET_DATA_BYTE puts bytes in pixel order within Leptonica's 32-bit words, which a plain
      // memcpy would not do on a little-endian machine. A packed row must fit in the 4 * wpl bytes
      // of its line.
      const unsigned char* row = page.bits.data() + y * page.bit_rowbytes;
      for (int b = 0; b < page.bit_rowbytes; ++b)
        SET_DATA_BYTE(line, b, row[b]);
    }
  } else {
    PIX* grey = pixCreate(w, h, 8);
    l_uint32* data = pixGetData(grey);
    const int wpl = pixGetWpl(grey);
    for (int y = 0; y < h; ++y) {
      l_uint32* line = data + y * wpl;
      const unsigned char* row = page.grey.pixels.data() + y * w;
      for (int x = 0; x < w; ++x) SET_DATA_BYTE(line, x, row[x]);
    }
    binary = pixConvertTo1(grey, 128);
    pixDestroy(&grey);
  }
  l_float32 up = 0, left = 0;
  // Stays unknown if detection fails, so a failure is counted as unsure. The zeros passed below
  // select the library's default limits and turn its debug output off.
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

// Takes the tally by non-const reference because Median reorders its times.
void Print(const char* method, Tally& t) {
  std::printf("| %-32s | %3d | %3d | %3d | %3d of %d | %6.1f |\n", method,
              t.right, t.wrong, t.unsure, t.kept_unsure,
              t.kept_unsure + t.guessed, t.Median());
}

}  // namespace

int main() {
  // All pages are rendered before the first timing, so drawing them costs neither method anything.
  std::vector<Page> pages = MakePages();
  Tally ours, theirs;
  // Being set is enough, even to an empty value.
  const bool verbose = std::getenv("SKEWMEND_BENCH_VERBOSE") != nullptr;
  for (Page& page : pages) {
    double t0 = Now();
    const skewmend::find::Orientation found = Ours(page);
    ours.ms.push_back(Now() - t0);
    ours.Count(page, found.degrees);
#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
    t0 = Now();
    const int b = Leptonica(page);
    theirs.ms.push_back(Now() - t0);
    theirs.Count(page, b);
#else
    // A value Leptonica() never returns, so a verbose line tells a method that did not run from an
    // unsure one, which shows -1.
    const int b = -2;
#endif
    if (verbose)
      std::printf(
          "%-44s expected %4d  ours %4d  Leptonica %4d  (confidence %.2f, "
          "lines %.0f, gap shares %.3f / %.3f, up-down %.1f)\n",
          page.name.c_str(), page.expected, found.degrees, b, found.confidence,
          found.lines, found.row_gap_share, found.column_gap_share,
          found.up_down_score);
  }
  std::printf("%zu pages at 300 dpi, A4\n\n", pages.size());
  std::printf(
      "| %-32s | right | wrong | unsure | unsure without text | ms/page |\n",
      "method");
  std::printf("|---|---:|---:|---:|---:|---:|\n");
  Print("skewmend DetectOrientation", ours);
#ifdef SKEWMEND_BENCH_WITH_LEPTONICA
  Print("Leptonica pixOrientDetect", theirs);
#else
  std::printf(
      "Leptonica not found (Debian libleptonica-dev): its row is skipped\n");
#endif
  return 0;
}
