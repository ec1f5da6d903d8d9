// Reading a SKEWMEND2 by its version: fields beyond the size the caller
// declared are never read.
#pragma once

#include <cstdint>
#include <cstring>

#include "skewmend.h"

namespace skewmend {

// The declared size, unsigned, with 0 read as the oldest version.
inline std::uint32_t RecordSize(const SKEWMEND2& rec) {
  std::uint32_t size = static_cast<std::uint32_t>(rec.cbSize);
  return size == 0 ? static_cast<std::uint32_t>(SKEWMEND2_V105_SIZE) : size;
}

inline bool HasWidths(const SKEWMEND2& rec) {
  return RecordSize(rec) >= SKEWMEND2_V116_SIZE;
}

inline bool HasFillFields(const SKEWMEND2& rec) {
  return RecordSize(rec) >= SKEWMEND2_V136_SIZE;
}

// The fields the caller's record holds by its declared size, the rest 0, so
// that nothing beyond that size is read: its cbSize always, at most the
// newest version.
inline SKEWMEND2 DeclaredFields(const SKEWMEND2& rec) {
  SKEWMEND2 copy;
  std::memset(&copy, 0, sizeof copy);
  std::uint32_t size = RecordSize(rec);
  if (size < sizeof rec.cbSize) size = sizeof rec.cbSize;
  std::memcpy(&copy, &rec, size < sizeof copy ? size : sizeof copy);
  return copy;
}

struct PageWidths {
  int src, dst;  // pixels, as the fit-to driver uses them
};

// The record's widths, or for an older record the widths derived from the
// row pitches: bytes / 3 for 24 bits, bytes for any other depth (so a
// count of bytes, not pixels, for 1 bit).
inline PageWidths RecordWidths(const SKEWMEND2& rec) {
  if (HasWidths(rec)) return {rec.srcWidth, rec.dstWidth};
  const int bytes_per_pixel = rec.bpp == 24 ? 3 : 1;
  return {rec.srcimg.rowbytes / bytes_per_pixel,
          rec.dstimg.rowbytes / bytes_per_pixel};
}

}  // namespace skewmend
