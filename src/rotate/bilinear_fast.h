// The fast bilinear kernels.  Each takes exactly the calls of the plain
// kernel of its depth and writes exactly the same bytes, faster: the plain
// kernels stay the reference the fast ones are held to.
#pragma once

#include "rotate/kernels.h"

namespace skewmend::rotate {

int RotateBilinear24Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                         const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                         double radian);
int RotateBilinear8Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian);
int RotateBilinear1Fast(const IMAGEDESC* src, const IMAGEDESC* dst,
                        const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                        double radian);

}  // namespace skewmend::rotate
