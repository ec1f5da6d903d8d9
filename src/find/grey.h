// The finder's view of a scan: grey levels, 0 black to 255 white, whatever
// the depth it was stored at, read at full resolution along short runs or
// reduced by box averaging for the search.
//
// The loops that touch every pixel (reducing, halving, narrowing, turning)
// have an SSE2 path beside the plain one; `plain` forces the plain one.
// Both give the same bytes: the SSE2 path sums the same integers in wider
// registers, or moves the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "find/arena.h"
#include "skewmend_find.h"

namespace skewmend::find {

// A grey image in a call's arena: `width` x `height` bytes, row-major.
struct Grey {
  int width = 0, height = 0;
  std::uint8_t* data = nullptr;
  const std::uint8_t* row(int y) const {
    return data + static_cast<std::size_t>(y) * width;
  }
  std::uint8_t* row(int y) {
    return data + static_cast<std::size_t>(y) * width;
  }
  std::uint8_t at(int x, int y) const { return row(y)[x]; }
  std::size_t size() const { return static_cast<std::size_t>(width) * height; }
};

// A new image from the arena, its pixels not yet written.
Grey TakeGrey(Arena* arena, int width, int height);
// What TakeGrey uses of the arena.
std::size_t GreyBytes(int width, int height);

// Columns of the finer image per column kept of it.
constexpr int kFineStride = 4;

// What the search reads of a scan, from one pass over it.  For an even
// factor the scan is reduced by half the factor (the finer image) and that
// is halved into the working image; only every kFineStride-th column of
// the finer image is kept, since the tilt is measured by how lines line up
// across the page, which far-apart columns give as well as all of them.
// For an odd factor the working image is the scan reduced by the factor and
// there is no finer image.
struct Reduction {
  Grey work;
  // Column k is column k * kFineStride of the finer image; all its rows.
  Grey fine_columns;
  int fine_width = 0;  // columns of the whole finer image, 0 when none
  bool has_fine() const { return fine_width > 0; }
};

// The sizes of the images ReduceForSearch makes, before it makes them.
struct ReductionSize {
  int work_width = 0, work_height = 0;
  int fine_columns = 0, fine_rows = 0, fine_width = 0;  // 0 when none
};
ReductionSize SizeOfReduction(const skewmend_find_image& image, int factor);
// What ReduceForSearch uses of the arena.
std::size_t ReductionBytes(const ReductionSize& size);

// Reduces `image` by `factor` (each pixel the mean of a factor x factor
// block; a last partial block is averaged over the pixels it has; 24 bits
// are weighed to luminance, 1 bit reads 0 or 255) as described above.
Reduction ReduceForSearch(const skewmend_find_image& image, int factor,
                          bool plain, Arena* arena);

// out[i] = the rounded mean of a[2i], a[2i + 1], b[2i] and b[2i + 1], for
// i < count.
void HalveRows(const std::uint8_t* a, const std::uint8_t* b, int count,
               std::uint8_t* out, bool plain);

// The image halved (2 x 2 means; a last odd row or column is dropped).
Grey Halve(const Grey& in, bool plain, Arena* arena);

// The image halved across only: each pixel the rounded mean of two side by
// side.
Grey Narrow(const Grey& in, bool plain, Arena* arena);

// The image turned about its diagonal: row x of the result is column x.
Grey Transpose(const Grey& in, bool plain, Arena* arena);

// Grey levels of `count` full-resolution pixels of row y from column x0,
// or of column x from row y0 when `down`; all of them inside the image.
void ReadRun(const skewmend_find_image& image, int x, int y, int count,
             bool down, float* out);

// The paper's colour, red, green, blue: the mean of full-resolution pixels
// at the middle of the reduced pixels of the middle half of the scan whose
// grey is within a few levels of `paper` (the paper's level on the reduced
// image, `factor` scan pixels to one of it); white for a bilevel scan, or
// `paper` itself where no pixel is near it.
void PaperColour(const skewmend_find_image& image, const Grey& reduced,
                 int factor, int paper, int rgb[3]);

}  // namespace skewmend::find
