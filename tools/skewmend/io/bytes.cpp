/*
 * Loops over system calls that may move fewer bytes than asked, and turns errno into a message for
 * callers that want one. WriteAllBytes takes its reason from the errno that WriteFully leaves.
 */
#include "io/bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

bool WriteFully(int fd, const void* bytes, std::size_t size) {
  const char* p = static_cast<const char*>(bytes);
  while (size > 0) {
    // At most 1 GiB a call, which every system takes.
    const unsigned chunk =
        size < (std::size_t{1} << 30) ? static_cast<unsigned>(size) : 1u << 30;
    const auto n = write(fd, p, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    // A short write of 4096 bytes out of 65536 leaves 61440 for the next round.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAllBytes(int fd, const std::string& bytes, std::string* error) {
  if (WriteFully(fd, bytes.data(), bytes.size())) return true;
  *error = std::string("cannot write: ") + std::strerror(errno);
  return false;
}

bool ReadWholeFile(const std::string& path, std::string* bytes,
                   std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  // Cleared only once the file is open: a failed open leaves the caller's string alone, a failed
  // read leaves the part read so far.
  bytes->clear();
  char buffer[1 << 16];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    bytes->append(buffer, n);
  const bool ok = !std::ferror(file);
  if (!ok) *error = std::string("cannot read: ") + std::strerror(errno);
  std::fclose(file);
  return ok;
}

}  // namespace skewmend::tool
