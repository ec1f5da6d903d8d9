/*
 * Builds test images with guard bytes around their rows and works out, one pixel at a time, what a
 * nearest-neighbour rotation should leave in the destination. Each image's descriptor points into
 * its own buffer, and both the model and the library record are built from it. The expected result
 * needs the destination as it was before the rotation, because pixels the model rejects keep their
 * old value. Random cases take their geometry from the caller's generator and their pixels from a
 * separate seed.
 */
#include "support/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace skewmend::test {

Image::Image(int w, int h, int depth, int row_padding)
    : width(w), height(h), bpp(depth) {
  rowbytes = (w * depth + 7) / 8 + row_padding;
  // The whole buffer takes the guard value first; zeroing the rows afterwards leaves it in the two
  // guards alone.
  bytes.assign(static_cast<std::size_t>(rowbytes) * h + 2 * kGuardBytes, 0xA5);
  std::memset(bytes.data() + kGuardBytes, 0,
              static_cast<std::size_t>(rowbytes) * h);
  desc = IMAGEDESC{};
  desc.rowbytes = rowbytes;
  desc.im_h = h;
  desc.srect = IMAGERECT{0, 0, w, h};
  Rebase();
}

// The copied descriptor still holds the other image's address, so Rebase must run once bytes is
// copied.
Image::Image(const Image& other)
    : width(other.width),
      height(other.height),
      bpp(other.bpp),
      rowbytes(other.rowbytes),
      bytes(other.bytes),
      desc(other.desc) {
  Rebase();
}

Image& Image::operator=(const Image& other) {
  width = other.width;
  height = other.height;
  bpp = other.bpp;
  rowbytes = other.rowbytes;
  bytes = other.bytes;
  desc = other.desc;
  Rebase();
  return *this;
}

void Image::Rebase() { desc.addr = bytes.data() + kGuardBytes; }

std::uint32_t Image::Get(int x, int y) const {
  const unsigned char* r = row(y);
  switch (bpp) {
    case 24:
      return r[3 * x] | r[3 * x + 1] << 8 | r[3 * x + 2] << 16;
    case 8:
      return r[x];
    default:
      return r[x >> 3] >> (7 - (x & 7)) & 1;
  }
}

void Image::Set(int x, int y, std::uint32_t value) {
  unsigned char* r = row(y);
  switch (bpp) {
    case 24:
      r[3 * x] = value & 0xFF;
      r[3 * x + 1] = value >> 8 & 0xFF;
      r[3 * x + 2] = value >> 16 & 0xFF;
      break;
    case 8:
      r[x] = value & 0xFF;
      break;
    default: {
      // Column 10 is bit 0x80 >> 2 = 0x20 of byte 1, which Get reads back with a shift of 5.
      unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
      r[x >> 3] = value ? (r[x >> 3] | bit) : (r[x >> 3] & ~bit);
    }
  }
}

void Image::FillSeeded(std::uint32_t seed) {
  Prng prng(seed);
  for (int y = 0; y < height; ++y)
    for (int i = 0; i < rowbytes; ++i) row(y)[i] = prng.Next() >> 24;
}

void Image::FillValue(unsigned char byte) {
  std::memset(desc.addr, byte, static_cast<std::size_t>(rowbytes) * height);
}

bool Image::GuardsIntact() const {
  std::size_t end = bytes.size() - kGuardBytes;
  for (std::size_t i = 0; i < kGuardBytes; ++i)
    if (bytes[i] != 0xA5 || bytes[end + i] != 0xA5) return false;
  return true;
}

NearestModel::NearestModel(const IMAGEDESC& src, const IMAGEDESC& dst,
                           IMAGEPOINT p1, IMAGEPOINT p2, double radian, int bx)
    : bias_x(bx), pos1(p1), pos2(p2) {
  // Truncated to whole degrees and moved into 0 to 359 to pick a quadrant: -30.5 gives -30, then
  // 330, and 330 / 90 picks the last case.
  int deg = static_cast<int>(radian * 57.29577951308232) % 360;
  if (deg < 0) deg += 360;
  // Q15 fixed point of the negated angle, cut towards zero; at 90 degrees sinQ is -32768 and cosQ
  // is 0.
  sinQ = static_cast<int>(std::sin(-radian) * 32768.0);
  cosQ = static_cast<int>(std::cos(-radian) * 32768.0);
  X0 = src.srect.x;
  X1 = src.srect.x + src.srect.width - 1;
  Y0 = src.srect.y;
  Y1 = src.srect.y + src.srect.height - 1;
  auto round_q15 = [](long long v) { return (v + 16384) / 32768; };
  auto col = [&](int sx, int sy) {
    long long dx = sx - p1.x, dy = sy - p1.y;
    return p2.x + static_cast<int>(round_q15(dx * cosQ - dy * sinQ));
  };
  auto rowf = [&](int sx, int sy) {
    long long dx = sx - p1.x, dy = sy - p1.y;
    return p2.y + static_cast<int>(round_q15(dx * sinQ + dy * cosQ));
  };
  int xmin, xmax, ymin, ymax;
  // Each quadrant names the source corners that land furthest left, right, up and down, so four
  // corner mappings bound the turned rectangle.
  switch (deg / 90) {
    case 0:
      xmin = col(X0, Y0);
      xmax = col(X1, Y1);
      ymin = rowf(X1, Y0);
      ymax = rowf(X0, Y1);
      break;
    case 1:
      xmin = col(X1, Y0);
      xmax = col(X0, Y1);
      ymin = rowf(X1, Y1);
      ymax = rowf(X0, Y0);
      break;
    case 2:
      xmin = col(X1, Y1);
      xmax = col(X0, Y0);
      ymin = rowf(X0, Y1);
      ymax = rowf(X1, Y0);
      break;
    default:
      xmin = col(X0, Y1);
      xmax = col(X1, Y0);
      ymin = rowf(X0, Y0);
      ymax = rowf(X1, Y1);
  }
  // Widened by 32 pixels, then cut to the destination rectangle; with no overlap, left exceeds
  // right or top exceeds bottom, and Sample rejects every pixel.
  left = std::max(xmin - 32, dst.srect.x);
  right = std::min(xmax + 32, dst.srect.x + dst.srect.width - 1);
  top = std::max(ymin - 32, dst.srect.y);
  bottom = std::min(ymax + 32, dst.srect.y + dst.srect.height - 1);
}

bool NearestModel::Sample(int x, int y, int* sx, int* sy) const {
  if (x < left || x > right || y < top || y > bottom) return false;
  long long ex = x - pos2.x, ey = y - pos2.y;
  // Inverse of the corner mapping, plus half a pixel for rounding. The bias keeps positions just
  // left of column 0 from truncating into it: -0.7 + 0.5 would be cut to 0, but with bias 1 the
  // sum is 0.8, cut to 0, which is below X0 + 1 and rejected.
  long long U = (pos1.x + bias_x) * 32768LL + ex * cosQ + ey * sinQ + 16384;
  long long V = (pos1.y + 1) * 32768LL - ex * sinQ + ey * cosQ + 16384;
  long long cu = U / 32768, cv = V / 32768;  // truncating
  if (cu < X0 + bias_x || cu > X1 + bias_x || cv < Y0 + 1 || cv > Y1 + 1)
    return false;
  *sx = static_cast<int>(cu - bias_x);
  *sy = static_cast<int>(cv - 1);
  return true;
}

Image ExpectedNearest(const Image& src, const Image& dst_before,
                      IMAGEPOINT pos1, IMAGEPOINT pos2, double radian) {
  Image out = dst_before;
  NearestModel model(src.desc, dst_before.desc, pos1, pos2, radian,
                     src.bpp == 1 ? 8 : 1);
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx, sy;
      if (model.Sample(x, y, &sx, &sy)) out.Set(x, y, src.Get(sx, sy));
    }
  return out;
}

namespace {
// Gives 0 to bound - 1; bound must be positive.
int Below(Prng& prng, int bound) {
  return static_cast<int>(prng.Next() % bound);
}

IMAGERECT RandomRect(Prng& prng, int width, int height) {
  const int x = Below(prng, width), y = Below(prng, height);
  // Sizes are limited by the room left: with width 10 and x 7, the rectangle is 1 to 3 wide.
  return IMAGERECT{x, y, 1 + Below(prng, width - x),
                   1 + Below(prng, height - y)};
}
}  // namespace

RandomRotation::RandomRotation(Prng& prng, int bpp, std::uint32_t seed,
                               int max_src_w, int max_src_h, int max_dst_w,
                               int max_dst_h)
    : src(1 + Below(prng, max_src_w), 1 + Below(prng, max_src_h), bpp,
          Below(prng, 3)),
      dst(1 + Below(prng, max_dst_w), 1 + Below(prng, max_dst_h), bpp,
          Below(prng, 3)) {
  src.FillSeeded(seed);
  dst.FillSeeded(seed + 1000);
  src.desc.srect = RandomRect(prng, src.width, src.height);
  dst.desc.srect = RandomRect(prng, dst.width, dst.height);
  pos1 = IMAGEPOINT{Below(prng, src.width), Below(prng, src.height)};
  pos2 = IMAGEPOINT{Below(prng, dst.width), Below(prng, dst.height)};
  // Covers -3600 to 3599, so -360.0 to 359.9 degrees.
  tenths = Below(prng, 7200) - 3600;
}

double RandomRotation::radian() const {
  return tenths * std::acos(-1.0) / 1800;
}

// The record holds copies of the descriptors, whose addresses point into both buffers, so the
// images must outlive it. Its bpp comes from src, so dst must have the same depth.
SKEWMEND MakeRecord(Image& src, Image& dst, IMAGEPOINT pos1, IMAGEPOINT pos2,
                    double radian, unsigned char correct) {
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = src.desc;
  rec.dstimg = dst.desc;
  rec.pos1 = pos1;
  rec.pos2 = pos2;
  rec.bpp = src.bpp;
  rec.radian = radian;
  rec.correct = correct;
  return rec;
}

}  // namespace skewmend::test
