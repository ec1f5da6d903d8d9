// A build without libpng: the format is refused before these are reached.
#include "image_file.h"

namespace skewmend::tool {

bool ReadPng(const std::string&, Raster*, std::string* error) {
  *error = "PNG support is not built in";
  return false;
}

bool WritePng(const std::string&, const Raster&, std::string* error) {
  *error = "PNG support is not built in";
  return false;
}

}  // namespace skewmend::tool
