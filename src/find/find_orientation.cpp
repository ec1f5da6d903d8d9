// The orientation's entry point: the finder's image as the detector reads
// it.
#include <new>

#include "find/orientation.h"
#include "skewmend_find.h"

// The result's fields are copied out untranslated, so the internal and public values for unsure
// must be the same number; a mismatch stops the build.
static_assert(skewmend::find::kOrientationUnsure == SKEWMEND_FIND_UNSURE);

extern "C" SKEWMEND_FIND_API int skewmend_find_orientation(
    const skewmend_find_image* image,
    skewmend_find_orientation_result* result) {
  // Depth is judged by DetectOrientation, whose false return gives this same code.
  if (image == nullptr || image->addr == nullptr || result == nullptr ||
      image->width < 1 || image->height < 1)
    return SKEWMEND_FIND_BAD_IMAGE;
  IMAGEDESC desc{};
  // The detector only reads the pixels.
  desc.addr = const_cast<unsigned char*>(image->addr);
  desc.rowbytes = image->rowbytes;
  desc.im_h = image->height;
  desc.srect = IMAGERECT{0, 0, image->width, image->height};
  skewmend::find::Orientation found;
  try {
    if (!skewmend::find::DetectOrientation(desc, image->bpp, image->xResolution,
                                           image->yResolution, {}, &found))
      return SKEWMEND_FIND_BAD_IMAGE;
  } catch (const std::bad_alloc&) {
    return SKEWMEND_FIND_NO_MEMORY;
  }
  // The caller's result is written only here, so a call that returns an error leaves it as it was.
  result->degrees = found.degrees;
  result->confidence = found.confidence;
  return SKEWMEND_FIND_OK;
}
