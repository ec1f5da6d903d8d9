// A scan for the page finder's fuzz targets, drawn from a few dozen input
// bytes: a page of text-like lines (letters with x-height bowls, ascenders
// and descenders, in words and ragged lines, turned by a quarter turn or
// not) on a scanner backing, tilted, shaded and noisy, at 1, 8 or 24 bits,
// in a buffer laid out as a host lays it out (padding, bottom-up), with the
// rest of the input written over it as raw bytes.  Most fields are read as
// the XOR of an input byte with a default, so the empty input is already a
// tilted page of text on a dark backing and each byte changed moves one
// thing.  The call may also be spoilt (a null buffer, no width, a depth the
// finder has no reader for, rows too short) to be refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/boundary_check.h"
#include "fuzz/fuzz_input.h"
#include "skewmend_find.h"

namespace skewmend::fuzz {

// The largest scan drawn, in pixels; a larger size asked for keeps its
// width and loses rows, so a long strip stays a strip.
constexpr std::int64_t kMaxScanPixels = 160000;

// What spoils the call, if anything; the buffer stays as drawn.
enum class Spoil {
  kNone,
  kNullAddr,
  kNoWidth,
  kNegativeWidth,
  kNoRows,
  kNegativeRows,
  kBadDepth,
  kShortRows,
  kNoRowBytes,
};

// The buffer's layout and the call's fields other than the pixels.
struct ScanHeader {
  check::Layout layout{};
  int x_dpi = 0, y_dpi = 0, set_bit_is_white = 0, bad_depth = 0;
  Spoil spoil = Spoil::kNone;
  std::uint32_t seed = 0;  // of the padding's bytes
};

class FuzzScan {
 public:
  // Reads the scan's fields from `in` and draws it; the rest of the input is
  // written over the pixels.
  explicit FuzzScan(FuzzBytes& in);

  // The scan as the finder is called with it, spoilt or not.
  const skewmend_find_image& view() const { return view_; }
  bool spoilt() const { return header_.spoil != Spoil::kNone; }
  // The same page packed top-down with no padding and the bits past the
  // last column of a row cleared; for a 1-bit scan with `inverted`, every
  // bit inverted and setBitIsWhite the other way, which shows the same
  // page.  Valid until the next call.
  skewmend_find_image Packed(bool inverted);

  // The image as the library rotates it: the whole scan as its rectangle.
  IMAGEDESC Desc() const;
  // The pixels and the guards as drawn: what the finder may only read.
  bool Unchanged();

 private:
  FuzzScan(FuzzBytes& in, const ScanHeader& header);
  SKEWMEND_FUZZ_UNTRACED void Draw(FuzzBytes& in);
  void WriteRaw(FuzzBytes& in);

  ScanHeader header_;
  check::GuardedImage buffer_;
  std::vector<unsigned char> drawn_;
  skewmend_find_image view_{};
  std::vector<unsigned char> packed_;
};

// The first field in which two results differ (bit for bit), or an empty
// string.
std::string Difference(const skewmend_find_result& a,
                       const skewmend_find_result& b);

}  // namespace skewmend::fuzz
