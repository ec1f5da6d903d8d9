// The bilinear sample shared by the interpolating kernels.
//
// A destination pixel is interpolated from the 2 x 2 block of source pixels
// (sx, sy), (sx + 1, sy), (sx, sy + 1), (sx + 1, sy + 1) with the Q15
// fractions fx, fy of its sampling position.  Exactness rules, each part of
// the library's bit-exact contract:
//  - Inside the rectangle the four weights are truncated one by one, so they
//    sum to 32766 rather than 32768 whenever fx * fy is not a multiple of
//    32768: a uniform region of v comes out as v - 1 there.
//  - In the last source column only the pixel below takes part, in the last
//    row only the pixel to the right, whatever the other fraction; at the
//    last column of the last row the pixel is taken unchanged.  A neighbour
//    beyond the last column or row is never read, so its address is never
//    even formed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rotate/geometry.h"

namespace skewmend::rotate {

class BilinearSample {
 public:
  // The weights for fractions fx, fy (0..32767) of a block whose top-left
  // pixel is in the last source column and/or row as given.
  BilinearSample(int fx, int fy, bool last_column, bool last_row) {
    const int gx = kQ15One - fx;
    const int gy = kQ15One - fy;
    if (last_column && last_row) {
      reach_ = kPixel;
    } else if (last_column) {
      reach_ = kBelow;
      w00_ = gy;
      w01_ = fy;
    } else if (last_row) {
      reach_ = kRight;
      w00_ = gx;
      w10_ = fx;
    } else {
      reach_ = kBlock;
      w00_ = (gx * gy) >> kQ15Shift;
      w10_ = (fx * gy) >> kQ15Shift;
      w01_ = (gx * fy) >> kQ15Shift;
      w11_ = (fx * fy) >> kQ15Shift;
    }
  }

  // The interpolated value of one byte of the block.  pixel(dx, dy) returns
  // the value (0..255) of source pixel (sx + dx, sy + dy); it is called only
  // for the pixels the block's rule uses.
  template <class Pixel>
  int Of(Pixel&& pixel) const {
    switch (reach_) {
      case kBlock:
        return (pixel(0, 0) * w00_ + pixel(1, 0) * w10_ + pixel(0, 1) * w01_ +
                pixel(1, 1) * w11_) >>
               kQ15Shift;
      case kBelow:
        return (pixel(0, 0) * w00_ + pixel(0, 1) * w01_) >> kQ15Shift;
      case kRight:
        return (pixel(0, 0) * w00_ + pixel(1, 0) * w10_) >> kQ15Shift;
      default:
        return pixel(0, 0);
    }
  }

  // Interpolates the kBytes bytes of a pixel of packed bytes at once, the
  // rule chosen once for all of them: s is the block's top-left pixel, the
  // pixel below it `down` bytes further.
  template <int kBytes>
  void Blend(const unsigned char* s, std::ptrdiff_t down,
             unsigned char* d) const {
    switch (reach_) {
      case kBlock: {
        const unsigned char* t = s + down;
        for (int i = 0; i < kBytes; ++i)
          d[i] =
              static_cast<unsigned char>((s[i] * w00_ + s[i + kBytes] * w10_ +
                                          t[i] * w01_ + t[i + kBytes] * w11_) >>
                                         kQ15Shift);
        break;
      }
      case kBelow: {
        const unsigned char* t = s + down;
        for (int i = 0; i < kBytes; ++i)
          d[i] = static_cast<unsigned char>((s[i] * w00_ + t[i] * w01_) >>
                                            kQ15Shift);
        break;
      }
      case kRight:
        for (int i = 0; i < kBytes; ++i)
          d[i] = static_cast<unsigned char>(
              (s[i] * w00_ + s[i + kBytes] * w10_) >> kQ15Shift);
        break;
      default:
        for (int i = 0; i < kBytes; ++i) d[i] = s[i];
    }
  }

 private:
  enum Reach { kPixel, kBelow, kRight, kBlock };
  Reach reach_;
  int w00_ = 0, w10_ = 0, w01_ = 0, w11_ = 0;
};

// The sample of a 1-bit image, a set pixel counting 255 and a clear one 0,
// at position (U, V) carrying the bit kernel's bias of eight columns and one
// row.  last_row and last_column are the biased last row (Y1 + 1) and column
// (X1 + 8); row_base is the address of the byte before source row 0, less one
// row (src addr - rowbytes - 1), held as a number because it may lie outside
// the image; row_step is rowbytes.  Reads only the bits its rule uses and
// returns 0..255.
int SampleBilinear1(int last_row, int U, int V, std::uintptr_t row_base,
                    std::ptrdiff_t row_step, int last_column);

}  // namespace skewmend::rotate
