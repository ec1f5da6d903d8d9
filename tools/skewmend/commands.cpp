#include "commands.h"

#include "image_file.h"

namespace skewmend::tool {

IMAGEDESC DescribeRaster(Raster* image) {
  IMAGEDESC desc{};
  desc.addr = image->pixels.data();
  desc.rowbytes = image->rowbytes;
  desc.im_h = image->height;
  desc.srect = {0, 0, image->width, image->height};
  return desc;
}

bool WriteResult(const std::string& path, const Raster& result, int depth,
                 std::string* error) {
  return depth != 0 && depth != result.bpp
             ? WriteImageFile(path, ConvertDepth(result, depth), error)
             : WriteImageFile(path, result, error);
}

}  // namespace skewmend::tool
