// A deterministic page that looks like a scanned letter: lines of glyph-like
// strokes (stems, bars, ascenders, descenders, word gaps, short paragraph
// ends) in dark ink on slightly noisy paper, with 1-inch margins.  Rotation
// cost depends on the page size, not on what is drawn, but a page of text
// keeps any shortcut on uniform areas honest.  Dependency-free, so the
// Windows timing program shares it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace skewmend::bench {

// A4 at `dpi`: 210 x 297 mm.
inline int A4Width(int dpi) { return (210 * dpi * 10 + 127) / 254; }
inline int A4Height(int dpi) { return (297 * dpi * 10 + 127) / 254; }

// Bytes per row with the 4-byte alignment of a Windows bitmap.
inline int AlignedRowBytes(int width, int bpp) {
  return ((width * bpp + 7) / 8 + 3) & ~3;
}

class PageRandom {
 public:
  explicit PageRandom(std::uint32_t seed) : state_(seed) {}
  std::uint32_t Next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 8;
  }
  int Below(int n) {
    return static_cast<int>(Next() % static_cast<unsigned>(n));
  }

 private:
  std::uint32_t state_;
};

// The page in 8-bit grey, `width` bytes per row, no padding.
inline std::vector<std::uint8_t> RenderGreyTextPage(int width, int height,
                                                    int dpi) {
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width) * height);
  PageRandom random(20261223u);
  for (std::uint8_t& p : grey)
    p = static_cast<std::uint8_t>(240 + random.Below(9));

  auto ink = [&](int x0, int y0, int w, int h) {
    const int x1 = std::min(x0 + w, width), y1 = std::min(y0 + h, height);
    for (int y = std::max(y0, 0); y < y1; ++y)
      for (int x = std::max(x0, 0); x < x1; ++x)
        grey[static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint8_t>(18 + random.Below(24));
  };

  // 11-point type: x-height, stroke and line pitch in pixels at this dpi.
  const int margin = dpi;
  const int x_height = std::max(3, dpi * 7 / 100);
  const int stroke = std::max(1, dpi / 90);
  const int pitch = dpi * 17 / 100;
  for (int base = margin + pitch; base < height - margin; base += pitch) {
    const bool paragraph_end = random.Below(7) == 0;
    const int line_end =
        paragraph_end
            ? margin + (width - 2 * margin) * (30 + random.Below(50)) / 100
            : width - margin;
    int x = margin;
    while (x < line_end) {
      const int letters = 2 + random.Below(8);
      for (int i = 0; i < letters && x < line_end; ++i) {
        const int w = x_height * (6 + random.Below(5)) / 10;
        const unsigned shape = random.Next();
        const int top = base - x_height;
        const int rise = (shape & 1) ? x_height * 3 / 5 : 0;  // ascender
        const int drop = (shape & 2) ? x_height / 2 : 0;      // descender
        if (shape & 4) ink(x, top - rise, stroke, x_height + rise);
        if (shape & 8) ink(x + w - stroke, top, stroke, x_height + drop);
        if (shape & 16) ink(x, top, w, stroke);
        if (shape & 32) ink(x, base - stroke, w, stroke);
        if (shape & 64) ink(x, top + x_height / 2, w, stroke);
        if ((shape & 12) == 0) ink(x + w / 2, top, stroke, x_height);
        x += w + stroke * 2;
      }
      x += x_height * 3 / 4;  // word gap
    }
  }
  return grey;
}

// The page at 24, 8 or 1 bits per pixel in rows of `rowbytes` bytes: 24 bits
// repeat the grey with a warm paper tint, 1 bit sets the ink pixels.
inline std::vector<std::uint8_t> RenderTextPage(int width, int height, int dpi,
                                                int bpp, int rowbytes) {
  const std::vector<std::uint8_t> grey = RenderGreyTextPage(width, height, dpi);
  std::vector<std::uint8_t> page(static_cast<std::size_t>(rowbytes) * height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = &grey[static_cast<std::size_t>(y) * width];
    std::uint8_t* out = &page[static_cast<std::size_t>(y) * rowbytes];
    for (int x = 0; x < width; ++x) {
      if (bpp == 24) {
        out[3 * x] = in[x];
        out[3 * x + 1] = static_cast<std::uint8_t>(in[x] - in[x] / 64);
        out[3 * x + 2] = static_cast<std::uint8_t>(in[x] - in[x] / 24);
      } else if (bpp == 8) {
        out[x] = in[x];
      } else if (in[x] < 128) {
        out[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return page;
}

}  // namespace skewmend::bench
