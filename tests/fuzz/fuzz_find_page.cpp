// libFuzzer target of skewmend_find_page, and of the deskew of what it finds:
// a scan drawn from the input (fuzz_scan.h), settings left out, at their
// defaults or changed field by field up to values out of range, and the
// page found handed to fnSkewmend3 or fnSkewmend2 (as its settings chose)
// through skewmend_find_to_record.  Checked on every input:
//   - a spoilt image is refused as a bad image, settings out of their
//     documented range as bad settings, and a refusal leaves the result as
//     it was; a scan this small never runs out of memory;
//   - the scan and the memory around it are only read;
//   - a page found has its source named, a confidence in [0, 1], finite
//     measured corners, a slant from which the driver derives the tilt
//     reported (within 0.0001 degree; (1000000, 0) when upright), and the
//     size fnGetPaperSize measures for its corners, at least a pixel each
//     way;
//   - the same page packed without padding, top-down, its bits past the
//     last column cleared (a 1-bit one inverted, setBitIsWhite the other
//     way), found through the plain row loops, gives the same result, bit
//     for bit;
//   - the record takes the corners and slant and nothing else; the driver
//     accepts it, draws into a destination of the page's size and nowhere
//     around it, and draws every pixel whose sample lies in the scan: no
//     row or column of the page is lost to the source rectangle the
//     corners make.
// Build and run as the top of fuzz_fnskewmend.cpp shows.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "find/find_page.h"
#include "fit/plan.h"
#include "fuzz/boundary_check.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_scan.h"
#include "skewmend.h"
#include "skewmend_find.h"

namespace {

using skewmend::check::GuardedImage;
using skewmend::fuzz::FuzzBytes;
using skewmend::fuzz::FuzzScan;
using skewmend::fuzz::kIntMax;
using skewmend::fuzz::kIntMin;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
// The largest page deskewed here, in pixels (a long strip found tilted
// makes a page far larger than its scan).
constexpr std::int64_t kMaxPagePixels = 2000000;

constexpr double kTilts[] = {30,  30.000001, 29.99, 0,    -1,  1e-9,
                             0.5, 5,         45,    kNaN, kInf};
constexpr double kUprights[] = {0,   0.5,   0.999, 1,    -0.01,
                                1.5, 1e-12, kNaN,  -kInf};
constexpr double kConfidences[] = {0, 1, 0.99, -0.1, 1.1, kNaN};
constexpr int kContrasts[] = {1, 0, 255, 256, -1, 10, 128, kIntMax};
constexpr int kWorkDpis[] = {10, 9, 1200, 1201, 0, 30, 150, 300, 600, -75};
constexpr int kChoices[] = {1, 2, -1, kIntMin};

// A field's default (selector 0), one of the table, or any double.
template <std::size_t N>
double TakeDouble(FuzzBytes& in, double fallback, const double (&table)[N]) {
  const auto selector = in.Take<std::uint8_t>();
  if (selector == 0) return fallback;
  if (selector <= N) return table[selector - 1];
  return in.Take<double>();
}
template <std::size_t N>
int TakeInt(FuzzBytes& in, int fallback, const int (&table)[N]) {
  const auto selector = in.Take<std::uint8_t>();
  if (selector == 0) return fallback;
  if (selector <= N) return table[selector - 1];
  return in.Take<std::int32_t>();
}

// The settings of the call: none (selector 0), the defaults filled in (1),
// or the defaults with fields changed.  *documented_bad: a value outside a
// range the header states.
bool TakeSettings(FuzzBytes& in, skewmend_find_settings* s, bool* defaults,
                  bool* documented_bad) {
  const auto mode = in.Take<std::uint8_t>();
  skewmend_find_default_settings(s);
  *defaults = mode < 2;
  *documented_bad = false;
  if (mode == 0) return false;
  if (mode == 1) return true;
  s->maxTiltDegrees = TakeDouble(in, s->maxTiltDegrees, kTilts);
  s->uprightDegrees = TakeDouble(in, s->uprightDegrees, kUprights);
  s->uprightContentDegrees =
      TakeDouble(in, s->uprightContentDegrees, kUprights);
  s->minEdgeContrast = TakeInt(in, s->minEdgeContrast, kContrasts);
  s->minInkContrast = TakeInt(in, s->minInkContrast, kContrasts);
  s->workDpi = TakeInt(in, s->workDpi, kWorkDpis);
  s->minConfidence = TakeDouble(in, s->minConfidence, kConfidences);
  s->alignment = TakeInt(in, s->alignment, kChoices);
  s->correct = TakeInt(in, s->correct, kChoices);
  const double doubles[] = {s->maxTiltDegrees, s->uprightDegrees,
                            s->uprightContentDegrees, s->minConfidence};
  for (double d : doubles) *documented_bad |= !std::isfinite(d);
  *documented_bad |= !(s->maxTiltDegrees > 0 && s->maxTiltDegrees <= 45) ||
                     (s->alignment != 0 && s->alignment != 1) ||
                     (s->correct != 0 && s->correct != 1);
  return true;
}

// The tilt the driver derives from a slant, in degrees.
double DriverDegrees(IMAGEPOINT slant) {
  if (slant.x == 0 || slant.y == 0) return 0;
  const double dx = slant.x, dy = slant.y;
  return (dx > dy ? std::atan(dy / dx) : -std::atan(dx / dy)) * 180 / kPi;
}

std::string CheckFound(const skewmend_find_result& found) {
  if (found.source != SKEWMEND_FIND_EDGES &&
      found.source != SKEWMEND_FIND_CONTENT)
    return "source " + std::to_string(found.source);
  if (std::strcmp(skewmend_find_source_name(found.source), "unknown") == 0)
    return "source without a name";
  if (!(found.confidence >= 0 && found.confidence <= 1))
    return "confidence " + std::to_string(found.confidence);
  for (double c : found.measuredCorners)
    if (!std::isfinite(c)) return "measured corner not finite";
  if (!std::isfinite(found.tiltDegrees)) return "tilt not finite";
  if (found.tiltDegrees == 0 &&
      (found.slant.x != 1000000 || found.slant.y != 0))
    return "upright with a slant of (" + std::to_string(found.slant.x) + "," +
           std::to_string(found.slant.y) + ")";
  if (std::fabs(DriverDegrees(found.slant) - found.tiltDegrees) > 1e-4)
    return "tilt " + std::to_string(found.tiltDegrees) +
           " degrees, the driver derives " +
           std::to_string(DriverDegrees(found.slant));
  if (found.pageWidth < 1 || found.pageHeight < 1)
    return "a page of " + std::to_string(found.pageWidth) + "x" +
           std::to_string(found.pageHeight);
  SKEWMEND2 rec;
  std::memset(&rec, 0, sizeof rec);
  skewmend_find_to_record(&found, &rec);
  int size[2] = {0, 0};
  fnGetPaperSize(&rec, size);
  if (size[0] != found.pageWidth || size[1] != found.pageHeight)
    return "page " + std::to_string(found.pageWidth) + "x" +
           std::to_string(found.pageHeight) + ", fnGetPaperSize measures " +
           std::to_string(size[0]) + "x" + std::to_string(size[1]);
  return "";
}

// The destination pixels drawn (the same over all bits clear as over all
// set) against those `model` samples inside the scan.
SKEWMEND_FUZZ_UNTRACED std::string CompareDrawn(
    const skewmend::check::RotationModel& model, const GuardedImage& clear,
    const GuardedImage& set) {
  const skewmend::check::Layout& layout = clear.layout();
  std::int64_t lost = 0, extra = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < layout.rows; ++y)
    for (int x = 0; x < layout.width; ++x) {
      skewmend::check::RotationModel::Sample at;
      const bool in_scan = model.At(x, y, &at);
      const bool drawn =
          skewmend::check::GetPixel(clear.desc.addr, clear.desc.rowbytes,
                                    layout.bpp, x, y) ==
          skewmend::check::GetPixel(set.desc.addr, set.desc.rowbytes,
                                    layout.bpp, x, y);
      if (in_scan == drawn) continue;
      (in_scan ? lost : extra) += 1;
      if (first_x < 0) first_x = x, first_y = y;
    }
  if (lost + extra == 0) return "";
  return std::to_string(lost) + " pixels of the page not drawn, " +
         std::to_string(extra) + " drawn from outside the scan, first (" +
         std::to_string(first_x) + "," + std::to_string(first_y) + ")";
}

// The found page through the driver its settings chose, twice, over
// destinations of all bits clear and all bits set: a pixel drawn holds the
// same value in both.
std::string CheckDeskew(const skewmend_find_result& found,
                        const skewmend_find_settings& settings,
                        FuzzScan& scan) {
  const skewmend_find_image& view = scan.view();
  const int w = found.pageWidth, h = found.pageHeight;
  if (std::int64_t{w} * h > kMaxPagePixels) return "";
  const skewmend::check::Layout layout{view.bpp, w, h, 0, false, false};
  GuardedImage clear(layout, 1), set(layout, 2);
  clear.Restore(std::vector<unsigned char>(clear.Pixels().size(), 0x00));
  set.Restore(std::vector<unsigned char>(set.Pixels().size(), 0xFF));

  SKEWMEND2 rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = SKEWMEND2_V136_SIZE;
  rec.srcimg = scan.Desc();
  rec.dstimg = clear.desc;
  rec.dstimg.srect = {0, 0, w, h};
  rec.bpp = view.bpp;
  rec.correct = static_cast<unsigned char>(settings.correct);
  rec.srcWidth = view.width;
  rec.dstWidth = w;
  rec.xResolution = view.xResolution;
  rec.yResolution = view.yResolution;
  SKEWMEND2 expected = rec;
  skewmend_find_to_record(&found, &rec);
  expected.leftTop = found.leftTop;
  expected.leftBottom = found.leftBottom;
  expected.rightTop = found.rightTop;
  expected.rightBottom = found.rightBottom;
  expected.slant = found.slant;
  if (std::memcmp(&rec, &expected, sizeof rec) != 0)
    return "skewmend_find_to_record changed more than corners and slant";

  const bool right = settings.alignment == 1;
  for (GuardedImage* dst : {&clear, &set}) {
    SKEWMEND2 call = rec;
    call.dstimg.addr = dst->desc.addr;
    const SKEWMEND2 held = call;
    const int r = right ? fnSkewmend2(&call) : fnSkewmend3(&call);
    if (r != 0)
      return "the driver refused the page found: " + std::to_string(r);
    if (std::memcmp(&call, &held, sizeof call) != 0)
      return "the driver changed the record";
    if (!dst->GuardsIntact()) return "the driver wrote around the page";
  }
  if (!scan.Unchanged()) return "the driver wrote into the scan";

  // Where each destination pixel samples, the scan's every pixel allowed.
  SKEWMEND rotation;
  if (!skewmend::BuildFitRotation(
          skewmend::FitWorkingCopy(rec),
          right ? skewmend::kAlignRight : skewmend::kAlignLeft, &rotation))
    return "no rotation for the alignment";
  rotation.srcimg.srect = {0, 0, view.width, view.height};
  rotation.dstimg.srect = {0, 0, w, h};
  return CompareDrawn(skewmend::check::RotationModel(rotation), clear, set);
}

void Fail(const std::string& broken, const skewmend_find_image& view,
          const skewmend_find_result* found) {
  std::fprintf(stderr,
               "skewmend_find_page: %s\n  scan %dx%d, %d bits, rowbytes %d, "
               "%d x %d dpi, setBitIsWhite %d\n",
               broken.c_str(), view.width, view.height, view.bpp, view.rowbytes,
               view.xResolution, view.yResolution, view.setBitIsWhite);
  if (found)
    std::fprintf(stderr,
                 "  found: lt (%d,%d) lb (%d,%d) rt (%d,%d) rb (%d,%d) slant "
                 "(%d,%d) tilt %.17g source %d confidence %.17g page %dx%d\n",
                 found->leftTop.x, found->leftTop.y, found->leftBottom.x,
                 found->leftBottom.y, found->rightTop.x, found->rightTop.y,
                 found->rightBottom.x, found->rightBottom.y, found->slant.x,
                 found->slant.y, found->tiltDegrees, found->source,
                 found->confidence, found->pageWidth, found->pageHeight);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzBytes in(data, size);
  skewmend_find_settings settings;
  bool defaults = false, documented_bad = false;
  const bool given = TakeSettings(in, &settings, &defaults, &documented_bad);
  FuzzScan scan(in);
  const skewmend_find_image& view = scan.view();

  skewmend_find_result found;
  std::memset(&found, 0x5A, sizeof found);
  const skewmend_find_result untouched = found;
  const int status =
      skewmend_find_page(&view, given ? &settings : nullptr, &found);
  if (!scan.Unchanged()) Fail("wrote into or around the scan", view, nullptr);
  if (status != SKEWMEND_FIND_OK) {
    if (std::memcmp(&found, &untouched, sizeof found) != 0)
      Fail("refused with " + std::to_string(status) + " but wrote a result",
           view, nullptr);
    const bool expected =
        scan.spoilt() ? status == SKEWMEND_FIND_BAD_IMAGE ||
                            (!defaults && status == SKEWMEND_FIND_BAD_SETTINGS)
                      : !defaults && status == SKEWMEND_FIND_BAD_SETTINGS;
    if (!expected)
      Fail("refused with " + std::to_string(status), view, nullptr);
    return 0;
  }
  if (scan.spoilt()) Fail("found a page in a spoilt image", view, &found);
  if (documented_bad) Fail("took settings out of range", view, &found);

  std::string broken = CheckFound(found);
  if (!broken.empty()) Fail(broken, view, &found);

  const bool inverted = view.bpp == 1;
  const skewmend_find_image packed = scan.Packed(inverted);
  skewmend_find_result again;
  if (skewmend::find::FindPage(&packed, given ? &settings : nullptr, true,
                               &again) != SKEWMEND_FIND_OK)
    Fail("refused the same page packed", view, &found);
  broken = skewmend::fuzz::Difference(found, again);
  if (!broken.empty())
    Fail(broken + " differs on the same page packed" +
             (inverted ? " and inverted" : "") + " and read plainly",
         view, &found);

  broken = CheckDeskew(found, settings, scan);
  if (!broken.empty()) Fail(broken, view, &found);
  return 0;
}
