/*
 * Presents a Raster to the host layer and to the library as descriptors that point at the raster's
 * own pixels, nothing copied, so the raster must outlive them and keep its buffer meanwhile.
 */
#include "commands/commands.h"

#include <cstdio>
#include <utility>

#include "io/image_file.h"

namespace skewmend::tool {

host::ScanImage ScanOf(const Raster& scan) {
  host::ScanImage image;
  image.addr = scan.pixels.data();
  image.rowbytes = scan.rowbytes;
  image.width = scan.width;
  image.height = scan.height;
  image.bpp = scan.bpp;
  image.xdpi = scan.xdpi;
  image.ydpi = scan.ydpi;
  return image;
}

IMAGEDESC DescribeRaster(Raster* image) {
  IMAGEDESC desc{};
  desc.addr = image->pixels.data();
  desc.rowbytes = image->rowbytes;
  desc.im_h = image->height;
  desc.srect = {0, 0, image->width, image->height};
  return desc;
}

}  // namespace skewmend::tool
