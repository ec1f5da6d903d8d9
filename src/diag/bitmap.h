// The bitmap writer: an image in memory (1, 8 or 24 bits per pixel, row 0 at
// the top) saved as an uncompressed Windows bitmap file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

namespace skewmend {

// Statuses of the Windows kind; they never reach the host.
using BitmapStatus = std::uint32_t;
constexpr BitmapStatus kBitmapOk = 0;
constexpr BitmapStatus kBitmapInvalidArg = 0x80070057u;   // E_INVALIDARG
constexpr BitmapStatus kBitmapOutOfMemory = 0x8007000Eu;  // E_OUTOFMEMORY
constexpr BitmapStatus kBitmapFail = 0x80004005u;         // E_FAIL

// The status of a failed system call from the thread's last-error code e:
// 0x80070000 | (e & 0xFFFF) when e, read as signed, is positive; else e.
BitmapStatus StatusFromSystemError(std::uint32_t error);

// An image to save.  It refers to the caller's pixels and never owns,
// changes or releases them.  Row y starts at data + y * stride.
struct DumpImage {
  int width;   // pixels
  int height;  // rows
  int stride;  // bytes from one row to the next; negative for bottom-up
  int xdpi;
  int ydpi;
  int bpp;                    // 1, 8 or 24
  const unsigned char* data;  // row 0, the top row
};

// Little-endian fields into a block of memory.  A field that would not fit
// is dropped and the writer remembers it.
class ByteWriter {
 public:
  ByteWriter(unsigned char* out, std::size_t capacity)
      : out_(out), capacity_(capacity) {}
  void U8(std::uint8_t value);
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void I32(std::int32_t value) { U32(static_cast<std::uint32_t>(value)); }
  std::size_t length() const { return length_; }
  bool overflowed() const { return overflowed_; }

 private:
  unsigned char* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
  bool overflowed_ = false;
};

// Holds one open bitmap file or none, and closes it when it goes.
class BitmapFile {
 public:
  BitmapFile() = default;
  ~BitmapFile() { Close(); }
  BitmapFile(const BitmapFile&) = delete;
  BitmapFile& operator=(const BitmapFile&) = delete;

  // Creates or truncates the file for writing, shared for reading; closes
  // any file held before.
  BitmapStatus Create(const char* path);
  // E_FAIL when no file is held.
  BitmapStatus Write(const void* data, std::size_t size);
  // Does nothing when no file is held.
  void Close();

 private:
  platform::File* file_ = nullptr;
};

// Saves the image at the path, creating or truncating the file; a file
// left by a failure stays as far as it was written.  E_INVALIDARG for a
// missing image or path; after the 14-byte file header, E_INVALIDARG for a
// depth other than 1, 8 or 24 and for rows that cannot be read safely: a
// negative width, or rows to write with no data or with a stride whose
// magnitude is smaller than the bytes taken from a row.
BitmapStatus SaveBitmap(const char* path, const DumpImage* image);

}  // namespace skewmend
