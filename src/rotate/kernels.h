// The six rotation kernels.  Each draws the source rectangle of `src`,
// rotated by `radian` about pos1 with pos1 landing on pos2, into `dst`,
// writing only destination pixels of dst's rectangle whose sampling position
// lies in the source rectangle.  Each returns 0 and validates nothing: the
// boundary has checked that the call fits the fixed-point arithmetic.
//
// Each kernel is its geometry (SetUpGeometry) followed by its drawing, the
// plain reference that every fast path must match byte for
// byte; a Drawer draws a call whose geometry is already set up and whose
// window is not empty.
#pragma once

#include "rotate/geometry.h"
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

using Drawer = void (*)(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g);
void DrawNearest24(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const Geometry& g);
void DrawNearest8(const IMAGEDESC& src, const IMAGEDESC& dst,
                  const Geometry& g);
void DrawNearest1(const IMAGEDESC& src, const IMAGEDESC& dst,
                  const Geometry& g);
void DrawBilinear24(const IMAGEDESC& src, const IMAGEDESC& dst,
                    const Geometry& g);
void DrawBilinear8(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const Geometry& g);
void DrawBilinear1(const IMAGEDESC& src, const IMAGEDESC& dst,
                   const Geometry& g);

}  // namespace skewmend::rotate
