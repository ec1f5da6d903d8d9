// The wide background estimate and colour fill against the plain ones: for
// seeded random scans, borders and destinations the estimates must agree
// and the filled buffers, padding and guards included, must be identical.
#include <gtest/gtest.h>

#include <cstdint>

#include "background/estimate.h"
#include "background/fill.h"
#include "rotate/dispatch.h"
#include "support/image.h"

namespace skewmend {
namespace {

using test::Image;
using test::Prng;

struct PlainSwitchGuard {
  ~PlainSwitchGuard() { cpu::SetPlainKernels(false); }
};

int Below(Prng& prng, int bound) {
  return static_cast<int>(prng.Next() % static_cast<std::uint32_t>(bound));
}

// A scan whose bytes straddle the thresholds, so that pixels pass and fail
// in every channel, or a plain bright background with a few dark bytes, so
// that whole blocks pass, or a dark one that fails whole; widths from one
// pixel to several 48-byte blocks with a tail, heights below and beyond the
// rows the side bands read ahead, rows top-down or bottom-up.
TEST(WideBackground, EstimatesAgreeWithThePlainCount) {
  PlainSwitchGuard guard;
  Prng prng(11);
  for (int i = 0; i < 600; ++i) {
    const int bpp = Below(prng, 2) == 0 ? 8 : 24;
    Image scan(1 + Below(prng, 120), 1 + Below(prng, 130), bpp, Below(prng, 5));
    const int content = Below(prng, 3);
    for (int y = 0; y < scan.height; ++y)
      for (int x = 0; x < scan.rowbytes; ++x) {
        int byte = 100 + Below(prng, 156);
        if (content == 1 && Below(prng, 200) != 0) byte = 250 + Below(prng, 6);
        if (content == 2 && Below(prng, 200) != 0) byte = Below(prng, 100);
        scan.row(y)[x] = static_cast<unsigned char>(byte);
      }
    SKEWMEND2 rec{};
    rec.cbSize = sizeof rec;
    rec.srcimg = scan.desc;
    if (Below(prng, 3) == 0) {
      rec.srcimg.addr = scan.row(scan.height - 1);
      rec.srcimg.rowbytes = -scan.rowbytes;
    }
    rec.srcWidth = scan.width;
    rec.bgThreshold = 0x80000000u | static_cast<std::uint32_t>(
                                        (100 + Below(prng, 150)) |
                                        (100 + Below(prng, 150)) << 8 |
                                        (100 + Below(prng, 150)) << 16);
    const int left = Below(prng, scan.width + 1);
    const int top = Below(prng, scan.height + 1);
    const MarginRect margin{left, top,
                            left + Below(prng, scan.width - left + 1),
                            top + Below(prng, scan.height - top + 1)};
    cpu::SetPlainKernels(true);
    const int plain =
        bpp == 8 ? estimate_8bit(&rec, margin) : estimate_24bit(&rec, margin);
    cpu::SetPlainKernels(false);
    const int wide =
        bpp == 8 ? estimate_8bit(&rec, margin) : estimate_24bit(&rec, margin);
    ASSERT_EQ(wide, plain) << "case " << i << ", " << bpp << " bits, "
                           << scan.width << " x " << scan.height;
  }
}

TEST(WideBackground, ColourFillWritesThePlainBytes) {
  PlainSwitchGuard guard;
  Prng prng(12);
  for (int i = 0; i < 200; ++i) {
    // Row pitches that are and are not whole pixels, down to a single byte.
    const int rowbytes = 1 + Below(prng, 400);
    const int rows = 1 + Below(prng, 6);
    Image plain(rowbytes, rows, 8), wide(rowbytes, rows, 8);
    plain.FillSeeded(static_cast<std::uint32_t>(i));
    wide.FillSeeded(static_cast<std::uint32_t>(i));
    SKEWMEND2 rec{};
    rec.cbSize = sizeof rec;
    const int colour = static_cast<int>(prng.Next());
    cpu::SetPlainKernels(true);
    rec.dstimg = plain.desc;
    fill_24bit(&rec, colour);
    cpu::SetPlainKernels(false);
    rec.dstimg = wide.desc;
    fill_24bit(&rec, colour);
    ASSERT_EQ(wide.bytes, plain.bytes)
        << "case " << i << ", rowbytes " << rowbytes;
  }
}

}  // namespace
}  // namespace skewmend
