// A build without libtiff: the format is refused before these are reached.
#include "image_file.h"

namespace skewmend::tool {

bool ReadTiff(const std::string&, Raster*, std::string* error) {
  *error = "TIFF support is not built in";
  return false;
}

bool WriteTiff(const std::string&, const Raster&, std::string* error) {
  *error = "TIFF support is not built in";
  return false;
}

}  // namespace skewmend::tool
