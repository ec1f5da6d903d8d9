// PNG written with libdeflate where the tool was built with it: the whole
// image deflated at once, 2 to 3 times faster than libpng's zlib at its
// default level and as small or smaller on scans (libdeflate level 6 on
// rows filtered Up: a noisy 300 dpi grey page 0.14 s and 7.68 MB against
// 0.33 s and 7.92 MB; a 3720x5262 colour scan 0.19 s and 1.55 MB against
// 0.41 s and 1.44 MB).  It needs the filtered rows and their deflated form
// in memory beside the page, so a very large page goes through libpng,
// which streams.
#pragma once

#include <string>

#include "io/image_file.h"

namespace skewmend::tool {

// False when this build has no libdeflate, or the page is too large for it
// (*error empty: write it some other way), or when writing failed (*error
// says why).  `level` is libdeflate's (1 to 12); `filter_rows` filters 8-
// and 24-bit rows Up (bilevel rows never).
bool WritePngDeflated(int fd, const Page& page, int level, bool filter_rows,
                      std::string* error);

}  // namespace skewmend::tool
