// The promises of fnSkewmend to its host, checked on one call.  Whatever the
// record, the call returns 0 or -1, leaves the record and the source as they
// were and writes nothing outside the destination buffer; when it refuses it
// writes nothing at all; when it accepts a call whose rectangles lie in their
// buffers it draws exactly what a straightforward per-pixel model draws, and
// with an empty rectangle it draws nothing.  Shared by the randomised
// robustness test and the fuzzer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "skewmend.h"
#include "support/image.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKEWMEND_CHECK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(SKEWMEND_CHECK_ASAN)
#define SKEWMEND_CHECK_ASAN 1
#endif
#ifdef SKEWMEND_CHECK_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The checks' own loops over every pixel, left out of a fuzzer's coverage
// and comparison tracing: they would only slow every input down.
#if defined(__clang__)
#define SKEWMEND_FUZZ_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define SKEWMEND_FUZZ_UNTRACED
#endif

namespace skewmend::check {

using std::int64_t;

// An image buffer as a host lays it out.
struct Layout {
  int bpp;         // 1, 8 or 24
  int width;       // pixels in a row, at least 1
  int rows;        // rows in the buffer, 0 or more
  int padding;     // bytes after the pixels of each row
  bool bottom_up;  // addr is the last row in memory and rowbytes negative
  bool null_addr;  // the host passes no buffer at all
};

// A pixel buffer exactly the size of its rows between two guard zones.  A
// write into a guard shows when the guard is compared; under AddressSanitizer
// the guards are poisoned as well, so any access to them, read or write,
// stops the program where it happens.  desc describes the buffer with an
// empty rectangle; the caller sets the rectangle.
class GuardedImage {
 public:
  static constexpr std::size_t kGuard = 64;
  static constexpr unsigned char kGuardByte = 0xA5;

  GuardedImage(const Layout& layout, std::uint32_t seed)
      : layout_(layout),
        pitch_((layout.width * layout.bpp + 7) / 8 + layout.padding),
        size_(static_cast<std::size_t>(pitch_) * layout.rows),
        storage_(size_ + 2 * kGuard, kGuardByte) {
    test::Prng prng(seed);
    std::size_t i = 0;
    for (std::uint32_t bits; i + 4 <= size_; i += 4) {
      bits = prng.Next();
      std::memcpy(begin() + i, &bits, 4);
    }
    for (; i < size_; ++i) begin()[i] = static_cast<unsigned char>(prng.Next());
    desc = IMAGEDESC{};
    desc.rowbytes = layout.bottom_up && layout.rows > 0 ? -pitch_ : pitch_;
    desc.im_h = layout.rows;
    if (!layout.null_addr)
      desc.addr = desc.rowbytes < 0 ? begin() + size_ - pitch_ : begin();
    Poison(true);
  }
  ~GuardedImage() { Poison(false); }
  GuardedImage(const GuardedImage&) = delete;
  GuardedImage& operator=(const GuardedImage&) = delete;

  IMAGEDESC desc;

  const Layout& layout() const { return layout_; }
  unsigned char* begin() { return storage_.data() + kGuard; }
  const unsigned char* begin() const { return storage_.data() + kGuard; }
  std::vector<unsigned char> Pixels() const {
    return std::vector<unsigned char>(begin(), begin() + size_);
  }
  void Restore(const std::vector<unsigned char>& pixels) {
    if (size_ > 0) std::memcpy(begin(), pixels.data(), size_);
  }
  // Pixels a row holds by its pitch: the padding counts as pixels.
  int64_t RowPixels() const { return int64_t{pitch_} * 8 / layout_.bpp; }

  bool GuardsIntact() {
    Poison(false);
    bool intact = true;
    for (std::size_t i = 0; i < kGuard; ++i)
      intact = intact && storage_[i] == kGuardByte &&
               storage_[kGuard + size_ + i] == kGuardByte;
    Poison(true);
    return intact;
  }

 private:
  void Poison(bool on) {
#ifdef SKEWMEND_CHECK_ASAN
    unsigned char* front = storage_.data();
    unsigned char* back = front + kGuard + size_;
    if (on) {
      ASAN_POISON_MEMORY_REGION(front, kGuard);
      ASAN_POISON_MEMORY_REGION(back, kGuard);
    } else {
      ASAN_UNPOISON_MEMORY_REGION(front, kGuard);
      ASAN_UNPOISON_MEMORY_REGION(back, kGuard);
    }
#else
    (void)on;
#endif
  }

  Layout layout_;
  int pitch_;
  std::size_t size_;
  std::vector<unsigned char> storage_;
};

// Pixel access through a description's addr and rowbytes: 24 bits as
// byte0 | byte1 << 8 | byte2 << 16, 8 bits the byte, 1 bit the bit.
SKEWMEND_FUZZ_UNTRACED inline std::uint32_t GetPixel(const unsigned char* addr,
                                                     int rowbytes, int bpp,
                                                     int64_t x, int64_t y) {
  const unsigned char* row = addr + static_cast<std::ptrdiff_t>(y) * rowbytes;
  switch (bpp) {
    case 24:
      return row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    case 8:
      return row[x];
    default:
      return row[x >> 3] >> (7 - (x & 7)) & 1;
  }
}

SKEWMEND_FUZZ_UNTRACED inline void SetPixel(unsigned char* addr, int rowbytes,
                                            int bpp, int64_t x, int64_t y,
                                            std::uint32_t value) {
  unsigned char* row = addr + static_cast<std::ptrdiff_t>(y) * rowbytes;
  switch (bpp) {
    case 24:
      row[3 * x] = value & 0xFF;
      row[3 * x + 1] = value >> 8 & 0xFF;
      row[3 * x + 2] = value >> 16 & 0xFF;
      break;
    case 8:
      row[x] = value & 0xFF;
      break;
    default: {
      const unsigned bit = 0x80u >> (x & 7);
      row[x >> 3] = static_cast<unsigned char>(value ? row[x >> 3] | bit
                                                     : row[x >> 3] & ~bit);
    }
  }
}

// The rotation of an accepted call, one destination pixel at a time, in
// 64-bit arithmetic so that it holds however far off the placement lies.
class RotationModel {
 public:
  // Where a drawn destination pixel samples: the source pixel (sx, sy), the
  // top-left of its bilinear block, and the Q15 fractions.
  struct Sample {
    int64_t sx, sy;
    int fx, fy;
  };

  explicit RotationModel(const SKEWMEND& rec)
      : pos1_(rec.pos1), pos2_(rec.pos2), bias_x_(rec.bpp == 1 ? 8 : 1) {
    int deg = static_cast<int>(rec.radian * 57.29577951308232) % 360;
    if (deg < 0) deg += 360;
    sinQ_ = static_cast<int>(std::sin(-rec.radian) * 32768.0);
    cosQ_ = static_cast<int>(std::cos(-rec.radian) * 32768.0);
    const IMAGERECT& s = rec.srcimg.srect;
    X0 = s.x;
    X1 = int64_t{s.x} + s.width - 1;
    Y0 = s.y;
    Y1 = int64_t{s.y} + s.height - 1;
    auto round_q15 = [](int64_t v) { return (v + 16384) / 32768; };
    auto column = [&](int64_t cx, int64_t cy) {
      return pos2_.x +
             round_q15((cx - pos1_.x) * cosQ_ - (cy - pos1_.y) * sinQ_);
    };
    auto row = [&](int64_t cx, int64_t cy) {
      return pos2_.y +
             round_q15((cx - pos1_.x) * sinQ_ + (cy - pos1_.y) * cosQ_);
    };
    // Each extreme from the corner the quarter turn names.
    int64_t xmin, xmax, ymin, ymax;
    switch (deg / 90) {
      case 0:
        xmin = column(X0, Y0), xmax = column(X1, Y1);
        ymin = row(X1, Y0), ymax = row(X0, Y1);
        break;
      case 1:
        xmin = column(X1, Y0), xmax = column(X0, Y1);
        ymin = row(X1, Y1), ymax = row(X0, Y0);
        break;
      case 2:
        xmin = column(X1, Y1), xmax = column(X0, Y0);
        ymin = row(X0, Y1), ymax = row(X1, Y0);
        break;
      default:
        xmin = column(X0, Y1), xmax = column(X1, Y0);
        ymin = row(X0, Y0), ymax = row(X1, Y1);
    }
    const IMAGERECT& d = rec.dstimg.srect;
    left = std::max<int64_t>(xmin - 32, d.x);
    right = std::min<int64_t>(xmax + 32, int64_t{d.x} + d.width - 1);
    top = std::max<int64_t>(ymin - 32, d.y);
    bottom = std::min<int64_t>(ymax + 32, int64_t{d.y} + d.height - 1);
  }

  // False when destination pixel (x, y) is not drawn.
  SKEWMEND_FUZZ_UNTRACED bool At(int64_t x, int64_t y, Sample* s) const {
    if (x < left || x > right || y < top || y > bottom) return false;
    const int64_t ex = x - pos2_.x, ey = y - pos2_.y;
    const int64_t U =
        (pos1_.x + int64_t{bias_x_}) * 32768 + ex * cosQ_ + ey * sinQ_ + 16384;
    const int64_t V =
        (pos1_.y + int64_t{1}) * 32768 - ex * sinQ_ + ey * cosQ_ + 16384;
    const int64_t cu = U / 32768, cv = V / 32768;  // truncating
    if (cu < X0 + bias_x_ || cu > X1 + bias_x_ || cv < Y0 + 1 || cv > Y1 + 1)
      return false;
    s->sx = cu - bias_x_;
    s->sy = cv - 1;
    s->fx = static_cast<int>(U - cu * 32768);
    s->fy = static_cast<int>(V - cv * 32768);
    return true;
  }

  int64_t X0, X1, Y0, Y1;
  int64_t left, right, top, bottom;

 private:
  IMAGEPOINT pos1_, pos2_;
  int bias_x_;
  int sinQ_, cosQ_;
};

// The bilinear value of one byte channel: channel(dx, dy) gives the block's
// pixels 0..255.  Truncated Q15 weights; the last column and row take only
// the pixel below or to the right, their corner the pixel itself.
template <class Channel>
int Interpolate(const RotationModel::Sample& s, bool last_column, bool last_row,
                Channel&& channel) {
  const int gx = 32768 - s.fx, gy = 32768 - s.fy;
  if (last_column && last_row) return channel(0, 0);
  if (last_column) return (channel(0, 0) * gy + channel(0, 1) * s.fy) >> 15;
  if (last_row) return (channel(0, 0) * gx + channel(1, 0) * s.fx) >> 15;
  return (channel(0, 0) * ((gx * gy) >> 15) +
          channel(1, 0) * ((s.fx * gy) >> 15) +
          channel(0, 1) * ((gx * s.fy) >> 15) +
          channel(1, 1) * ((s.fx * s.fy) >> 15)) >>
         15;
}

// The destination bytes the model draws for rec over `before`, a copy of the
// destination buffer taken before the call.
inline std::vector<unsigned char> ModelDestination(
    const SKEWMEND& rec, const GuardedImage& dst,
    std::vector<unsigned char> before) {
  const RotationModel model(rec);
  const IMAGEDESC& s = rec.srcimg;
  const int bpp = rec.bpp;
  unsigned char* out = before.data() + (rec.dstimg.addr - dst.begin());
  for (int64_t y = model.top; y <= model.bottom; ++y)
    for (int64_t x = model.left; x <= model.right; ++x) {
      RotationModel::Sample at;
      if (!model.At(x, y, &at)) continue;
      std::uint32_t value = 0;
      if (rec.correct == 0) {
        value = GetPixel(s.addr, s.rowbytes, bpp, at.sx, at.sy);
      } else {
        const bool last_column = at.sx == model.X1,
                   last_row = at.sy == model.Y1;
        for (int c = 0; c < (bpp == 24 ? 3 : 1); ++c) {
          const int v =
              Interpolate(at, last_column, last_row, [&](int dx, int dy) {
                const std::uint32_t p =
                    GetPixel(s.addr, s.rowbytes, bpp, at.sx + dx, at.sy + dy);
                return static_cast<int>(bpp == 1 ? p * 255 : p >> 8 * c & 0xFF);
              });
          value |=
              bpp == 1 ? (v >= 128) : static_cast<std::uint32_t>(v) << 8 * c;
        }
      }
      SetPixel(out, rec.dstimg.rowbytes, bpp, x, y, value);
    }
  return before;
}

inline bool Empty(const IMAGERECT& r) { return r.width <= 0 || r.height <= 0; }

inline bool InBuffer(const IMAGERECT& r, const GuardedImage& image) {
  return !image.layout().null_addr && r.x >= 0 && r.y >= 0 &&
         int64_t{r.x} + r.width <= image.RowPixels() &&
         int64_t{r.y} + r.height <= image.layout().rows;
}

inline std::string Describe(const SKEWMEND& rec) {
  std::ostringstream o;
  auto rect = [&](const IMAGEDESC& d) {
    o << " rowbytes " << d.rowbytes << " im_h " << d.im_h
      << (d.addr ? "" : " null") << " srect {" << d.srect.x << "," << d.srect.y
      << "," << d.srect.width << "," << d.srect.height << "}";
  };
  o.precision(17);
  o << "bpp " << rec.bpp << " correct " << int{rec.correct} << " radian "
    << rec.radian << " pos1 (" << rec.pos1.x << "," << rec.pos1.y << ") pos2 ("
    << rec.pos2.x << "," << rec.pos2.y << ") src";
  rect(rec.srcimg);
  o << " dst";
  rect(rec.dstimg);
  return o.str();
}

// Calls fnSkewmend on rec, whose image descriptions are src.desc and dst.desc
// with rectangles of any value (bpp may be any value too), and returns the
// first broken promise, or an empty string.  *result receives the return.
inline std::string CheckCall(const SKEWMEND& rec, GuardedImage& src,
                             GuardedImage& dst, int* result = nullptr) {
  const std::vector<unsigned char> src_before = src.Pixels();
  const std::vector<unsigned char> dst_before = dst.Pixels();
  SKEWMEND call;
  std::memcpy(&call, &rec, sizeof call);
  const int r = fnSkewmend(&call);
  if (result) *result = r;

  if (r != 0 && r != -1) return "returned " + std::to_string(r);
  if (std::memcmp(&call, &rec, sizeof call) != 0) return "changed the record";
  if (!src.GuardsIntact()) return "wrote around the source buffer";
  if (!dst.GuardsIntact()) return "wrote around the destination buffer";
  if (src.Pixels() != src_before) return "wrote into the source buffer";
  if (r == -1) {
    return dst.Pixels() == dst_before ? "" : "refused the call but wrote";
  }
  if (rec.bpp != 1 && rec.bpp != 8 && rec.bpp != 24)
    return "accepted a depth of " + std::to_string(rec.bpp) + " bits";
  const IMAGERECT& sr = rec.srcimg.srect;
  const IMAGERECT& dr = rec.dstimg.srect;
  if (!Empty(sr) && !InBuffer(sr, src))
    return "accepted a source rectangle outside its buffer";
  if (!Empty(dr) && !InBuffer(dr, dst))
    return "accepted a destination rectangle outside its buffer";
  if (Empty(sr) || Empty(dr)) {
    return dst.Pixels() == dst_before ? "" : "drew with an empty rectangle";
  }
  const std::vector<unsigned char> expected =
      ModelDestination(rec, dst, dst_before);
  const std::vector<unsigned char> actual = dst.Pixels();
  for (std::size_t i = 0; i < actual.size(); ++i)
    if (actual[i] != expected[i]) {
      std::ostringstream o;
      o << "destination byte " << i << " is " << int{actual[i]}
        << ", the model has " << int{expected[i]};
      return o.str();
    }
  return "";
}

}  // namespace skewmend::check
