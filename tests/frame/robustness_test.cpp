// fnSkewmend on seeded random records of the kinds a host can get wrong:
// rectangles partly or wholly outside their buffers, negative coordinates,
// bottom-up buffers, far-off centres and placements, angles that are NaN,
// infinite or huge, empty rectangles, unsupported depths.  Every call must
// keep the promises fuzz/boundary_check.h checks, and a call well inside the
// limits must be accepted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>

#include "frame/log.h"
#include "fuzz/boundary_check.h"
#include "support/image.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

using check::GuardedImage;
using check::Layout;

const double kPi = std::acos(-1.0);
constexpr int kIntMin = std::numeric_limits<int>::min();
constexpr int kIntMax = std::numeric_limits<int>::max();

// Draws from a seeded generator.
class Draw {
 public:
  explicit Draw(std::uint32_t seed) : prng_(seed) {}
  std::uint32_t Bits() { return prng_.Next(); }
  int Between(int lo, int hi) {  // both bounds included
    return lo +
           static_cast<int>(Bits() % static_cast<std::uint32_t>(hi - lo + 1));
  }
  bool OneIn(int n) { return Bits() % n == 0; }
  double Signed() { return Bits() / 2147483648.0 - 1.0; }  // in [-1, 1)
  template <class T, std::size_t N>
  T Pick(const T (&table)[N]) {
    return table[Bits() % N];
  }

 private:
  test::Prng prng_;
};

// Coordinates far beyond any image, around the limits of 32-bit Q15.
int WildInt(Draw& d) {
  static const int kWild[] = {
      kIntMin, kIntMin + 1, -1000000, -70000,      -65537, -65536,
      -32769,  -1,          0,        1,           32767,  65535,
      65536,   70000,       1 << 30,  kIntMax - 1, kIntMax};
  return d.OneIn(4) ? static_cast<int>(d.Bits()) : d.Pick(kWild);
}

// Mostly a small image; sometimes one a row or a column long enough for
// pixel coordinates beyond 65535, where positions in Q15 no longer fit 32
// bits; sometimes one without rows.
Layout RandomLayout(Draw& d, int bpp) {
  Layout l;
  l.bpp = bpp;
  l.width = d.Between(1, 40);
  l.rows = d.OneIn(25) ? 0 : d.Between(1, 30);
  if (d.OneIn(12)) {
    const bool wide = d.OneIn(2);
    (wide ? l.width : l.rows) = d.Between(65000, 66000);
    (wide ? l.rows : l.width) = 1;
  }
  l.padding = d.Between(0, 3);
  l.bottom_up = d.OneIn(4);
  l.null_addr = d.OneIn(40);
  return l;
}

// A rectangle of one of the kinds a host passes: mostly inside the buffer,
// else the whole buffer, partly or wholly outside it (often by one pixel),
// empty anywhere, or with coordinates far beyond any image.
IMAGERECT RandomRect(Draw& d, const GuardedImage& image) {
  const int w = static_cast<int>(image.RowPixels());
  const int h = image.layout().rows;
  const int kind = d.Between(0, 19);
  if (kind < 12 && w > 0 && h > 0) {
    // Towards the far end now and then: the largest coordinates.
    const bool far = d.OneIn(2);
    const int x =
        far ? d.Between(std::max(0, w - 40), w - 1) : d.Between(0, w / 2);
    const int y =
        far ? d.Between(std::max(0, h - 40), h - 1) : d.Between(0, h / 2);
    return {x, y, d.Between(1, std::min(w - x, 60)),
            d.Between(1, std::min(h - y, 60))};
  }
  if (kind < 14) return {0, 0, w, h};
  if (kind < 16)
    return {d.Between(-12, w + 4), d.Between(-12, h + 4), d.Between(1, w + 16),
            d.Between(1, h + 16)};
  if (kind < 18) {
    IMAGERECT r{d.Between(-40, 80), d.Between(-40, 80), d.Between(-5, 40),
                d.Between(-5, 40)};
    (d.OneIn(2) ? r.width : r.height) = d.Between(-5, 0);
    return r;
  }
  return {d.OneIn(2) ? WildInt(d) : d.Between(-5, w),
          d.OneIn(2) ? WildInt(d) : d.Between(-5, h),
          d.OneIn(2) ? WildInt(d) : d.Between(-5, w),
          d.OneIn(2) ? WildInt(d) : d.Between(-5, h)};
}

// Mostly a point in or near the image's rectangle, so that the rotated source
// meets the destination rectangle; sometimes one far off.
IMAGEPOINT RandomPoint(Draw& d, const GuardedImage& image, bool* sane) {
  const IMAGERECT& r = image.desc.srect;
  const bool near_rect = r.width > 0 && r.height > 0 && r.width <= 1000 &&
                         r.height <= 1000 && r.x >= -1000 && r.x <= 70000 &&
                         r.y >= -1000 && r.y <= 70000 && !d.OneIn(3);
  IMAGEPOINT p = near_rect ? IMAGEPOINT{r.x + d.Between(-2, r.width / 2 + 1),
                                        r.y + d.Between(-2, r.height / 2 + 1)}
                           : IMAGEPOINT{d.Between(-8, image.layout().width + 8),
                                        d.Between(-8, image.layout().rows + 8)};
  if (d.OneIn(8)) {
    *sane = false;
    (d.OneIn(2) ? p.x : p.y) = WildInt(d);
    if (d.OneIn(2)) p = {WildInt(d), WildInt(d)};
  }
  return p;
}

// Mostly an ordinary angle, a quarter turn or one just either side of it;
// sometimes NaN, infinite, or with whole degrees at or beyond an int.
double RandomAngle(Draw& d, bool* sane) {
  const double inf = std::numeric_limits<double>::infinity();
  const double tiny = std::numeric_limits<double>::denorm_min();
  const double edge = 2147483648.0 / 57.29577951308232;
  const int kind = d.Between(0, 19);
  if (kind < 9) return d.Signed() * 4 * kPi;
  if (kind < 12) return d.Between(-8, 8) * kPi / 2;
  if (kind < 15) return d.Between(-8, 8) * kPi / 2 + d.Signed() * 0.03;
  if (kind < 16) return d.Signed() * 1e7;
  if (kind < 18) {
    const double small[] = {0.0, -0.0, tiny, -tiny, 1e-300, -1.0 / 200};
    return d.Pick(small);
  }
  *sane = false;
  const double wild[] = {std::nan(""),
                         inf,
                         -inf,
                         4e7,
                         -4e7,
                         1e300,
                         -1e300,
                         std::numeric_limits<double>::max(),
                         edge,
                         -edge,
                         std::nextafter(edge, 0.0),
                         std::nextafter(-edge, 0.0),
                         std::nextafter(edge, inf)};
  return d.Pick(wild);
}

struct Combination {
  int bpp;
  unsigned char correct;  // 0 nearest; bilinear when non-zero
};
void PrintTo(const Combination& c, std::ostream* os) {
  *os << c.bpp << " bits, " << (c.correct ? "bilinear" : "nearest");
}

class RandomRecords : public testing::TestWithParam<Combination> {
 protected:
  void SetUp() override {
    test::RemoveSettingsKey();  // no log: thousands of calls
    ResetLogStateForTesting();
  }
  void TearDown() override { ResetLogStateForTesting(); }
};

TEST_P(RandomRecords, KeepTheBoundaryPromisesAndDrawAcceptedCallsExactly) {
  const Combination combination = GetParam();
  const int kCases = 1000;
  Draw d(static_cast<std::uint32_t>(combination.bpp * 2 +
                                    (combination.correct != 0)));
  for (int i = 0; i < kCases && !HasFailure(); ++i) {
    const std::uint32_t seed = d.Bits();
    GuardedImage src(RandomLayout(d, combination.bpp), seed);
    GuardedImage dst(RandomLayout(d, combination.bpp), seed + 1);
    src.desc.srect = RandomRect(d, src);
    dst.desc.srect = RandomRect(d, dst);

    SKEWMEND rec;
    unsigned char* raw = reinterpret_cast<unsigned char*>(&rec);
    for (std::size_t k = 0; k < sizeof rec; ++k)  // fields not read, padding
      raw[k] = static_cast<unsigned char>(d.Bits());
    rec.srcimg = src.desc;
    rec.dstimg = dst.desc;
    bool sane = true;
    rec.pos1 = RandomPoint(d, src, &sane);
    rec.pos2 = RandomPoint(d, dst, &sane);
    rec.radian = RandomAngle(d, &sane);
    rec.bpp = combination.bpp;
    const bool unsupported_depth = d.OneIn(30);
    if (unsupported_depth) {
      const int depths[] = {0, 2, 4, 16, 25, 32, -24};
      rec.bpp = d.Pick(depths);
    }
    rec.correct = combination.correct;
    if (rec.correct != 0)
      rec.correct = static_cast<unsigned char>(d.Between(1, 255));

    SCOPED_TRACE(testing::Message()
                 << "case " << i << ": " << check::Describe(rec));
    int result = 0;
    EXPECT_EQ(check::CheckCall(rec, src, dst, &result), "");
    // Small images, nearby points and an angle with whole degrees in range
    // fit the fixed point many times over: such a call must be drawn.  (The
    // bilinear kernels may be absent, in which case their calls are refused.)
    auto small_and_inside = [](const GuardedImage& image) {
      const IMAGERECT& r = image.desc.srect;
      return image.layout().width <= 64 && image.layout().rows <= 64 &&
             !check::Empty(r) && check::InBuffer(r, image);
    };
    const bool inside = small_and_inside(src) && small_and_inside(dst);
    if (sane && inside && !unsupported_depth && rec.correct == 0) {
      EXPECT_EQ(result, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryDepthAndSampling, RandomRecords,
                         testing::Values(Combination{24, 0}, Combination{8, 0},
                                         Combination{1, 0}, Combination{24, 1},
                                         Combination{8, 1}, Combination{1, 1}),
                         [](const testing::TestParamInfo<Combination>& info) {
                           return std::to_string(info.param.bpp) +
                                  (info.param.correct ? "BitBilinear"
                                                      : "BitNearest");
                         });

}  // namespace
}  // namespace skewmend
