// A build without libpng: the format is refused before these are reached.
#include "io/image_file.h"

namespace skewmend::tool {

bool ReadPng(std::FILE*, const ReadSettings&, Page*, std::string* error) {
  *error = "PNG support is not built in";
  return false;
}

bool WritePng(int, const Page&, const WriteSettings&, std::string* error) {
  *error = "PNG support is not built in";
  return false;
}

}  // namespace skewmend::tool
