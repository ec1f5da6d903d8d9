// A build without libtiff: the format is refused before these are reached.
#include "io/image_file.h"

namespace skewmend::tool {

std::unique_ptr<ImageReader> OpenTiff(int, const ReadSettings&,
                                      std::string* error) {
  *error = "TIFF support is not built in";
  return nullptr;
}

std::unique_ptr<ImageWriter> MakeTiffWriter(int) { return nullptr; }

}  // namespace skewmend::tool
