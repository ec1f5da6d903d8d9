// Whole pages written as the commands write them: through SafeOutput, with
// a line on standard error for what the output format needed changed.
#pragma once

#include <string>
#include <vector>

#include "io/image_file.h"
#include "io/raster.h"
#include "io/safe_output.h"

namespace skewmend::tool {

// Writes `result` to `path` under `policy`, converted to `depth` bits first
// unless that is 0 or the result's own; false with a message naming the
// file.  `inputs` are the files the command read.  What the output format
// needed changed is said on standard error.
bool WriteResult(const std::string& command, const std::string& path,
                 const Raster& result, int depth,
                 const std::vector<std::string>& inputs,
                 const OutputPolicy& policy, std::string* error);

// As WriteResult, for a picture people look at (an overlay, a report's
// picture): a PNG is compressed for speed rather than size.
bool WriteReviewPicture(const std::string& command, const std::string& path,
                        Raster picture, const std::vector<std::string>& inputs,
                        const OutputPolicy& policy, std::string* error);

}  // namespace skewmend::tool
