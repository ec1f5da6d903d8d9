/*
 * Wraps a raster in a Page, hands it to WritePageFile and prints the changes that call lists as
 * one line on standard error. Results and review pictures share this path, differing in depth
 * conversion and write settings.
 */
#include "io/page_output.h"

#include <cstdio>
#include <utility>

namespace skewmend::tool {

namespace {

bool WritePage(const std::string& command, const std::string& path, Page page,
               const WriteSettings& settings,
               const std::vector<std::string>& inputs,
               const OutputPolicy& policy, std::string* error) {
  std::vector<std::string> changes;
  // On failure the list of changes is dropped unprinted.
  if (!WritePageFile(path, std::move(page), settings, inputs, policy, &changes,
                     error))
    return false;
  std::string said;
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
  // A 24-bit result is converted for depth 8, but copied as it is for depth 0 or 24.
  page.raster =
      depth != 0 && depth != result.bpp ? ConvertDepth(result, depth) : result;
  return WritePage(command, path, std::move(page), WriteSettings{}, inputs,
                   policy, error);
}

bool WriteReviewPicture(const std::string& command, const std::string& path,
                        Raster picture, const std::vector<std::string>& inputs,
                        const OutputPolicy& policy, std::string* error) {
  Page page;
  page.raster = std::move(picture);
  WriteSettings settings;
  // Makes the PNG writer use level 3 on unfiltered rows, whatever settings.png says.
  settings.review_picture = true;
  return WritePage(command, path, std::move(page), settings, inputs, policy,
                   error);
}

}  // namespace skewmend::tool
