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
                 const std::vector<std::string>& inputs,
                 const OutputPolicy& policy, std::string* error) {
  FileFormat format;
  if (!FormatOfPath(path, &format, error)) return false;
  SafeOutput out;
  if (!out.Open(path, inputs, policy, error)) return false;
  Page page;
  page.raster =
      depth != 0 && depth != result.bpp ? ConvertDepth(result, depth) : result;
  std::vector<std::string> changes;
  page = FitPageToFormat(page, format, &changes);
  auto writer = MakeImageWriter(format, out.fd(), WriteSettings{});
  std::string why;
  if (!writer->Add(page, &why) || !writer->Finish(&why)) {
    *error = path + ": " + why;
    return false;
  }
  return out.Commit(error);
}

}  // namespace skewmend::tool
