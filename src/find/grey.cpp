#include "find/grey.h"

#include <algorithm>
#include <cstring>

namespace skewmend::find {

namespace {

const unsigned char* RowAt(const skewmend_find_image& image, int y) {
  return image.addr + static_cast<std::ptrdiff_t>(y) * image.rowbytes;
}

inline std::uint8_t Luminance(const unsigned char* rgb) {
  return static_cast<std::uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >>
                                   8);
}

// Eight grey bytes for each value of a bilevel byte, most significant bit
// first.
struct BitTable {
  std::uint8_t grey[256][8];
  BitTable(bool set_is_white) {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) {
        const bool set = (b >> (7 - i)) & 1;
        grey[b][i] = set != set_is_white ? 0 : 255;
      }
  }
};

const BitTable& TableFor(bool set_is_white) {
  static const BitTable black_bits(false), white_bits(true);
  return set_is_white ? white_bits : black_bits;
}

// One row as grey bytes, into `line` (at least width + 8 bytes).
void GreyRow(const skewmend_find_image& image, int y, std::uint8_t* line) {
  const unsigned char* src = RowAt(image, y);
  const int w = image.width;
  if (image.bpp == 24) {
    for (int x = 0; x < w; ++x) line[x] = Luminance(src + 3 * x);
  } else if (image.bpp == 1) {
    const BitTable& table = TableFor(image.setBitIsWhite != 0);
    const int bytes = (w + 7) / 8;
    for (int i = 0; i < bytes; ++i)
      std::memcpy(line + 8 * i, table.grey[src[i]], 8);
  } else {
    std::memcpy(line, src, static_cast<std::size_t>(w));
  }
}

}  // namespace

void Reduce(const skewmend_find_image& image, int factor, Grey* out) {
  const int w = image.width, h = image.height;
  const int ow = (w + factor - 1) / factor, oh = (h + factor - 1) / factor;
  out->width = ow;
  out->height = oh;
  out->pixels.resize(static_cast<std::size_t>(ow) * oh);
  // Grey rows of one block row: the scan's own for 8 bits, converted
  // otherwise.
  const std::size_t line = static_cast<std::size_t>(w) + 8;
  std::vector<std::uint8_t> converted(
      image.bpp == 8 ? 0 : line * static_cast<std::size_t>(factor));
  std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(factor));
  std::vector<std::uint32_t> sums(static_cast<std::size_t>(w), 0);
  // Means of full blocks by a multiply and a shift rather than a division.
  const std::uint32_t full = static_cast<std::uint32_t>(factor * factor);
  const std::uint32_t reciprocal = ((1u << 24) + full - 1) / full;
  const int full_columns = w / factor;
  for (int oy = 0; oy < oh; ++oy) {
    const int y0 = oy * factor, n = std::min(h, y0 + factor) - y0;
    if (image.bpp == 24 && factor == 2 && n == 2) {
      // Colour blocks summed byte by byte and weighed to luminance once.
      const unsigned char* a = RowAt(image, y0);
      const unsigned char* b = RowAt(image, y0 + 1);
      std::uint8_t* o = out->row(oy);
      for (int ox = 0; ox < full_columns; ++ox) {
        const unsigned char* p = a + 6 * ox;
        const unsigned char* q = b + 6 * ox;
        const int red = p[0] + p[3] + q[0] + q[3];
        const int green = p[1] + p[4] + q[1] + q[4];
        const int blue = p[2] + p[5] + q[2] + q[5];
        o[ox] = static_cast<std::uint8_t>(
            (77 * red + 150 * green + 29 * blue + 512) >> 10);
      }
      if (full_columns < ow)
        o[full_columns] = static_cast<std::uint8_t>(
            (Luminance(a + 3 * (w - 1)) + Luminance(b + 3 * (w - 1)) + 1) / 2);
      continue;
    }
    for (int i = 0; i < n; ++i) {
      if (image.bpp == 8) {
        rows[i] = RowAt(image, y0 + i);
      } else {
        GreyRow(image, y0 + i, converted.data() + line * i);
        rows[i] = converted.data() + line * i;
      }
    }
    std::uint8_t* o = out->row(oy);
    if (factor == 2 && n == 2) {
      // The common case, kept simple enough to vectorise.
      const std::uint8_t* a = rows[0];
      const std::uint8_t* b = rows[1];
      for (int ox = 0; ox < full_columns; ++ox)
        o[ox] = static_cast<std::uint8_t>(
            (a[2 * ox] + a[2 * ox + 1] + b[2 * ox] + b[2 * ox + 1] + 2) >> 2);
    } else {
      std::uint32_t* s = sums.data();
      for (int x = 0; x < w; ++x) s[x] = rows[0][x];
      for (int i = 1; i < n; ++i) {
        const std::uint8_t* r = rows[i];
        for (int x = 0; x < w; ++x) s[x] += r[x];
      }
      for (int ox = 0; ox < full_columns; ++ox) {
        std::uint32_t total = 0;
        for (int i = 0; i < factor; ++i) total += s[ox * factor + i];
        o[ox] = n == factor
                    ? static_cast<std::uint8_t>((total * reciprocal) >> 24)
                    : static_cast<std::uint8_t>(total / (n * factor));
      }
    }
    if (full_columns < ow) {
      const int x0 = full_columns * factor, m = w - x0;
      std::uint32_t total = 0;
      for (int i = 0; i < n; ++i)
        for (int x = x0; x < w; ++x) total += rows[i][x];
      o[full_columns] = static_cast<std::uint8_t>(total / (n * m));
    }
  }
}

void Halve(const Grey& in, Grey* out) {
  const int ow = in.width / 2, oh = in.height / 2;
  out->width = ow;
  out->height = oh;
  out->pixels.resize(static_cast<std::size_t>(ow) * oh);
  for (int oy = 0; oy < oh; ++oy) {
    const std::uint8_t* a = in.row(2 * oy);
    const std::uint8_t* b = in.row(2 * oy + 1);
    std::uint8_t* o = out->row(oy);
    for (int ox = 0; ox < ow; ++ox)
      o[ox] = static_cast<std::uint8_t>(
          (a[2 * ox] + a[2 * ox + 1] + b[2 * ox] + b[2 * ox + 1] + 2) >> 2);
  }
}

void ReadRun(const skewmend_find_image& image, int x, int y, int count,
             bool down, float* out) {
  const bool white_bits = image.setBitIsWhite != 0;
  for (int i = 0; i < count; ++i) {
    const int px = down ? x : x + i, py = down ? y + i : y;
    const unsigned char* row = RowAt(image, py);
    int v;
    if (image.bpp == 24) {
      v = Luminance(row + 3 * px);
    } else if (image.bpp == 8) {
      v = row[px];
    } else {
      const bool set = (row[px >> 3] >> (7 - (px & 7))) & 1;
      v = set != white_bits ? 0 : 255;
    }
    out[i] = static_cast<float>(v);
  }
}

}  // namespace skewmend::find
