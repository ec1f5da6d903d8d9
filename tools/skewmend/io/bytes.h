// Whole files and whole writes, for what moves bytes rather than pages.
#pragma once

#include <cstddef>
#include <string>

namespace skewmend::tool {

// Writes all `size` bytes to `fd`, again after an interrupted or short
// write; false with errno set when the system refuses (ENOSPC for a write
// that takes nothing).
bool WriteFully(int fd, const void* bytes, std::size_t size);

// The same, false with "cannot write: REASON".
bool WriteAllBytes(int fd, const std::string& bytes, std::string* error);

// The bytes of the file at `path`; false with "cannot read: REASON".
bool ReadWholeFile(const std::string& path, std::string* bytes,
                   std::string* error);

}  // namespace skewmend::tool
