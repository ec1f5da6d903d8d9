// The six rotation kernels.  Each draws the source rectangle of `src`,
// rotated by `radian` about pos1 with pos1 landing on pos2, into `dst`,
// writing only destination pixels of dst's rectangle whose sampling position
// lies in the source rectangle.  Each returns 0 and validates nothing: the
// boundary has checked that the call fits the fixed-point arithmetic.
#pragma once

#include "skewmend.h"

namespace skewmend::rotate {

int RotateNearest24(const IMAGEDESC* src, const IMAGEDESC* dst,
                    const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                    double radian);
int RotateNearest8(const IMAGEDESC* src, const IMAGEDESC* dst,
                   const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                   double radian);
// Whether RotateNearest8 walks the window column by column at this deg.
bool Nearest8WalksColumns(int deg);
int RotateNearest1(const IMAGEDESC* src, const IMAGEDESC* dst,
                   const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                   double radian);
int RotateBilinear24(const IMAGEDESC* src, const IMAGEDESC* dst,
                     const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                     double radian);
int RotateBilinear8(const IMAGEDESC* src, const IMAGEDESC* dst,
                    const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                    double radian);
int RotateBilinear1(const IMAGEDESC* src, const IMAGEDESC* dst,
                    const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                    double radian);

}  // namespace skewmend::rotate
