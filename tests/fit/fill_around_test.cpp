// The deskew exports fill the destination after the page and only around
// it where a nearest kernel draws it.  Against the plain order (the whole
// fill first, then the plain kernels) the destination and the scan must come
// out identical byte for byte, guards and row padding included, for seeded
// random requests of every depth and sampling, tilts in every band, pages
// reaching outside the scan, partial destination rectangles, both exports,
// and a destination that shares the scan's buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>

#include "rotate/dispatch.h"
#include "skewmend.h"
#include "support/image.h"

namespace skewmend {
namespace {

using test::Image;
using test::Prng;

const double kPi = std::acos(-1.0);

struct PlainSwitchGuard {
  ~PlainSwitchGuard() { cpu::SetPlainKernels(false); }
};

int Below(Prng& prng, int bound) {
  return static_cast<int>(prng.Next() % static_cast<std::uint32_t>(bound));
}

// Tilts in degrees: none, small ones both ways, and the bands where the
// kernels change their walk.
const double kTilts[] = {0, 0.3, -0.5, 2.5, -3, 12, -20, 45, -60, 80, 89.5};

// A request built from a seed alone, so that two of them are equal.
struct Request {
  std::unique_ptr<Image> scan, dst;
  SKEWMEND2 rec{};
  bool left_aligned = false;

  explicit Request(std::uint32_t seed) {
    Prng prng(seed);
    const int bpps[] = {24, 8, 8, 24, 1};
    const int bpp = bpps[Below(prng, 5)];
    scan = std::make_unique<Image>(8 + Below(prng, 120), 8 + Below(prng, 120),
                                   bpp, Below(prng, 5));
    scan->FillSeeded(prng.Next());
    const bool in_place = Below(prng, 10) == 0;
    if (!in_place) {
      dst = std::make_unique<Image>(4 + Below(prng, 130), 4 + Below(prng, 130),
                                    bpp, Below(prng, 5));
      dst->FillSeeded(prng.Next());
    }
    const Image& d = in_place ? *scan : *dst;

    // A page of random size around a random point, turned by the tilt; its
    // corners may leave the scan.
    const double tilt = kTilts[Below(prng, 11)] * kPi / 180;
    const double cx = Below(prng, scan->width), cy = Below(prng, scan->height);
    const double hw = 2 + Below(prng, scan->width / 2 + 4);
    const double hh = 2 + Below(prng, scan->height / 2 + 4);
    auto corner = [&](double dx, double dy) {
      const double c = std::cos(tilt), s = std::sin(tilt);
      return IMAGEPOINT{static_cast<int>(std::lround(cx + dx * c - dy * s)),
                        static_cast<int>(std::lround(cy + dx * s + dy * c))};
    };
    rec.cbSize = sizeof rec;
    rec.srcimg = scan->desc;
    rec.dstimg = d.desc;
    if (Below(prng, 2) == 0) {
      const int x = Below(prng, d.width), y = Below(prng, d.height);
      rec.dstimg.srect = IMAGERECT{x, y, 1 + Below(prng, d.width - x),
                                   1 + Below(prng, d.height - y)};
    }
    rec.leftTop = corner(-hw, -hh);
    rec.rightTop = corner(hw, -hh);
    rec.leftBottom = corner(-hw, hh);
    rec.rightBottom = corner(hw, hh);
    rec.slant = tilt == 0 ? IMAGEPOINT{0, 0}
                          : IMAGEPOINT{1000, static_cast<int>(std::lround(
                                                 1000 * std::tan(tilt)))};
    rec.bpp = bpp;
    rec.correct = Below(prng, 4) == 0 ? 1 : 0;
    rec.srcWidth = scan->width;
    rec.dstWidth = d.width - Below(prng, 3);
    const int modes[] = {1, 2, 1, 2, 0};
    rec.fillMode = modes[Below(prng, 5)];
    rec.fillColor = static_cast<int>(prng.Next());
    rec.bgThreshold =
        Below(prng, 6) == 0 ? 100 : 0x80000000u | (prng.Next() & 0x7F7F7F);
    const int dpis[] = {0, 100, 300};
    rec.xResolution = dpis[Below(prng, 3)];
    rec.yResolution = dpis[Below(prng, 3)];
    left_aligned = Below(prng, 2) == 0;
  }

  int Run() { return left_aligned ? fnSkewmend3(&rec) : fnSkewmend2(&rec); }
};

TEST(DeskewFillAround, WritesTheBytesOfTheWholeFillFirst) {
  PlainSwitchGuard guard;
  for (std::uint32_t seed = 1; seed <= 600; ++seed) {
    Request plain(seed), fast(seed);
    cpu::SetPlainKernels(true);
    const int plain_result = plain.Run();
    cpu::SetPlainKernels(false);
    const int fast_result = fast.Run();
    ASSERT_EQ(fast_result, plain_result) << "seed " << seed;
    ASSERT_EQ(fast.scan->bytes, plain.scan->bytes) << "seed " << seed;
    if (plain.dst) {
      ASSERT_EQ(fast.dst->bytes, plain.dst->bytes)
          << "seed " << seed << ", " << plain.rec.bpp << " bits, fill mode "
          << plain.rec.fillMode;
    }
  }
}

}  // namespace
}  // namespace skewmend
