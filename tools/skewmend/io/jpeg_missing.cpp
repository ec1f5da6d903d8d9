// A build without libjpeg: the format is refused before these are reached.
#include "io/image_file.h"

namespace skewmend::tool {

bool ReadJpeg(std::FILE*, const ReadSettings&, Page*, std::string* error) {
  *error = "JPEG support is not built in";
  return false;
}

bool WriteJpeg(int, const Page&, int, std::string* error) {
  *error = "JPEG support is not built in";
  return false;
}

}  // namespace skewmend::tool
