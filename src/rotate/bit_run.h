// 1-bit pixels in bytes: turning an 8 x 8 square of them, and writing a run
// into a destination row a whole byte at a time.  Pixel x is bit 7 - (x mod
// 8) of byte x / 8: the most significant bit is the leftmost pixel.
#pragma once

#include <cstdint>

namespace skewmend::rotate {

// Transposes the 8 x 8 bit matrix of rows[0..7] (row i, column j at bit
// 7 - j) into columns[0..7] (column j, row i at bit 7 - i), in 32-bit halves
// so that the 32-bit build does as well (Hacker's Delight, transpose8).
inline void TransposeBits8x8(const unsigned rows[8], unsigned columns[8]) {
  std::uint32_t x = rows[0] << 24 | rows[1] << 16 | rows[2] << 8 | rows[3];
  std::uint32_t y = rows[4] << 24 | rows[5] << 16 | rows[6] << 8 | rows[7];
  std::uint32_t t = (x ^ (x >> 7)) & 0x00AA00AAu;
  x = x ^ t ^ (t << 7);
  t = (y ^ (y >> 7)) & 0x00AA00AAu;
  y = y ^ t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCCu;
  x = x ^ t ^ (t << 14);
  t = (y ^ (y >> 14)) & 0x0000CCCCu;
  y = y ^ t ^ (t << 14);
  t = (x & 0xF0F0F0F0u) | ((y >> 4) & 0x0F0F0F0Fu);
  y = ((x << 4) & 0xF0F0F0F0u) | (y & 0x0F0F0F0Fu);
  x = t;
  for (int j = 0; j < 4; ++j) {
    columns[j] = x >> (24 - 8 * j) & 0xFFu;
    columns[4 + j] = y >> (24 - 8 * j) & 0xFFu;
  }
}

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
