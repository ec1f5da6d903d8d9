// Paths of the diagnostic files in the user's temporary folder.
#pragma once

#include <cstddef>

namespace skewmend {

// Writes the temporary folder followed by `name` into buf (buf_size bytes;
// the folder may take at most folder_limit of them with its terminator).
// When the system reports no temporary folder the path is the bare name.
// False, with buf[0] == 0, when the folder or the whole path does not fit.
bool TempFilePath(const char* name, char* buf, std::size_t buf_size,
                  std::size_t folder_limit);

}  // namespace skewmend
