// The fast bilinear kernels of a build without SSE2: the plain kernels
// themselves, so that callers and tests name the fast ones everywhere.
#include "rotate/bilinear_fast.h"

#if !defined(__SSE2__)

namespace skewmend::rotate {

int RotateBilinear24Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian) {
  return RotateBilinear24(src, dst, pos1, pos2, radian);
}

int RotateBilinear8Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return RotateBilinear8(src, dst, pos1, pos2, radian);
}

int RotateBilinear1Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian) {
  return RotateBilinear1(src, dst, pos1, pos2, radian);
}

}  // namespace skewmend::rotate

#endif
