// fnSkewmend: log the request, check that it lies within what the kernels
// can do safely, and hand it to the kernel for its depth and sampling.
#include "skewmend.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "frame/accept.h"
#include "frame/log.h"
#include "rotate/dispatch.h"
#include "rotate/geometry.h"

namespace skewmend {

namespace {

// The angle must be finite and its whole degrees must fit an int.
bool AngleUsable(double radian) {
  return std::isfinite(radian) &&
         std::fabs(radian * rotate::kDegreesPerRadian) < 2147483648.0;
}

// A non-empty rectangle must lie inside its buffer; an empty one draws
// nothing and is left alone.
bool RectInBuffer(const IMAGEDESC& image, int bpp) {
  const IMAGERECT& r = image.srect;
  if (r.width <= 0 || r.height <= 0) return true;
  const std::int64_t row_pixels =
      std::llabs(static_cast<long long>(image.rowbytes)) * 8 / bpp;
  return image.addr != nullptr && r.x >= 0 && r.y >= 0 &&
         std::int64_t{r.x} + r.width <= row_pixels &&
         std::int64_t{r.y} + r.height <= image.im_h;
}

bool WithinLimits(const SKEWMEND& rec) {
  return AngleUsable(rec.radian) && RectInBuffer(rec.srcimg, rec.bpp) &&
         RectInBuffer(rec.dstimg, rec.bpp) &&
         rotate::FitsFixedPoint(rec.srcimg, rec.dstimg, rec.pos1, rec.pos2,
                                rec.radian);
}

}  // namespace

rotate::Kernel AcceptRotation(const SKEWMEND& rec) {
  LogMessage("skewmend.pos1 = (%d,%d)", rec.pos1.x, rec.pos1.y);
  LogMessage("skewmend.pos2 = (%d,%d)", rec.pos2.x, rec.pos2.y);
  LogMessage("skewmend.radian = %f", rec.radian);
  rotate::Kernel kernel = rotate::SelectKernel(rec.bpp, rec.correct != 0);
  return kernel != nullptr && WithinLimits(rec) ? kernel : nullptr;
}

}  // namespace skewmend

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend(SKEWMEND* rec) {
  using namespace skewmend;
  if (rec == nullptr) return -1;
  const rotate::Kernel kernel = AcceptRotation(*rec);
  if (kernel == nullptr) return -1;
  return kernel(&rec->srcimg, &rec->dstimg, &rec->pos1, &rec->pos2,
                rec->radian);
}
