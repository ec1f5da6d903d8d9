// Writing a run of 1-bit pixels into a destination row, a whole byte at a
// time.  Pixel x is bit 7 - (x mod 8) of byte x / 8: the most significant bit
// is the leftmost pixel.
#pragma once

namespace skewmend::rotate {

// Places pixels into bits `entry` down to `exit` of `byte`, one next() per
// bit.  Entering the switch at `entry` starts the first byte of a run at its
// first pixel's bit; leaving at `exit` stores a partial last byte as soon as
// the run ends.  Inlined with constant bounds it is eight straight steps.
template <class NextBit>
inline unsigned ComposeBits(unsigned byte, int entry, int exit, NextBit& next) {
  switch (entry) {
    case 7:
      byte |= static_cast<unsigned>(next()) << 7;
      if (exit == 7) break;
      [[fallthrough]];
    case 6:
      byte |= static_cast<unsigned>(next()) << 6;
      if (exit == 6) break;
      [[fallthrough]];
    case 5:
      byte |= static_cast<unsigned>(next()) << 5;
      if (exit == 5) break;
      [[fallthrough]];
    case 4:
      byte |= static_cast<unsigned>(next()) << 4;
      if (exit == 4) break;
      [[fallthrough]];
    case 3:
      byte |= static_cast<unsigned>(next()) << 3;
      if (exit == 3) break;
      [[fallthrough]];
    case 2:
      byte |= static_cast<unsigned>(next()) << 2;
      if (exit == 2) break;
      [[fallthrough]];
    case 1:
      byte |= static_cast<unsigned>(next()) << 1;
      if (exit == 1) break;
      [[fallthrough]];
    default:
      byte |= static_cast<unsigned>(next());
  }
  return byte;
}

// Stores pixels x_first..x_last of a row of 1-bit pixels: every touched byte
// exactly once, whole, left to right; bits outside the run keep their values;
// bytes without a run pixel are neither read nor written.
// next() returns the next pixel's bit (0 or 1) and next_byte() the next eight
// pixels as one byte, the first in bit 7; between them they are called once
// per pixel, from x_first to x_last, in order, next_byte() for the bytes the
// run fills from bit 7 to bit 0.
template <class NextBit, class NextByte>
inline void StoreBitRunBytewise(unsigned char* row, int x_first, int x_last,
                                NextBit&& next, NextByte&& next_byte) {
  unsigned char* d = row + (x_first >> 3);
  const int first_bit = 7 - (x_first & 7);  // bit of x_first in its byte
  const int last_bit = 7 - (x_last & 7);    // bit of x_last in its byte
  const unsigned keep_left = 0xFFu << (first_bit + 1) & 0xFFu;
  const unsigned keep_right = (1u << last_bit) - 1;
  // Bytes completed through bit 0.
  const int whole = (x_last >> 3) - (x_first >> 3) + (last_bit == 0 ? 1 : 0);

  if (whole == 0) {  // one byte, the old bits on both sides survive
    const unsigned old = *d;
    const unsigned byte =
        ComposeBits(old & keep_left, first_bit, last_bit, next);
    *d = static_cast<unsigned char>(byte | (old & keep_right));
    return;
  }
  if (first_bit == 7)
    *d = static_cast<unsigned char>(next_byte());
  else
    *d = static_cast<unsigned char>(
        ComposeBits(*d & keep_left, first_bit, 0, next));
  ++d;
  for (int i = 1; i < whole; ++i, ++d)
    *d = static_cast<unsigned char>(next_byte());
  if (last_bit != 0) {
    const unsigned byte = ComposeBits(0, 7, last_bit, next);
    *d = static_cast<unsigned char>(byte | (*d & keep_right));
  }
}

// The same, every pixel from next().
template <class NextBit>
inline void StoreBitRun(unsigned char* row, int x_first, int x_last,
                        NextBit&& next) {
  StoreBitRunBytewise(row, x_first, x_last, next,
                      [&] { return ComposeBits(0, 7, 0, next); });
}

}  // namespace skewmend::rotate
