// Whole images in memory, laid out the way the library takes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skewmend::tool {

// Asks the system to back a large buffer by huge pages where it can: a batch
// then spends less time faulting pages in and tearing them down, and the
// kernels' walks across rows miss the address cache less.  Only advice.
void AdviseHugePages(void* start, std::size_t bytes);

// An allocator whose elements start unset when no value is given: a page's
// buffer (35 MB in colour) is written whole by the decoder or the fill that
// comes next, and setting it to 0 first costs a pass over memory that every
// thread of a batch shares.  Large buffers are advised to huge pages.
template <typename T>
struct UnsetAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnsetAllocator<U>;
  };
  UnsetAllocator() = default;
  template <typename U>
  UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    T* p = std::allocator<T>::allocate(n);
    AdviseHugePages(p, n * sizeof(T));
    return p;
  }
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using PixelBytes = std::vector<unsigned char, UnsetAllocator<unsigned char>>;

// Packed rows, no padding between them:
//   24 bits: R, G, B bytes per pixel;
//    8 bits: one grey byte per pixel, 0 black;
//    1 bit:  eight pixels per byte, most significant bit leftmost, a set bit
//            black (the bilevel convention of the library's bitmap dump).
// Bits of a 1-bit row past its last pixel are kept 0.
struct Raster {
  int width = 0;
  int height = 0;
  int bpp = 0;
  int rowbytes = 0;
  int xdpi = 0;  // 0: the file gave no resolution
  int ydpi = 0;
  PixelBytes pixels;

  unsigned char* row(int y) {
    return pixels.data() + static_cast<std::size_t>(y) * rowbytes;
  }
  const unsigned char* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * rowbytes;
  }
};

// Largest width or height the tool handles, and the largest pixel buffer.
constexpr int kMaxSide = 65535;
constexpr std::size_t kMaxPixelBytes = std::size_t{1} << 30;

// False with a message ("the image is too large (100000x10 pixels; at most
// 65535 pixels a side)") for a side past kMaxSide, or an empty image.
bool SidesSupported(std::int64_t width, std::int64_t height,
                    std::string* error);

bool DepthSupported(int bpp);
int PackedRowBytes(int width, int bpp);

// Checks the size as AllocateRaster does and sets it, leaving the pixels
// empty: a reader that grows them as rows decode holds no more than the
// file really gives.
bool SizeRaster(int width, int height, int bpp, Raster* out,
                std::string* error);

// Sizes a raster and sets every pixel byte to 0.  False with a message for a
// depth other than 1, 8 or 24, an empty or too large size.
bool AllocateRaster(int width, int height, int bpp, Raster* out,
                    std::string* error);

// As AllocateRaster, leaving the pixel bytes unset: for a caller that writes
// every one of them before anything reads them.
bool AllocateRasterForOverwrite(int width, int height, int bpp, Raster* out,
                                std::string* error);

// Sets every pixel to `value`: 24 bits byte 0 | byte 1 << 8 | byte 2 << 16
// in pixel byte order, 8 bits the grey level, 1 bit 0 (white) or 1 (black).
void FillRaster(Raster* image, std::uint32_t value);

// Sets rows `first` to the last to white paper (a set bilevel bit is black).
void WhitenRows(Raster* image, int first);

// The raster at another depth: colour to grey by luminance, grey to bilevel
// black below 128, bilevel to grey 0 and 255, grey to colour by repeating.
Raster ConvertDepth(const Raster& image, int bpp);

// 1-bit pixel access, for tests and drawing.
inline bool GetBit(const Raster& image, int x, int y) {
  return (image.row(y)[x >> 3] >> (7 - (x & 7))) & 1;
}
inline void SetBit(Raster* image, int x, int y, bool black) {
  unsigned char& byte = image->row(y)[x >> 3];
  const unsigned char mask = static_cast<unsigned char>(0x80 >> (x & 7));
  byte = black ? byte | mask : byte & ~mask;
}

// Clears the bits of a 1-bit row past its last pixel.
void ClearRowTail(unsigned char* row, int width);

struct Rgb {
  unsigned char r, g, b;
};
unsigned char Luminance(Rgb c);

// Pixels stored as indices into a palette, turned into the raster's layout:
// a palette of at most two entries read with 1-bit indices gives a bilevel
// raster (the darker entry black), one whose entries are all grey gives
// 8 bits, any other 24 bits.
class PaletteMap {
 public:
  PaletteMap(std::vector<Rgb> palette, int index_bits);
  int bpp() const { return bpp_; }
  // True when the raster holds exactly what the indices meant: a white and
  // a black entry for 1 bit, the grey ramp 0..255 for 8 bits.
  bool Exact() const;
  // What the mapping did, for a note on a converted page.
  std::string Description() const;
  // One index per byte in `indices`; indices past the palette read black.
  void StoreRow(const unsigned char* indices, int width,
                unsigned char* out) const;

 private:
  std::vector<Rgb> palette_;
  int bpp_;
  int black_index_ = 1;  // bilevel: the index that reads as a set bit
};

}  // namespace skewmend::tool
