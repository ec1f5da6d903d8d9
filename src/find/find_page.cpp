// The page finder's entry points: check the call, reduce the scan once,
// try the page's edges, fall back on its content, and choose corners for
// the fit-to driver.
#include "find/find_page.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "find/corners.h"
#include "find/evidence.h"
#include "find/grey.h"
#include "skewmend_find.h"

namespace skewmend::find {

namespace {

// The scans a file's resolution is believed for, in inches: the short side
// at least, the long side at most (from a card to a little over A3).
constexpr double kPlausibleInches[2] = {1.0, 18.0};

bool ImageValid(const skewmend_find_image* image) {
  if (image == nullptr || image->addr == nullptr || image->width < 1 ||
      image->height < 1)
    return false;
  if (image->bpp != 1 && image->bpp != 8 && image->bpp != 24) return false;
  // The bytes a row needs, rounded up to whole ones: 10 pixels of 1 bit need (10 + 7) / 8 = 2. The
  // product is taken in 64 bits because width times 24 can exceed an int.
  const std::int64_t row_bytes =
      (std::int64_t{image->width} * image->bpp + 7) / 8;
  // The size of rowbytes counts, not its sign: a negative value means each next row lies lower in
  // memory, which RowAt follows.
  return std::llabs(image->rowbytes) >= row_bytes;
}

bool SettingsValid(const skewmend_find_settings& s) {
  return s.maxTiltDegrees > 0 && s.maxTiltDegrees <= 45 &&
         s.uprightDegrees >= 0 && s.uprightDegrees < 1 &&
         s.uprightContentDegrees >= 0 && s.uprightContentDegrees < 1 &&
         s.minEdgeContrast >= 1 && s.minEdgeContrast <= 255 &&
         s.minInkContrast >= 1 && s.minInkContrast <= 255 && s.workDpi >= 10 &&
         s.workDpi <= 1200 && s.minConfidence >= 0 && s.minConfidence <= 1 &&
         (s.alignment == 0 || s.alignment == 1) &&
         (s.correct == 0 || s.correct == 1);
}

// The area, in square inches, of the page a scan is taken to hold when
// nothing else tells its size: A4's.
constexpr double kPageArea = 8.27 * 11.69;

// The reduction for a scan `pixels_per_inch` fine: 1 when that is near
// the working resolution, otherwise the nearest even one, which gives the
// search a finer image at half the reduction for its last steps.
int ReductionOf(double pixels_per_inch, int work_dpi) {
  const double ratio = pixels_per_inch / work_dpi;
  if (ratio < 1.4) return 1;
  int even = 2;
  while (even < 16 && ratio * ratio > even * (even + 2.0)) even += 2;
  return even;
}

// The reduction that brings the scan nearest the working resolution.  A
// file's resolution is often wrong (72 or 96 dpi whatever the scan, or
// none), so the scan's size in pixels sets it, taken as a page of A4 with
// a little backing round it; the file's resolution only makes it finer,
// and only when it gives the scan a size a scanner takes (a page larger
// than A4, or a small one scanned finely).
int ReductionFor(const skewmend_find_image& image, int work_dpi) {
  const double pixels = static_cast<double>(image.width) * image.height;
  int factor = ReductionOf(std::sqrt(pixels / kPageArea) * 0.9, work_dpi);
  const int dpi = image.xResolution;
  if (dpi > 0) {
    const double long_side = std::max(image.width, image.height) / double(dpi);
    const double short_side = std::min(image.width, image.height) / double(dpi);
    if (short_side >= kPlausibleInches[0] && long_side <= kPlausibleInches[1])
      factor = std::min(factor, ReductionOf(dpi, work_dpi));
  }
  return factor;
}

// Edges and text lines a little apart (a page printed a little askew) or
// far apart (a side that is not the page's): degrees.
constexpr double kEdgesAndTextNear = 0.3, kEdgesAndTextFar = 1.0;
// Text whose ink is this little dark is too fine for the working scale
// (text at a working scale it suits: a half or more).
constexpr double kFaintInk = 0.3;
// A result this confident is sure; one this much less than another, less
// sure than it.
constexpr double kSure = 0.9, kClearlyLessSure = 0.1;

// Fewer than four sides count beside sure text lines where their backing
// stands this many times the edge contrast from the paper.
constexpr int kClearBacking = 2;

// The page found at one reduction; `dark_ink` gets the share of the text's
// ink that the working image resolves into dark strokes (1 where the text
// was not looked at).
void FindAt(const skewmend_find_image& image,
            const skewmend_find_settings& settings, bool plain, int factor,
            skewmend_find_result* result, double* dark_ink) {
  // All the working images of the call in one block.
  const ReductionSize size = SizeOfReduction(image, factor);
  Arena arena(ReductionBytes(size) + ContentBytes(size));
  const Reduction reduction = ReduceForSearch(image, factor, plain, &arena);
  constexpr double kDegree = 3.14159265358979323846 / 180;
  const Walks walks =
      WalkBorders(reduction.work, factor, settings.minEdgeContrast);
  Measured page = FindEdges(image, reduction.work, walks, factor, settings);
  int source = SKEWMEND_FIND_EDGES;
  page.upright_below = settings.uprightDegrees * kDegree;
  const int all_sides = (1 << 4) - 1;
  if (!page.found || page.sides_seen != all_sides) {
    // Fewer than four sides: the text lines tell whether those seen are
    // the page's, and are the evidence when none are.
    Measured text =
        FindContent(image, reduction, factor, settings, plain, &arena);
    text.upright_below = settings.uprightContentDegrees * kDegree;
    *dark_ink = text.dark_ink;
    const bool text_sure = text.confidence >= settings.minConfidence;
    if (!page.found ||
        (text_sure &&
         page.faintest < kClearBacking * settings.minEdgeContrast)) {
      // No sides, or a few seen faintly (a white lid a little lighter
      // than the paper round part of it): sure text lines say more.
      page = text;
      source = SKEWMEND_FIND_CONTENT;
    } else {
      page.doubts |= kDoubtFewSides;
      if (text_sure) {
        const double apart = std::fabs(text.tilt - page.tilt) / kDegree;
        if (apart > kEdgesAndTextFar) {
          text.doubts |= kDoubtEdgesAndText;
          text.confidence *= 0.8;
          page = text;
          source = SKEWMEND_FIND_CONTENT;
        } else if (apart > kEdgesAndTextNear) {
          page.doubts |= kDoubtEdgesAndText;
          page.confidence *= 1 - 0.5 * (apart - kEdgesAndTextNear) /
                                     (kEdgesAndTextFar - kEdgesAndTextNear);
        }
      }
    }
  }
  skewmend_find_result out{};
  ChooseCorners(page, settings, &out);
  out.source = source;
  out.confidence = page.confidence;
  out.sidesSeen = source == SKEWMEND_FIND_EDGES ? page.sides_seen : 0;
  out.doubts = page.doubts;
  BorderBacking(image, reduction.work, factor, page, walks, out.borderBacking);
  PaperColour(image, reduction.work, factor, walks.paper, out.paperColor);
  *result = out;
}

// The next finer reduction: half, made even, or 1.
int Finer(int factor) {
  const int half = factor / 2;
  return half <= 1 ? 1 : half - half % 2;
}

int Find(const skewmend_find_image& image,
         const skewmend_find_settings& settings, bool plain,
         skewmend_find_result* result) {
  int factor = ReductionFor(image, settings.workDpi);
  double dark_ink = 1;
  FindAt(image, settings, plain, factor, result, &dark_ink);
  // Text far finer than the scan's size led to expect (a poster, a large
  // page of small type whose file gives no believable resolution) may
  // alias into lines at a false tilt, however sure: looked at again twice
  // as finely, and once more while still unsure.  The finer look stands
  // unless it is clearly less sure (a dithered grey page, whose dots the
  // finer image takes for ink).
  for (int again = 0; again < 2 && dark_ink < kFaintInk && factor > 1 &&
                      (again == 0 || result->confidence < kSure);
       ++again) {
    factor = Finer(factor);
    dark_ink = 1;
    skewmend_find_result finer{};
    FindAt(image, settings, plain, factor, &finer, &dark_ink);
    if (finer.confidence < result->confidence - kClearlyLessSure) break;
    *result = finer;
  }
  return SKEWMEND_FIND_OK;
}

}  // namespace

int FindPage(const skewmend_find_image* image,
             const skewmend_find_settings* settings, bool plain,
             skewmend_find_result* result) {
  if (!ImageValid(image) || result == nullptr) return SKEWMEND_FIND_BAD_IMAGE;
  skewmend_find_settings chosen;
  // Null settings mean the defaults; given settings replace them as a whole, not field by field.
  skewmend_find_default_settings(&chosen);
  if (settings != nullptr) chosen = *settings;
  if (!SettingsValid(chosen)) return SKEWMEND_FIND_BAD_SETTINGS;
  try {
    return Find(*image, chosen, plain, result);
  } catch (const std::bad_alloc&) {
    return SKEWMEND_FIND_NO_MEMORY;
  } catch (...) {
    // Anything else thrown is reported with the same code, so that no exception passes through the
    // C interface.
    return SKEWMEND_FIND_NO_MEMORY;
  }
}

}  // namespace skewmend::find

extern "C" {

SKEWMEND_FIND_API void skewmend_find_default_settings(
    skewmend_find_settings* settings) {
  if (settings == nullptr) return;
  settings->maxTiltDegrees = 45;
  settings->uprightDegrees = 0.01;
  settings->uprightContentDegrees = 0.03;
  settings->minEdgeContrast = 16;
  settings->minInkContrast = 40;
  settings->workDpi = 75;
  settings->minConfidence = 0.5;
  settings->alignment = 0;
  settings->correct = 0;
}

SKEWMEND_FIND_API int skewmend_find_page_sized(
    const skewmend_find_image* image, const skewmend_find_settings* settings,
    skewmend_find_result* result, size_t result_size) {
  // The fields a host built against an older header knows, and no more.
  constexpr size_t kFirstForm = offsetof(skewmend_find_result, sidesSeen);
  if (result == nullptr) return SKEWMEND_FIND_BAD_IMAGE;
  if (result_size < kFirstForm) return SKEWMEND_FIND_BAD_SETTINGS;
  skewmend_find_result found{};
  const int status = skewmend::find::FindPage(image, settings, false, &found);
  if (status == SKEWMEND_FIND_OK)
    std::memcpy(result, &found, std::min(result_size, sizeof found));
  return status;
}

// Hosts built before the header's macro call the function by this name.
SKEWMEND_FIND_API int(skewmend_find_page)(
    const skewmend_find_image* image, const skewmend_find_settings* settings,
    skewmend_find_result* result) {
  return skewmend_find_page_sized(image, settings, result,
                                  offsetof(skewmend_find_result, sidesSeen));
}

SKEWMEND_FIND_API void skewmend_find_to_record(
    const skewmend_find_result* result, SKEWMEND2* rec) {
  // With either pointer null the record is left alone. Otherwise just the four corners and the
  // slant are assigned, and the record's other fields keep what the caller put there.
  if (result == nullptr || rec == nullptr) return;
  rec->leftTop = result->leftTop;
  rec->leftBottom = result->leftBottom;
  rec->rightTop = result->rightTop;
  rec->rightBottom = result->rightBottom;
  rec->slant = result->slant;
}

// The names are string literals: they last as long as the program and must not be freed.
SKEWMEND_FIND_API const char* skewmend_find_source_name(int source) {
  switch (source) {
    case SKEWMEND_FIND_EDGES:
      return "edges";
    case SKEWMEND_FIND_CONTENT:
      return "content";
    default:
      return "unknown";
  }
}

}  // extern "C"
