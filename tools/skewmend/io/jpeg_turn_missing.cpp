// A build without TurboJPEG turns every JPEG by decoding it.
#include "io/jpeg_turn.h"

namespace skewmend::tool {

LosslessTurn TurnJpegLosslessly(const std::string&, int, std::string*,
                                std::string* error) {
  *error = "this build has no lossless JPEG turns";
  return LosslessTurn::kFailed;
}

}  // namespace skewmend::tool
