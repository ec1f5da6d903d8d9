// The page finder on seeded scans of text pages at 300 dpi: tilt and
// corners against what the generator knows, whole pages through the
// exports, straight and blank pages, and calls it must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "find/synthetic_scan.h"
#include "skewmend.h"
#include "skewmend_find.h"

namespace skewmend {
namespace {

using test::Backing;
using test::MakeScan;
using test::ScanPlan;
using test::SyntheticScan;

constexpr double kMaxTiltError = 0.03;   // degrees
constexpr double kMaxCornerError = 1.5;  // pixels
constexpr double kPi = 3.14159265358979323846;

// A5 pages keep the test quick; the benchmark measures A4.
ScanPlan Plan(std::uint32_t seed, int bpp, Backing backing, double tilt) {
  ScanPlan plan;
  plan.seed = seed;
  plan.bpp = bpp;
  plan.backing = backing;
  plan.tilt_degrees = tilt;
  plan.page_width = 1748;
  plan.page_height = 2480;
  return plan;
}

skewmend_find_result Find(const SyntheticScan& scan,
                          const skewmend_find_settings* settings = nullptr) {
  const skewmend_find_image view = scan.View();
  skewmend_find_result result{};
  EXPECT_EQ(skewmend_find_page(&view, settings, &result), SKEWMEND_FIND_OK);
  return result;
}

// The tilt the fit-to driver derives from a slant, in degrees.
double DriverDegrees(IMAGEPOINT slant) {
  if (slant.x == 0 || slant.y == 0) return 0;
  const double dx = slant.x, dy = slant.y;
  return (dx > dy ? std::atan(dy / dx) : -std::atan(dx / dy)) * 180 / kPi;
}

struct Case {
  std::uint32_t seed;
  int bpp;
  Backing backing;
  double tilt;
};

// --- Tilt and corners on each evidence and depth -----------------------------

TEST(FindPage, TiltAndCornersOfSeededPages) {
  const Case cases[] = {
      // The border against a dark or grey backing.
      {1, 24, Backing::kDark, 11.7},
      {2, 8, Backing::kDark, -4.35},
      {3, 1, Backing::kDark, 0.62},
      {4, 24, Backing::kGrey, -9.1},
      {5, 8, Backing::kGrey, 7.93},
      {6, 1, Backing::kDark, -11.8},
      // Text lines, on white or filling the scan.
      {7, 24, Backing::kWhite, 2.21},
      {8, 8, Backing::kWhite, -10.6},
      {9, 1, Backing::kWhite, 5.4},
      {10, 24, Backing::kFills, -1.37},
      {11, 8, Backing::kFills, 11.95},
      {12, 1, Backing::kFills, -6.66},
      // Small tilts, where whole-pixel effects gather.
      {13, 8, Backing::kWhite, -0.36},
      {14, 24, Backing::kFills, 0.21},
      {15, 1, Backing::kWhite, 0.15},
      {16, 8, Backing::kFills, -0.08},
  };
  for (const Case& c : cases) {
    const SyntheticScan scan = MakeScan(Plan(c.seed, c.bpp, c.backing, c.tilt));
    const skewmend_find_result found = Find(scan);
    const bool edges =
        c.backing == Backing::kDark || c.backing == Backing::kGrey;
    SCOPED_TRACE("seed " + std::to_string(c.seed) + ", " +
                 std::to_string(c.bpp) + " bits, tilt " +
                 std::to_string(scan.tilt_degrees));
    EXPECT_EQ(found.source,
              edges ? SKEWMEND_FIND_EDGES : SKEWMEND_FIND_CONTENT);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, kMaxTiltError);
    EXPECT_GE(found.confidence, 0.5);
    // The driver turns the page by the tilt found, to a ten-thousandth.
    EXPECT_NEAR(DriverDegrees(found.slant), found.tiltDegrees, 1e-4);
    if (edges) {
      for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(found.measuredCorners[i], scan.corners[i], kMaxCornerError)
            << "corner coordinate " << i;
    }
  }
}

TEST(FindPage, DamageAlongTheEdgesDoesNotBendThem) {
  for (const Case& c :
       {Case{51, 8, Backing::kDark, 3.3}, Case{52, 1, Backing::kGrey, -8.8}}) {
    ScanPlan plan = Plan(c.seed, c.bpp, c.backing, c.tilt);
    plan.damaged = true;
    const SyntheticScan scan = MakeScan(plan);
    const skewmend_find_result found = Find(scan);
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    EXPECT_EQ(found.source, SKEWMEND_FIND_EDGES);
    EXPECT_NEAR(found.tiltDegrees, scan.tilt_degrees, kMaxTiltError);
    // The torn corner too lies where its two edges meet.
    for (int i = 0; i < 8; ++i)
      EXPECT_NEAR(found.measuredCorners[i], scan.corners[i], kMaxCornerError)
          << "corner coordinate " << i;
  }
}

// --- Whole pages through the driver ------------------------------------------

// The deskewed 8-bit page against the page before it was tilted, shifted
// by (dx, dy): the mean grey difference away from the edges.
double Difference(const std::vector<unsigned char>& out,
                  const SyntheticScan& scan, int dx, int dy) {
  double sum = 0;
  long long n = 0;
  for (int y = 20; y < scan.page_height - 20; y += 2)
    for (int x = 20; x < scan.page_width - 20; x += 2) {
      sum += std::abs(
          out[static_cast<std::size_t>(y) * scan.page_width + x] -
          scan.page[static_cast<std::size_t>(y + dy) * scan.page_rowbytes + x +
                    dx]);
      ++n;
    }
  return sum / static_cast<double>(n);
}

TEST(FindPage, DeskewedPageIsWholeAndInPlace) {
  struct Deskew {
    double tilt;
    int alignment, correct;
  };
  const Deskew deskews[] = {{4.4, 0, 0},  {4.4, 1, 1}, {-6.2, 0, 1},
                            {-6.2, 1, 0}, {0.0, 0, 0}, {0.0, 1, 0}};
  for (const Deskew& d : deskews) {
    // No blur, shading or noise, so a shift by a pixel shows.
    ScanPlan plan = Plan(21, 8, Backing::kDark, d.tilt);
    plan.blur = false;
    plan.shading = 0;
    plan.noise = 0;
    const SyntheticScan scan = MakeScan(plan);
    skewmend_find_settings settings;
    skewmend_find_default_settings(&settings);
    settings.alignment = d.alignment;
    settings.correct = d.correct;
    const skewmend_find_result found = Find(scan, &settings);
    SCOPED_TRACE("tilt " + std::to_string(d.tilt) + ", alignment " +
                 std::to_string(d.alignment) + ", bilinear " +
                 std::to_string(d.correct));
    ASSERT_EQ(found.pageWidth, scan.page_width);
    ASSERT_EQ(found.pageHeight, scan.page_height);

    // A destination wider than the page, so the right alignment moves it.
    const int extra = 10, width = scan.page_width + extra;
    std::vector<unsigned char> out(
        static_cast<std::size_t>(width) * scan.page_height, 7);
    SKEWMEND2 rec{};
    rec.cbSize = SKEWMEND2_V136_SIZE;
    rec.srcimg.addr = const_cast<unsigned char*>(scan.pixels.data());
    rec.srcimg.rowbytes = scan.rowbytes;
    rec.srcimg.im_h = scan.height;
    rec.srcimg.srect = {0, 0, scan.width, scan.height};
    rec.dstimg.addr = out.data();
    rec.dstimg.rowbytes = width;
    rec.dstimg.im_h = scan.page_height;
    rec.dstimg.srect = {0, 0, found.pageWidth, found.pageHeight};
    rec.bpp = 8;
    rec.correct = static_cast<unsigned char>(d.correct);
    rec.srcWidth = scan.width;
    rec.dstWidth = width;
    skewmend_find_to_record(&found, &rec);
    ASSERT_EQ(d.alignment == 1 ? fnSkewmend2(&rec) : fnSkewmend3(&rec), 0);
    // Seen from the page's own first column.
    const int left = d.alignment == 1 ? extra : 0;
    std::vector<unsigned char> page(static_cast<std::size_t>(scan.page_width) *
                                    scan.page_height);
    for (int y = 0; y < scan.page_height; ++y)
      std::memcpy(&page[static_cast<std::size_t>(y) * scan.page_width],
                  &out[static_cast<std::size_t>(y) * width + left],
                  static_cast<std::size_t>(scan.page_width));

    // Every edge row and column is page, none backing or left unwritten:
    // the paper is above 200, the backing below 60, and a row along a
    // tilted edge is partly both.
    auto mean_line = [&](int x0, int y0, int dx, int dy, int n) {
      double sum = 0;
      for (int i = 0; i < n; ++i)
        sum += page[static_cast<std::size_t>(y0 + i * dy) * scan.page_width +
                    x0 + i * dx];
      return sum / n;
    };
    const int w = scan.page_width, h = scan.page_height;
    EXPECT_GT(mean_line(0, 0, 1, 0, w), 120) << "top row";
    EXPECT_GT(mean_line(0, h - 1, 1, 0, w), 120) << "bottom row";
    EXPECT_GT(mean_line(0, 0, 0, 1, h), 120) << "left column";
    EXPECT_GT(mean_line(w - 1, 0, 0, 1, h), 120) << "right column";
    // And the page sits where it was: shifted by a row or a column it
    // matches worse.
    const double in_place = Difference(page, scan, 0, 0);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx != 0 || dy != 0) {
          EXPECT_LT(in_place, Difference(page, scan, dx, dy))
              << "shifted by " << dx << "," << dy;
        }
  }
}

// --- Straight, blank and unsure ----------------------------------------------

TEST(FindPage, StraightPagesStayStraight) {
  const Case cases[] = {{31, 8, Backing::kDark, 0.0},
                        {32, 24, Backing::kWhite, 0.0},
                        {33, 1, Backing::kFills, 0.004}};
  for (const Case& c : cases) {
    const SyntheticScan scan = MakeScan(Plan(c.seed, c.bpp, c.backing, c.tilt));
    const skewmend_find_result found = Find(scan);
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    EXPECT_EQ(found.tiltDegrees, 0.0);
    EXPECT_EQ(found.slant.x, 1000000);
    EXPECT_EQ(found.slant.y, 0);
    // The upright page is the corners' rectangle.
    EXPECT_EQ(found.leftTop.x, found.leftBottom.x);
    EXPECT_EQ(found.leftTop.y, found.rightTop.y);
    EXPECT_EQ(found.rightTop.x - found.leftTop.x, found.pageWidth);
    EXPECT_EQ(found.leftBottom.y - found.leftTop.y, found.pageHeight);
  }
}

TEST(FindPage, BlankPagesAreUprightAndUnsure) {
  // Also with settings that report every tilt, however small: a page left
  // upright still gets the upright slant.
  skewmend_find_settings every_tilt;
  skewmend_find_default_settings(&every_tilt);
  every_tilt.uprightDegrees = 0;
  every_tilt.uprightContentDegrees = 0;
  for (const Backing backing : {Backing::kWhite, Backing::kFills})
    for (const skewmend_find_settings* settings :
         {static_cast<const skewmend_find_settings*>(nullptr),
          static_cast<const skewmend_find_settings*>(&every_tilt)}) {
      SCOPED_TRACE(settings ? "every tilt reported" : "default settings");
      ScanPlan plan = Plan(41, 8, backing, 3.0);
      plan.blank = true;
      plan.noise = 8;
      const SyntheticScan scan = MakeScan(plan);
      const skewmend_find_result found = Find(scan, settings);
      EXPECT_EQ(found.source, SKEWMEND_FIND_CONTENT);
      EXPECT_EQ(found.tiltDegrees, 0.0);
      EXPECT_EQ(found.slant.x, 1000000);
      EXPECT_EQ(found.slant.y, 0);
      EXPECT_LT(found.confidence, 0.5);
      // The whole scan, unrotated.
      EXPECT_EQ(found.leftTop.x, 0);
      EXPECT_EQ(found.leftTop.y, 0);
      EXPECT_EQ(found.pageWidth, scan.width);
      EXPECT_EQ(found.pageHeight, scan.height);
    }
}

TEST(FindPage, ScanWiderThanShortColumnsIsSearched) {
  // 40 000 columns at the working resolution (a long strip that says 75
  // dpi): more than a 16-bit column number holds.  Dashed lines, upright.
  const int width = 40000, height = 96;
  std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height,
                                    240);
  for (int y = 8; y < height - 8; y += 12)
    for (int x = 0; x < width; ++x)
      if ((x / 40) % 2 == 0)
        pixels[static_cast<std::size_t>(y) * width + x] = 20;
  const skewmend_find_image image{
      pixels.data(), width, width, height, 8, 75, 75, 0};
  skewmend_find_result found{};
  ASSERT_EQ(skewmend_find_page(&image, nullptr, &found), SKEWMEND_FIND_OK);
  EXPECT_EQ(found.source, SKEWMEND_FIND_CONTENT);
  EXPECT_GE(found.confidence, 0.5);
  EXPECT_EQ(found.slant.y, 0);
}

// --- Calls it refuses
// ---------------------------------------------------------

TEST(FindPage, RefusesBadImagesAndSettings) {
  std::vector<unsigned char> pixels(64 * 64, 255);
  const skewmend_find_image good{pixels.data(), 64, 64, 64, 8, 300, 300, 0};
  skewmend_find_result result;
  std::memset(&result, 0x5A, sizeof result);
  const skewmend_find_result before = result;

  struct Bad {
    const char* what;
    skewmend_find_image image;
  };
  std::vector<Bad> bad = {{"null pixels", good},
                          {"no width", good},
                          {"no rows", good},
                          {"16 bits", good},
                          {"short rows", good}};
  bad[0].image.addr = nullptr;
  bad[1].image.width = 0;
  bad[2].image.height = 0;
  bad[3].image.bpp = 16;
  bad[4].image.rowbytes = 63;
  for (const Bad& b : bad) {
    EXPECT_EQ(skewmend_find_page(&b.image, nullptr, &result),
              SKEWMEND_FIND_BAD_IMAGE)
        << b.what;
    EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0) << b.what;
  }
  EXPECT_EQ(skewmend_find_page(nullptr, nullptr, &result),
            SKEWMEND_FIND_BAD_IMAGE);
  EXPECT_EQ(skewmend_find_page(&good, nullptr, nullptr),
            SKEWMEND_FIND_BAD_IMAGE);

  skewmend_find_settings settings;
  skewmend_find_default_settings(&settings);
  settings.maxTiltDegrees = 45.5;  // more than a page's edges can tell
  EXPECT_EQ(skewmend_find_page(&good, &settings, &result),
            SKEWMEND_FIND_BAD_SETTINGS);
  skewmend_find_default_settings(&settings);
  settings.alignment = 2;
  EXPECT_EQ(skewmend_find_page(&good, &settings, &result),
            SKEWMEND_FIND_BAD_SETTINGS);
  EXPECT_EQ(std::memcmp(&result, &before, sizeof result), 0);

  // A bottom-up buffer (negative stride) is read, not refused.
  const skewmend_find_image bottom_up{
      pixels.data() + 63 * 64, -64, 64, 64, 8, 0, 0, 0};
  EXPECT_EQ(skewmend_find_page(&bottom_up, nullptr, &result), SKEWMEND_FIND_OK);
}

// A host built against an older header passes a smaller result: the
// library fills the fields it knows and not a byte past them, the same as
// a whole result holds; one smaller than the first form is refused.  The
// function of the plain name, called by hosts built before the size was
// passed, fills the first form.
TEST(FindPage, FillsTheResultAsLargeAsTheHostsHeaderHasIt) {
  const SyntheticScan scan = MakeScan(Plan(31, 8, Backing::kDark, 2.5));
  const skewmend_find_image view = scan.View();
  skewmend_find_result whole{};
  ASSERT_EQ(skewmend_find_page(&view, nullptr, &whole), SKEWMEND_FIND_OK);
  ASSERT_NE(whole.sidesSeen, 0);  // something past the first form to keep

  constexpr std::size_t kFirstForm = offsetof(skewmend_find_result, sidesSeen);
  using PlainName =
      int (*)(const skewmend_find_image*, const skewmend_find_settings*,
              skewmend_find_result*);
  const PlainName plain = &(skewmend_find_page);
  for (std::size_t size :
       {kFirstForm, kFirstForm + sizeof(int), sizeof(skewmend_find_result)}) {
    SCOPED_TRACE(size);
    skewmend_find_result result;
    std::memset(&result, 0x5A, sizeof result);
    const skewmend_find_result before = result;
    ASSERT_EQ(skewmend_find_page_sized(&view, nullptr, &result, size),
              SKEWMEND_FIND_OK);
    const auto* got = reinterpret_cast<const unsigned char*>(&result);
    EXPECT_EQ(std::memcmp(got, &whole, size), 0);
    EXPECT_EQ(
        std::memcmp(got + size,
                    reinterpret_cast<const unsigned char*>(&before) + size,
                    sizeof result - size),
        0);
    if (size != kFirstForm) continue;
    std::memset(&result, 0x5A, sizeof result);
    ASSERT_EQ(plain(&view, nullptr, &result), SKEWMEND_FIND_OK);
    EXPECT_EQ(std::memcmp(&result, &whole, kFirstForm), 0);
    EXPECT_EQ(std::memcmp(
                  got + kFirstForm,
                  reinterpret_cast<const unsigned char*>(&before) + kFirstForm,
                  sizeof result - kFirstForm),
              0);
  }
  skewmend_find_result result{};
  EXPECT_EQ(skewmend_find_page_sized(&view, nullptr, &result, kFirstForm - 1),
            SKEWMEND_FIND_BAD_SETTINGS);
}

}  // namespace
}  // namespace skewmend
