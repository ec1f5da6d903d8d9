// Images for the kernel tests, and a straightforward per-pixel model of the
// rotation that the kernels' run searches and stepping must agree with.
#pragma once

#include <cstdint>
#include <vector>

#include "skewmend.h"

namespace skewmend::test {

// An image buffer with guard bytes around it, so writes outside are seen.
struct Image {
  Image(int width, int height, int bpp, int row_padding = 0);
  Image(const Image& other);
  Image& operator=(const Image& other);

  int width, height, bpp, rowbytes;
  std::vector<unsigned char> bytes;  // guard, rows, guard
  IMAGEDESC desc;                    // addr set to the first row

  unsigned char* row(int y) { return desc.addr + y * rowbytes; }
  const unsigned char* row(int y) const { return desc.addr + y * rowbytes; }
  // Pixel value: 24 bits packed byte0 | byte1 << 8 | byte2 << 16; 8 bits the
  // byte; 1 bit the bit.
  std::uint32_t Get(int x, int y) const;
  void Set(int x, int y, std::uint32_t value);
  void FillSeeded(std::uint32_t seed);  // pseudo-random pixels and padding
  void FillValue(unsigned char byte);   // every byte, padding included
  bool GuardsIntact() const;

 private:
  void Rebase();
};

constexpr int kGuardBytes = 64;

// One small, fast pseudo-random generator for reproducible test data.
struct Prng {
  std::uint32_t state;
  explicit Prng(std::uint32_t seed) : state(seed * 2654435761u + 1) {}
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};

// The sampled source pixel of destination pixel (x, y) in the nearest-
// neighbour model: true when it lies in the source rectangle and the pixel
// lies in the window, with the source column and row in *sx, *sy.  bias_x is
// 1 for the byte kernels and 8 for the bit kernels.
struct NearestModel {
  NearestModel(const IMAGEDESC& src, const IMAGEDESC& dst, IMAGEPOINT pos1,
               IMAGEPOINT pos2, double radian, int bias_x);
  bool Sample(int x, int y, int* sx, int* sy) const;

  int sinQ, cosQ, left, right, top, bottom;
  int X0, X1, Y0, Y1, bias_x;
  IMAGEPOINT pos1, pos2;
};

// Expected destination of a nearest-neighbour rotation by the model.
Image ExpectedNearest(const Image& src, const Image& dst_before,
                      IMAGEPOINT pos1, IMAGEPOINT pos2, double radian);

// A rotation drawn at random for the seeded comparisons: images of random
// size and row padding filled with seeded bytes, non-empty rectangles
// inside them, centre and placement anywhere in them, and an angle in
// tenths of a degree between -360 and +360.
struct RandomRotation {
  RandomRotation(Prng& prng, int bpp, std::uint32_t seed, int max_src_w = 40,
                 int max_src_h = 40, int max_dst_w = 50, int max_dst_h = 50);
  Image src, dst;
  IMAGEPOINT pos1, pos2;
  int tenths;  // the angle in tenths of a degree
  double radian() const;
};

// A SKEWMEND record over two images.
SKEWMEND MakeRecord(Image& src, Image& dst, IMAGEPOINT pos1, IMAGEPOINT pos2,
                    double radian, unsigned char correct = 0);

}  // namespace skewmend::test
