// The page finder's entry points: check the call, reduce the scan once,
// try the page's edges, fall back on its content, and choose corners for
// the fit-to driver.
#include "find/find_page.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "find/corners.h"
#include "find/evidence.h"
#include "find/grey.h"
#include "skewmend_find.h"

namespace skewmend::find {

namespace {

// Used for a scan whose xResolution is zero or negative; at 75 working dpi it gives a factor of 4.
constexpr int kDefaultDpi = 300;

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

// Each test states what must hold, so a NaN in a floating-point field fails its comparison and the
// settings are refused.
bool SettingsValid(const skewmend_find_settings& s) {
  return s.maxTiltDegrees > 0 && s.maxTiltDegrees <= 30 &&
         s.uprightDegrees >= 0 && s.uprightDegrees < 1 &&
         s.uprightContentDegrees >= 0 && s.uprightContentDegrees < 1 &&
         s.minEdgeContrast >= 1 && s.minEdgeContrast <= 255 &&
         s.minInkContrast >= 1 && s.minInkContrast <= 255 && s.workDpi >= 10 &&
         s.workDpi <= 1200 && s.minConfidence >= 0 && s.minConfidence <= 1 &&
         (s.alignment == 0 || s.alignment == 1) &&
         (s.correct == 0 || s.correct == 1);
}

// The reduction that brings the scan nearest the working resolution.
int ReductionFor(const skewmend_find_image& image, int work_dpi) {
  const int dpi = image.xResolution > 0 ? image.xResolution : kDefaultDpi;
  // At 75 working dpi, 300 dpi gives 4 and 200 dpi gives 2.67, rounded to 3. SettingsValid has
  // already kept work_dpi from being zero.
  const int factor =
      static_cast<int>(std::lround(static_cast<double>(dpi) / work_dpi));
  // A scan coarser than the working resolution can round to 0, as 30 / 75 does, and is then read
  // at factor 1. The upper limit of 16 also keeps the 32-bit arithmetic in BlockRows in range.
  return std::max(1, std::min(16, factor));
}

int Find(const skewmend_find_image& image,
         const skewmend_find_settings& settings, bool plain,
         skewmend_find_result* result) {
  const int factor = ReductionFor(image, settings.workDpi);
  // All the working images of the call in one block.
  const ReductionSize size = SizeOfReduction(image, factor);
  // Both sizes come from the same ReductionSize that the images are later cut to. The content
  // search's share is counted even when the edges succeed and it goes unused.
  Arena arena(ReductionBytes(size) + ContentBytes(size));
  const Reduction reduction = ReduceForSearch(image, factor, plain, &arena);
  constexpr double kDegree = 3.14159265358979323846 / 180;
  Measured page = FindEdges(image, reduction.work, factor, settings);
  int source = SKEWMEND_FIND_EDGES;
  // Set after the search because the search returns a whole Measured. The content fallback
  // replaces page, so it sets its own threshold again.
  page.upright_below = settings.uprightDegrees * kDegree;
  if (!page.found) {
    page = FindContent(image, reduction, factor, settings, plain, &arena);
    source = SKEWMEND_FIND_CONTENT;
    page.upright_below = settings.uprightContentDegrees * kDegree;
  }
  // Filled in locally and copied at the end, so an exception on the way leaves the caller's result
  // untouched. The call returns OK and names the content as its source even when FindContent's
  // found is false.
  skewmend_find_result out{};
  ChooseCorners(page, settings, &out);
  out.source = source;
  out.confidence = page.confidence;
  *result = out;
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

// FindPage checks these values like any caller's, so a changed default must still pass
// SettingsValid.
SKEWMEND_FIND_API void skewmend_find_default_settings(
    skewmend_find_settings* settings) {
  if (settings == nullptr) return;
  settings->maxTiltDegrees = 15;
  settings->uprightDegrees = 0.01;
  settings->uprightContentDegrees = 0.03;
  settings->minEdgeContrast = 40;
  settings->minInkContrast = 40;
  settings->workDpi = 75;
  settings->minConfidence = 0.5;
  settings->alignment = 0;
  settings->correct = 0;
}

SKEWMEND_FIND_API int skewmend_find_page(const skewmend_find_image* image,
                                         const skewmend_find_settings* settings,
                                         skewmend_find_result* result) {
  return skewmend::find::FindPage(image, settings, false, result);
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
