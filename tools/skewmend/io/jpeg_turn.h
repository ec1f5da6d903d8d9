// A JPEG turned by a quarter or half turn without decoding it: its DCT
// coefficients moved (libjpeg-turbo's lossless transform), so nothing is
// lost and the file's markers are kept; the bytes are those of
// `jpegtran -copy all -perfect -rotate N`.
#pragma once

#include <string>

namespace skewmend::tool {

enum class LosslessTurn {
  kDone,
  kNotPerfect,  // the page is not a whole number of blocks that way round
  kFailed,      // *error says why
};

// `degrees` clockwise: 90, 180 or 270.  kNotPerfect, and kFailed where this
// build has no TurboJPEG, leave the turn to a decode and an encode.
LosslessTurn TurnJpegLosslessly(const std::string& jpeg, int degrees,
                                std::string* turned, std::string* error);

}  // namespace skewmend::tool
