// A build without libdeflate writes every PNG through libpng.
#include "io/png_deflate.h"

namespace skewmend::tool {

bool WritePngDeflated(int, const Page&, int, bool, std::string* error) {
  error->clear();
  return false;
}

}  // namespace skewmend::tool
