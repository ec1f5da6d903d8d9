// NumPy arrays as the library's images.  An array whose rows the library
// can address (pixels contiguous within a row, rows at any distance, bottom-up
// included) is used in place; any other layout, and every bool array, goes
// through a packed copy made once.  Planning (the checks and allocations)
// needs the GIL; Prepare and Finish only move bytes and run without it.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>

#include "skewmend.h"

namespace skewmend::python {

namespace py = pybind11;

// How an array holds its pixels.
enum class PixelForm {
  kRgb,     // uint8 (h, w, 3): 24 bits, three bytes in their stored order
  kGrey,    // uint8 (h, w): 8 bits
  kPacked,  // uint8 (h, ceil(w / 8)) with width=: 1 bit, eight pixels a
            // byte, the most significant bit leftmost, a set bit black
  kBool,    // bool (h, w): 1 bit, True white, False black
};

int BitsPerPixel(PixelForm form);

struct Picture {
  PixelForm form;
  int width;  // in pixels
  int height;
};

// Bytes of one row of the library's layout.
std::size_t RowBytes(const Picture& picture);

// An array's memory, axis by axis: rows, then columns (pixels, or bytes of
// a packed 1-bit row), then the bytes of a 24-bit pixel.
struct StridedBytes {
  unsigned char* data = nullptr;
  std::ptrdiff_t rows = 0, columns = 0, channels = 1;
  std::ptrdiff_t row_stride = 0, column_stride = 0, channel_stride = 0;
};

// Rows the library reads or writes: row y at addr + y * rowbytes.
struct LibraryRows {
  unsigned char* addr = nullptr;
  int rowbytes = 0;
};

IMAGEDESC Describe(const LibraryRows& rows, const Picture& picture);

// The source of a call.
class SourceImage {
 public:
  // Reads `image` (anything numpy.asarray takes); `width` (None or an int)
  // marks a uint8 (h, ceil(width / 8)) array as packed 1-bit.  TypeError or
  // ValueError for anything that is not one of the four pixel forms.
  SourceImage(py::handle image, py::handle width);

  const Picture& picture() const { return picture_; }
  const py::array& array() const { return array_; }
  // The memory the library may read, for the overlap test with out=.
  const StridedBytes& memory() const { return memory_; }
  // Makes the library read a copy: out= shares memory with the source.
  void CopyBeforeUse();

  // Without the GIL: makes the copy or the packing planned, once.
  void Prepare();
  const LibraryRows& rows() const { return rows_; }

 private:
  Picture picture_;
  py::array array_;  // the caller's array, kept alive through the call
  StridedBytes memory_;
  py::array copy_;  // the packed copy, when one is needed
  unsigned char* copy_bytes_ = nullptr;
  LibraryRows rows_;
};

// How the library will write the destination.
enum class DestinationUse {
  kRotate,  // only the rotated pixels: rows at any distance will do
  kDeskew,  // the library's fill covers whole rows: rows must be adjacent
};

// The destination of a call: `out` itself where the library can write it,
// otherwise a packed scratch copied into `out` when the call has succeeded.
class Destination {
 public:
  // `out` is None (a new array of the picture's form) or an array of the
  // exact dtype and shape of the result: TypeError or ValueError otherwise,
  // and for a read-only array or one whose elements overlap.
  Destination(py::handle out, const Picture& picture, DestinationUse use);

  const StridedBytes& memory() const { return memory_; }
  const py::array& result() const { return result_; }

  // Without the GIL.  `keep`: the library draws over what out= holds, so a
  // scratch starts as a copy of it.
  void Prepare(bool keep);
  const LibraryRows& rows() const { return rows_; }
  // Sets every pixel to `value` (as the library's fill colours pack it;
  // 1 bit: 0 white, 1 black); the bits after a 1-bit row's last pixel
  // become 0.
  void Fill(std::uint32_t value);
  // Copies a scratch into out=.
  void Finish();

 private:
  Picture picture_;
  py::array result_;
  StridedBytes memory_;
  py::array scratch_;
  unsigned char* scratch_bytes_ = nullptr;
  LibraryRows rows_;
};

// True when two arrays' memory ranges meet.
bool MayShareMemory(const StridedBytes& a, const StridedBytes& b);

}  // namespace skewmend::python
