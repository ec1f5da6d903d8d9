#include "commands.h"

#include <cstdio>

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

bool WriteResult(const std::string& command, const std::string& path,
                 const Raster& result, int depth,
                 const std::vector<std::string>& inputs,
                 const OutputPolicy& policy, std::string* error) {
  Page page;
  page.raster =
      depth != 0 && depth != result.bpp ? ConvertDepth(result, depth) : result;
  std::vector<std::string> changes;
  if (!WritePageFile(path, page, inputs, policy, &changes, error)) return false;
  std::string said;
  for (const std::string& c : changes) said += (said.empty() ? "" : "; ") + c;
  if (!said.empty())
    std::fprintf(stderr, "skewmend %s: %s: converted: %s\n", command.c_str(),
                 path.c_str(), said.c_str());
  return true;
}

}  // namespace skewmend::tool
