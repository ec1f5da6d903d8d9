// Scans made small for people to look at: the report's thumbnails and the
// pictures behind the overlays.
#pragma once

#include "io/raster.h"

namespace skewmend::tool {

// The picture at width x height as 24-bit colour: each pixel the mean of
// the pixels it covers when made smaller, the nearest pixel when made
// larger.  A 1-bit page turns grey where it is reduced, so text stays
// visible in a thumbnail.
Raster ScaledRgb(const Raster& image, int width, int height);

// The picture reduced by a whole factor: each pixel the mean of a factor x
// factor block (less at the right and bottom edges), 8-bit grey for a grey
// or bilevel picture, else 24-bit.  Faster than Scaled for the same size.
Raster ReducedBy(const Raster& image, int factor);

// The size that fits within max_side x max_side, keeping the aspect, never
// below one pixel.
void FitWithin(int width, int height, int max_side, int* out_width,
               int* out_height);

}  // namespace skewmend::tool
