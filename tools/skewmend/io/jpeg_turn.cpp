/*
 * Turns a JPEG held in memory with one TurboJPEG transform, and tells a page whose blocks would
 * not come out whole from every other failure.
 */
#include "io/jpeg_turn.h"

#include <turbojpeg.h>

#include <cstring>

namespace skewmend::tool {

LosslessTurn TurnJpegLosslessly(const std::string& jpeg, int degrees,
                                std::string* turned, std::string* error) {
  tjhandle handle = tjInitTransform();
  if (handle == nullptr) {
    *error = "cannot start libjpeg-turbo's transform";
    return LosslessTurn::kFailed;
  }
  tjtransform transform;
  std::memset(&transform, 0, sizeof transform);
  // Any value but 90 and 180 is taken as 270, so callers must pass one of the three.
  transform.op = degrees == 90    ? TJXOP_ROT90
                 : degrees == 180 ? TJXOP_ROT180
                                  : TJXOP_ROT270;
  // Refused where the edge blocks would not come out whole: that page is
  // turned by decoding instead, every pixel kept.
  transform.options = TJXOPT_PERFECT;
  // Null and 0 make the library allocate the output itself, hence the tjFree after the copy.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjTransform(
      handle, reinterpret_cast<const unsigned char*>(jpeg.data()),
      static_cast<unsigned long>(jpeg.size()), 1, &out, &size, &transform, 0);
  LosslessTurn result = LosslessTurn::kDone;
  if (rc != 0) {
    const std::string why = tjGetErrorStr2(handle);
    // Only the message text tells this case apart; *error is set either way.
    result = why.find("not perfect") != std::string::npos
                 ? LosslessTurn::kNotPerfect
                 : LosslessTurn::kFailed;
    *error = why;
  } else {
    turned->assign(reinterpret_cast<const char*>(out), size);
  }
  tjFree(out);
  tjDestroy(handle);
  return result;
}

}  // namespace skewmend::tool
