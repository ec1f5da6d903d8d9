/*
 * Makes turned copies by walking the destination in row order and asking SourceOf which source
 * pixel belongs at each place, so every destination pixel is written from exactly one source
 * pixel.
 */
#include "io/turn.h"

#include <cstring>
#include <utility>

namespace skewmend::tool {

namespace {

// Where destination pixel (x, y) comes from, for a turn of `degrees`
// clockwise of a source `w` pixels wide and `h` high.
struct SourceOf {
  // For a source 3 wide and 2 high turned by 90, destination (0,0) comes from (0,1), the bottom
  // left corner, and (1,0) from (0,0).
  int degrees, w, h;
  void operator()(int x, int y, int* sx, int* sy) const {
    switch (degrees) {
      case 90:
        *sx = y, *sy = h - 1 - x;
        break;
      case 180:
        *sx = w - 1 - x, *sy = h - 1 - y;
        break;
      default:
        *sx = w - 1 - y, *sy = x;
        break;  // 270
    }
  }
};

}  // namespace

bool IsQuarterTurn(int degrees) {
  return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270;
}

Raster TurnClockwise(const Raster& image, int degrees) {
  // Must return here, because SourceOf would treat 0 as 270.
  if (degrees == 0) return image;
  Raster out;
  const bool sideways = degrees != 180;
  out.width = sideways ? image.height : image.width;
  out.height = sideways ? image.width : image.height;
  out.bpp = image.bpp;
  out.rowbytes = PackedRowBytes(out.width, out.bpp);
  out.xdpi = sideways ? image.ydpi : image.xdpi;
  out.ydpi = sideways ? image.xdpi : image.ydpi;
  // The zero fill matters at 1 bit per pixel, where the loop only sets bits and never clears them.
  out.pixels.assign(static_cast<std::size_t>(out.rowbytes) * out.height, 0);
  const SourceOf source{degrees, image.width, image.height};
  const int bytes = image.bpp / 8;
  for (int y = 0; y < out.height; ++y) {
    unsigned char* d = out.row(y);
    for (int x = 0; x < out.width; ++x) {
      int sx, sy;
      source(x, y, &sx, &sy);
      if (image.bpp == 1) {
        if (GetBit(image, sx, sy)) d[x >> 3] |= 0x80 >> (x & 7);
      } else {
        std::memcpy(d + x * bytes, image.row(sy) + sx * bytes, bytes);
      }
    }
  }
  return out;
}

}  // namespace skewmend::tool
