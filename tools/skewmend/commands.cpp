/*
 * Describes rasters for the library and the host layer, and writes finished rasters to files. The
 * descriptions point into the raster's own pixels. Both writers wrap their raster in a Page and
 * pass it to WritePage, which reports format changes after a successful write.
 */
#include "commands.h"

#include <cstdio>
#include <utility>

#include "image_file.h"

namespace skewmend::tool {

// The image borrows the pixels, so `scan` must outlive it and its pixel buffer must not be
// reallocated meanwhile.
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

namespace {

bool WritePage(const std::string& command, const std::string& path, Page page,
               const WriteSettings& settings,
               const std::vector<std::string>& inputs,
               const OutputPolicy& policy, std::string* error) {
  std::vector<std::string> changes;
  if (!WritePageFile(path, std::move(page), settings, inputs, policy, &changes,
                     error))
    return false;
  std::string said;
  // Changes "a" and "b" are joined as "a; b"; with no changes nothing is printed.
  for (const std::string& c : changes) said += (said.empty() ? "" : "; ") + c;
  if (!said.empty())
    std::fprintf(stderr, "skewmend %s: %s: converted: %s\n", command.c_str(),
                 path.c_str(), said.c_str());
  return true;
}

}  // namespace

bool WriteResult(const std::string& command, const std::string& path,
                 const Raster& result, int depth,
                 const std::vector<std::string>& inputs,
                 const OutputPolicy& policy, std::string* error) {
  Page page;
  // At depth 8 a 24-bit result is converted, while an 8-bit one is copied as it is, since the page
  // needs a raster of its own.
  page.raster =
      depth != 0 && depth != result.bpp ? ConvertDepth(result, depth) : result;
  return WritePage(command, path, std::move(page), WriteSettings{}, inputs,
                   policy, error);
}

bool WriteReviewPicture(const std::string& command, const std::string& path,
                        Raster picture, const std::vector<std::string>& inputs,
                        const OutputPolicy& policy, std::string* error) {
  Page page;
  // Taken by value and moved on, so a caller that gives up its picture avoids copying the pixels.
  page.raster = std::move(picture);
  WriteSettings settings;
  settings.review_picture = true;
  return WritePage(command, path, std::move(page), settings, inputs, policy,
                   error);
}

}  // namespace skewmend::tool
