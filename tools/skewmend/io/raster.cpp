/*
 * Sizes, fills and converts images held in memory at 1, 8 or 24 bits per pixel, and unpacks rows
 * of palette indices into the same layouts. Both allocating functions go through SizeRaster, which
 * sets the raster's size only once depth, sides and total bytes have passed, and then grow the
 * pixel buffer to match. The fills and conversions take that match between size fields and buffer
 * for granted. PaletteMap settles its depth when constructed, so a row handed to StoreRow has to
 * be laid out for the depth that bpp() reports.
 */
#include "io/raster.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace skewmend::tool {

void AdviseHugePages(void* start, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (bytes < 4 * kHugePage) return;
  // Only whole 2 MiB pages inside the buffer are advised, so the start rounds up and the end down.
  // For 8 MiB at 0x300000 the range is 0x400000 to 0xA00000, three pages.
  const auto first = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + bytes) & ~(kHugePage - 1);
  // A system without them refuses the advice, which changes nothing else.
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)start;
  (void)bytes;
#endif
}

// The sides come in as 64-bit values, so a size too big for int can be refused before it is
// narrowed.
bool SidesSupported(std::int64_t width, std::int64_t height,
                    std::string* error) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width <= 0 || height <= 0) {
    *error = "the image is empty (" + size + ")";
    return false;
  }
  if (width > kMaxSide || height > kMaxSide) {
    *error = "the image is too large (" + size + " pixels; at most " +
             std::to_string(kMaxSide) + " pixels a side)";
    return false;
  }
  return true;
}

bool DepthSupported(int bpp) { return bpp == 1 || bpp == 8 || bpp == 24; }

int PackedRowBytes(int width, int bpp) {
  // Rounds up to whole bytes: 10 pixels at 1 bit give 17 / 8 = 2. The product is 64-bit because
  // width * bpp can pass the range of int.
  return static_cast<int>((static_cast<std::int64_t>(width) * bpp + 7) / 8);
}

bool SizeRaster(int width, int height, int bpp, Raster* out,
                std::string* error) {
  if (!DepthSupported(bpp)) {
    *error = std::to_string(bpp) +
             " bits per pixel is not supported (1, 8 or 24 are)";
    return false;
  }
  if (!SidesSupported(width, height, error)) return false;
  const std::size_t rowbytes =
      static_cast<std::size_t>(PackedRowBytes(width, bpp));
  // Computed as a double, since 196605 bytes a row times 65535 rows would overflow a 32-bit
  // size_t.
  const double bytes = static_cast<double>(rowbytes) * height;
  if (bytes > static_cast<double>(kMaxPixelBytes)) {
    char size[32];
    std::snprintf(size, sizeof size, "%.1f", bytes / (1 << 30));
    *error = "the image is too large (" + std::to_string(width) + "x" +
             std::to_string(height) + " at " + std::to_string(bpp) +
             " bits is " + size + " GiB of pixels; at most 1 GiB)";
    return false;
  }
  // Reached only when every check has passed, so a refused size leaves the caller's raster as it
  // was. The resolution fields are not touched here.
  out->width = width;
  out->height = height;
  out->bpp = bpp;
  out->rowbytes = static_cast<int>(rowbytes);
  out->pixels.clear();
  return true;
}

bool AllocateRaster(int width, int height, int bpp, Raster* out,
                    std::string* error) {
  if (!SizeRaster(width, height, bpp, out, error)) return false;
  out->pixels.assign(static_cast<std::size_t>(out->rowbytes) *
                         static_cast<std::size_t>(height),
                     0);
  return true;
}

bool AllocateRasterForOverwrite(int width, int height, int bpp, Raster* out,
                                std::string* error) {
  if (!SizeRaster(width, height, bpp, out, error)) return false;
  // Giving no fill value makes resize use the allocator's one-argument construct, which leaves the
  // bytes unset. A second argument here would bring back the pass over memory.
  out->pixels.resize(static_cast<std::size_t>(out->rowbytes) *
                     static_cast<std::size_t>(height));
  return true;
}

void FillRaster(Raster* image, std::uint32_t value) {
  if (image->bpp == 24) {
    if (image->pixels.empty()) return;
    // The first row by doubling copies of its first pixel, the others as
    // copies of it: block moves instead of three bytes at a time.
    unsigned char* first = image->row(0);
    const std::size_t row_bytes = static_cast<std::size_t>(image->rowbytes);
    first[0] = static_cast<unsigned char>(value);
    first[1] = static_cast<unsigned char>(value >> 8);
    first[2] = static_cast<unsigned char>(value >> 16);
    // The filled part stays a multiple of 3 bytes, so the colour order holds, and source and
    // target never overlap. A 15-byte row copies 3, 6 and then the last 3 bytes.
    for (std::size_t done = 3; done < row_bytes; done *= 2)
      std::memcpy(first + done, first, std::min(done, row_bytes - done));
    for (int y = 1; y < image->height; ++y)
      std::memcpy(image->row(y), first, row_bytes);
    return;
  }
  if (image->bpp == 8) {
    std::fill(image->pixels.begin(), image->pixels.end(),
              static_cast<unsigned char>(value));
    return;
  }
  std::fill(image->pixels.begin(), image->pixels.end(),
            static_cast<unsigned char>((value & 1) ? 0xFF : 0x00));
  // The byte fill also set the spare bits at the end of each row when the value is black.
  for (int y = 0; y < image->height; ++y)
    ClearRowTail(image->row(y), image->width);
}

void WhitenRows(Raster* image, int first) {
  if (first >= image->height) return;
  const unsigned char white = image->bpp == 1 ? 0x00 : 0xFF;
  // One call covers all the remaining rows because they lie back to back.
  std::memset(image->row(first), white,
              static_cast<std::size_t>(image->rowbytes) *
                  static_cast<std::size_t>(image->height - first));
}

void ClearRowTail(unsigned char* row, int width) {
  // At a multiple of 8 there is no partial byte, and row[width / 8] would lie past the row. Width
  // 10 shifts by 2, giving 0x3FC0, cut to 0xC0: the top two bits of the second byte stay.
  if (width % 8 != 0)
    row[width / 8] &= static_cast<unsigned char>(0xFF00 >> (width % 8));
}

unsigned char Luminance(Rgb c) {
  // The weights add up to 1000 and 500 rounds to nearest, so a grey keeps its exact level and the
  // result cannot pass 255. Pure red gives 76745 / 1000 = 76.
  return static_cast<unsigned char>((c.r * 299 + c.g * 587 + c.b * 114 + 500) /
                                    1000);
}

namespace {

unsigned char GreyAt(const Raster& image, int x, int y) {
  const unsigned char* row = image.row(y);
  switch (image.bpp) {
    case 24:
      return Luminance({row[3 * x], row[3 * x + 1], row[3 * x + 2]});
    case 8:
      return row[x];
    default:
      return GetBit(image, x, y) ? 0 : 255;
  }
}

}  // namespace

Raster ConvertDepth(const Raster& image, int bpp) {
  if (image.bpp == bpp) return image;
  Raster out;
  std::string unused;
  AllocateRaster(image.width, image.height, bpp, &out, &unused);
  out.xdpi = image.xdpi;
  out.ydpi = image.ydpi;
  for (int y = 0; y < image.height; ++y) {
    unsigned char* row = out.row(y);
    for (int x = 0; x < image.width; ++x) {
      const unsigned char grey = GreyAt(image, x, y);
      if (bpp == 24) {
        row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = grey;
      } else if (bpp == 8) {
        row[x] = grey;
      } else {
        // The raster starts zeroed and only bits below the width are set, so the row's tail stays
        // 0.
        SetBit(&out, x, y, grey < 128);
      }
    }
  }
  return out;
}

PaletteMap::PaletteMap(std::vector<Rgb> palette, int index_bits)
    : palette_(std::move(palette)) {
  // Two entries read with wider indices do not become bilevel; they go on to the grey test.
  if (index_bits == 1 && palette_.size() <= 2) {
    bpp_ = 1;
    // The darker entry is black; a missing entry reads as black.
    if (palette_.size() == 2)
      black_index_ = Luminance(palette_[0]) < Luminance(palette_[1]) ? 0 : 1;
    return;
  }
  // An empty palette counts as grey, and its rows then come out all black.
  const bool grey = std::all_of(palette_.begin(), palette_.end(),
                                [](Rgb c) { return c.r == c.g && c.g == c.b; });
  bpp_ = grey ? 8 : 24;
}

bool PaletteMap::Exact() const {
  auto is = [](Rgb c, unsigned char v) {
    return c.r == v && c.g == v && c.b == v;
  };
  // The size test comes first, as it keeps both palette lookups in range.
  if (bpp_ == 1)
    return palette_.size() == 2 && is(palette_[black_index_], 0) &&
           is(palette_[1 - black_index_], 255);
  if (bpp_ != 8 || palette_.size() != 256) return false;
  for (std::size_t i = 0; i < palette_.size(); ++i)
    if (!is(palette_[i], static_cast<unsigned char>(i))) return false;
  return true;
}

std::string PaletteMap::Description() const {
  return "palette of " + std::to_string(palette_.size()) +
         " colours stored as " +
         (bpp_ == 1   ? std::string("1-bit black and white")
          : bpp_ == 8 ? std::string("8-bit grey")
                      : std::string("24-bit colour"));
}

void PaletteMap::StoreRow(const unsigned char* indices, int width,
                          unsigned char* out) const {
  const Rgb kMissing{0, 0, 0};
  auto entry = [&](unsigned char i) {
    return i < palette_.size() ? palette_[i] : kMissing;
  };
  switch (bpp_) {
    case 1:
      // Bits are only ORed in below, so old contents must go first; this also clears the tail.
      std::memset(out, 0, static_cast<std::size_t>(PackedRowBytes(width, 1)));
      for (int x = 0; x < width; ++x)
        if (indices[x] == black_index_ || indices[x] >= palette_.size())
          out[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
      break;
    case 8:
      // Any channel would do, as 8 bits is chosen only when all three are equal in every entry.
      for (int x = 0; x < width; ++x) out[x] = entry(indices[x]).r;
      break;
    default:
      for (int x = 0; x < width; ++x) {
        const Rgb c = entry(indices[x]);
        out[3 * x] = c.r;
        out[3 * x + 1] = c.g;
        out[3 * x + 2] = c.b;
      }
  }
}

}  // namespace skewmend::tool
