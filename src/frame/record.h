// The caller's SKEWMEND2, read once where an export receives it: the fields
// its version declares (the rest 0, nothing beyond its size read) and the
// widths the fit-to driver takes from it.  The fill, the trace, the dump and
// the driver all work on this copy, never on the caller's memory again.
#pragma once

#include <cstdint>
#include <cstring>

#include "skewmend.h"

namespace skewmend {

struct CallerRecord {
  SKEWMEND2 fields;       // as declared; cbSize as the caller gave it
  std::uint32_t version;  // cbSize unsigned, 0 read as the oldest version
  // The record's widths, or for an older record the widths derived from
  // the row pitches: bytes / 3 for 24 bits, bytes for any other depth (so
  // a count of bytes, not pixels, for 1 bit).
  int src_width, dst_width;

  bool HasWidths() const { return version >= SKEWMEND2_V116_SIZE; }
  bool HasFillFields() const { return version >= SKEWMEND2_V136_SIZE; }
};

inline CallerRecord ReadCallerRecord(const SKEWMEND2& rec) {
  CallerRecord read;
  std::memset(&read.fields, 0, sizeof read.fields);
  const auto size = static_cast<std::uint32_t>(rec.cbSize);
  read.version =
      size == 0 ? static_cast<std::uint32_t>(SKEWMEND2_V105_SIZE) : size;
  // Its cbSize always, at most the newest version.
  std::uint32_t declared = read.version;
  if (declared < sizeof rec.cbSize) declared = sizeof rec.cbSize;
  std::memcpy(&read.fields, &rec,
              declared < sizeof read.fields ? declared : sizeof read.fields);
  if (read.HasWidths()) {
    read.src_width = read.fields.srcWidth;
    read.dst_width = read.fields.dstWidth;
  } else {
    const int bytes_per_pixel = read.fields.bpp == 24 ? 3 : 1;
    read.src_width = read.fields.srcimg.rowbytes / bytes_per_pixel;
    read.dst_width = read.fields.dstimg.rowbytes / bytes_per_pixel;
  }
  return read;
}

// The newest-version copy the fit-to driver works on: the declared fields,
// cbSize 136 and the widths above.
inline SKEWMEND2 FitWorkingCopy(const CallerRecord& rec) {
  SKEWMEND2 work = rec.fields;
  work.cbSize = static_cast<int>(SKEWMEND2_V136_SIZE);
  work.srcWidth = rec.src_width;
  work.dstWidth = rec.dst_width;
  return work;
}

inline SKEWMEND2 FitWorkingCopy(const SKEWMEND2& rec) {
  return FitWorkingCopy(ReadCallerRecord(rec));
}

}  // namespace skewmend
