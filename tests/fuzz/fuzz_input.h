// Reading a fuzz input as the fields of a call.  Every target reads its
// input front to back through FuzzBytes; past the end every value is zero,
// so any input, even an empty one, makes a call.
//
// Most fields are read with TakeFrom: a selector byte that picks a value
// from a table of the ones that matter at a field's edges, or, for a
// selector past the table, the raw 32-bit value that follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/boundary_check.h"
#include "skewmend.h"

namespace skewmend::fuzz {

constexpr int kIntMin = INT32_MIN;
constexpr int kIntMax = INT32_MAX;

class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size)
      : data_(data), left_(size) {}

  template <class T>
  T Take() {
    T value{};
    const std::size_t n = left_ < sizeof value ? left_ : sizeof value;
    if (n == 0) return value;  // an empty input may come without a buffer
    std::memcpy(&value, data_, n);
    data_ += n;
    left_ -= n;
    return value;
  }

  // Bytes not yet taken.
  std::size_t Left() const { return left_; }

  template <std::size_t N>
  int TakeFrom(const int (&table)[N]) {
    static_assert(N < 255, "a selector byte must be able to ask for raw");
    const auto selector = Take<std::uint8_t>();
    return selector < N ? table[selector] : Take<std::int32_t>();
  }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

inline int Clamp(std::int64_t v) {
  return static_cast<int>(v < kIntMin ? kIntMin : v > kIntMax ? kIntMax : v);
}

// A small image, one a row or a column long enough for coordinates beyond
// 65535, or one whose rows take no bytes at all.
inline check::Layout TakeLayout(FuzzBytes& in, int bpp) {
  const auto flags = in.Take<std::uint8_t>();
  const auto width = in.Take<std::uint8_t>();
  const auto rows = in.Take<std::uint8_t>();
  check::Layout l;
  l.bpp = bpp;
  l.width = 1 + width % 64;
  l.rows = rows % 33;
  l.padding = flags >> 4 & 3;
  l.bottom_up = flags & 1;
  l.null_addr = (flags & 0x0E) == 0x0E;
  if ((flags & 0xC0) == 0xC0) {  // rows of no bytes, as many as claimed
    l.width = 0;
    l.padding = 0;
    l.rows = rows * 0x800000;
  } else if (flags & 0x40) {
    l.width = 65000 + width * 4;
    l.rows = 1;
  } else if (flags & 0x80) {
    l.rows = 65000 + rows * 4;
    l.width = 1 + width % 3;
  }
  return l;
}

inline IMAGERECT TakeRect(FuzzBytes& in, const check::GuardedImage& image) {
  switch (in.Take<std::uint8_t>() % 4) {
    case 0:
      return {in.Take<std::int8_t>(), in.Take<std::int8_t>(),
              in.Take<std::int8_t>(), in.Take<std::int8_t>()};
    case 1:
      return {in.Take<std::int16_t>(), in.Take<std::int16_t>(),
              in.Take<std::int16_t>(), in.Take<std::int16_t>()};
    case 2:
      return {in.Take<std::int32_t>(), in.Take<std::int32_t>(),
              in.Take<std::int32_t>(), in.Take<std::int32_t>()};
    default: {  // from the far corner of the buffer, where coordinates peak
      const std::int64_t x = image.RowPixels() - 1 - in.Take<std::uint8_t>();
      const std::int64_t y =
          std::int64_t{image.layout().rows} - 1 - in.Take<std::uint8_t>();
      return {Clamp(x), Clamp(y), in.Take<std::uint8_t>(),
              in.Take<std::uint8_t>()};
    }
  }
}

}  // namespace skewmend::fuzz
