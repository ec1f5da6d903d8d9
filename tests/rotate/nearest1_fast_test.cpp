// The 1-bit nearest fast drawers against the plain one on strips wide
// enough for their long cases: near no turn, runs of many words in which
// the column repeats several times; at other angles, runs of many whole
// bytes made eight pixels at a time.  The rectangles start at every bit of
// a byte, so that the runs' ends and the words' edges fall everywhere.
#include <gtest/gtest.h>

#include <cmath>

#include "rotate/dispatch.h"
#include "skewmend.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

using cpu::ActiveSimdLevel;
using cpu::PlainKernels;
using cpu::SetPlainKernels;
using cpu::SetSimdLevelLimit;
using cpu::SimdLevel;
using test::Image;

struct PlainSwitchGuard {
  ~PlainSwitchGuard() {
    SetPlainKernels(false);
    SetSimdLevelLimit(SimdLevel::kAvx2);
  }
};

int Rotate(Image& src, Image& dst, double degrees, bool src_bottom_up) {
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = src.desc;
  if (src_bottom_up) {
    rec.srcimg.addr = src.row(src.height - 1);
    rec.srcimg.rowbytes = -src.rowbytes;
  }
  rec.dstimg = dst.desc;
  rec.pos1 = IMAGEPOINT{src.width / 2 + 3, src.height / 2};
  rec.pos2 = IMAGEPOINT{dst.width / 2, dst.height / 2 - 1};
  rec.bpp = 1;
  rec.radian = degrees * std::acos(-1.0) / 180;
  return fnSkewmend(&rec);
}

TEST(Nearest1Fast, LongRunsMatchThePlainDrawer) {
  PlainSwitchGuard restore;
  const double kAngles[] = {0.5, 2.5, -3,  8,   14.9, 345.5,
                            30,  45,  -60, 100, 160,  200};
  // The drawers of this processor's level and those without AVX2.
  for (SimdLevel level : {ActiveSimdLevel(), SimdLevel::kSse2})
    for (double degrees : kAngles)
      for (int offset = 0; offset < 8; ++offset) {
        SCOPED_TRACE(testing::Message()
                     << degrees << " degrees, rectangles offset " << offset
                     << ", level " << static_cast<int>(level));
        SetSimdLevelLimit(level);
        const double radian = degrees * std::acos(-1.0) / 180;
        const int width = 1500, height = 40;
        Image src(width + 16, height + 4, 1, offset % 3);
        src.FillSeeded(static_cast<std::uint32_t>(offset + 100 * degrees));
        src.desc.srect = IMAGERECT{offset, 2, width - offset, height};
        const int dst_width =
            static_cast<int>(width * std::fabs(std::cos(radian)) +
                             height * std::fabs(std::sin(radian)) + 40);
        const int dst_height =
            static_cast<int>(width * std::fabs(std::sin(radian)) +
                             height * std::fabs(std::cos(radian)) + 40);
        Image dst(dst_width, dst_height, 1, 1);
        dst.FillSeeded(static_cast<std::uint32_t>(offset));
        dst.desc.srect = IMAGERECT{7 - offset, offset, dst_width - 9,
                                   dst_height - 2 * offset};
        Image plain = dst, fast = dst;
        SetPlainKernels(true);
        ASSERT_EQ(Rotate(src, plain, degrees, offset % 2 == 1), 0);
        SetPlainKernels(false);
        ASSERT_EQ(Rotate(src, fast, degrees, offset % 2 == 1), 0);
        ASSERT_TRUE(plain.bytes == fast.bytes);
      }
}

}  // namespace
}  // namespace skewmend::rotate
