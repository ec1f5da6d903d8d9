// Quarter and half turns of a whole raster, done exactly: every pixel moves,
// none is resampled.  The resolution goes with the axes.
#pragma once

#include "io/raster.h"

namespace skewmend::tool {

// True for 0, 90, 180 and 270: the turns TurnClockwise makes.
bool IsQuarterTurn(int degrees);

// `image` turned clockwise on the screen by `degrees` (0, 90, 180 or 270):
// at 90 the left column becomes the top row.
Raster TurnClockwise(const Raster& image, int degrees);

}  // namespace skewmend::tool
