/*
 * Builds the path in place: the folder first, then the name copied behind it.
 */
#include "frame/temp_path.h"

#include <cstring>

#include "platform/platform.h"

namespace skewmend {

bool TempFilePath(const char* name, char* buf, std::size_t buf_size,
                  std::size_t folder_limit) {
  if (folder_limit > buf_size) folder_limit = buf_size;
  std::size_t folder = platform::TempFolder(buf, folder_limit);
  if (folder == 0) buf[0] = '\0';
  std::size_t name_length = std::strlen(name);
  // The + 1 is the terminator: "/tmp/" (5) and "Skewmend.log" (12) need 18 bytes.
  if (folder >= folder_limit || folder + name_length + 1 > buf_size) {
    buf[0] = '\0';
    return false;
  }
  std::memcpy(buf + folder, name, name_length + 1);
  return true;
}

}  // namespace skewmend
