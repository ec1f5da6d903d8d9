// The records' binary layout as a host of this target sees it: the fixed
// 32-bit layout, and on 64-bit targets the same fields in the same order at
// their natural alignment (pointers take eight bytes and align the records
// on eight).  A host written in another language lays records out by these
// numbers, so a change to any of them breaks it.
#include <gtest/gtest.h>

#include <cstddef>

#include "skewmend.h"

namespace {

struct LayoutEntry {
  const char* name;
  std::size_t actual;
  std::size_t on32;
  std::size_t on64;
};

#define SKEWMEND_SIZE(T, on32, on64) \
  { "sizeof " #T, sizeof(T), on32, on64 }
#define SKEWMEND_FIELD(T, f, on32, on64) \
  { #T "." #f, offsetof(T, f), on32, on64 }

const LayoutEntry kLayout[] = {
    SKEWMEND_SIZE(IMAGERECT, 16, 16),
    SKEWMEND_SIZE(IMAGEPOINT, 8, 8),
    SKEWMEND_SIZE(IMAGEDESC, 28, 32),
    SKEWMEND_FIELD(IMAGEDESC, rowbytes, 4, 8),
    SKEWMEND_FIELD(IMAGEDESC, im_h, 8, 12),
    SKEWMEND_FIELD(IMAGEDESC, srect, 12, 16),

    SKEWMEND_SIZE(SKEWMEND, 104, 120),
    SKEWMEND_FIELD(SKEWMEND, srcimg, 4, 8),
    SKEWMEND_FIELD(SKEWMEND, dstimg, 32, 40),
    SKEWMEND_FIELD(SKEWMEND, pos1, 60, 72),
    SKEWMEND_FIELD(SKEWMEND, pos2, 68, 80),
    SKEWMEND_FIELD(SKEWMEND, reserved, 76, 88),
    SKEWMEND_FIELD(SKEWMEND, bpp, 80, 92),
    SKEWMEND_FIELD(SKEWMEND, radian, 88, 104),
    SKEWMEND_FIELD(SKEWMEND, correct, 96, 112),

    SKEWMEND_SIZE(SKEWMEND2, 136, 152),
    SKEWMEND_FIELD(SKEWMEND2, srcimg, 4, 8),
    SKEWMEND_FIELD(SKEWMEND2, dstimg, 32, 40),
    SKEWMEND_FIELD(SKEWMEND2, slant, 60, 72),
    SKEWMEND_FIELD(SKEWMEND2, leftTop, 68, 80),
    SKEWMEND_FIELD(SKEWMEND2, leftBottom, 76, 88),
    SKEWMEND_FIELD(SKEWMEND2, rightTop, 84, 96),
    SKEWMEND_FIELD(SKEWMEND2, rightBottom, 92, 104),
    SKEWMEND_FIELD(SKEWMEND2, bpp, 100, 112),
    SKEWMEND_FIELD(SKEWMEND2, correct, 104, 116),
    SKEWMEND_FIELD(SKEWMEND2, srcWidth, 108, 120),
    SKEWMEND_FIELD(SKEWMEND2, dstWidth, 112, 124),
    SKEWMEND_FIELD(SKEWMEND2, fillMode, 116, 128),
    SKEWMEND_FIELD(SKEWMEND2, bgThreshold, 120, 132),
    SKEWMEND_FIELD(SKEWMEND2, xResolution, 124, 136),
    SKEWMEND_FIELD(SKEWMEND2, yResolution, 128, 140),
    SKEWMEND_FIELD(SKEWMEND2, fillColor, 132, 144),

    // The version sizes a host fills cbSize with.
    {"SKEWMEND2_V105_SIZE", SKEWMEND2_V105_SIZE, 105, 117},
    {"SKEWMEND2_V116_SIZE", SKEWMEND2_V116_SIZE, 116, 128},
    {"SKEWMEND2_V136_SIZE", SKEWMEND2_V136_SIZE, 136, 152},
};

#undef SKEWMEND_SIZE
#undef SKEWMEND_FIELD

TEST(Layout, RecordsHaveTheBinaryLayoutOfTheirTarget) {
  ASSERT_TRUE(sizeof(void*) == 4 || sizeof(void*) == 8);
  const bool wide = sizeof(void*) == 8;
  for (const LayoutEntry& e : kLayout)
    EXPECT_EQ(e.actual, wide ? e.on64 : e.on32) << e.name;
}

}  // namespace
