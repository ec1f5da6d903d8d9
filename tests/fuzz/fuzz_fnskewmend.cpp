// libFuzzer harness of fnSkewmend: builds a SKEWMEND record from the fuzz
// bytes over two small buffers and checks every promise of the boundary
// (boundary_check.h: return 0 or -1, nothing outside the destination written,
// nothing written when refused, source and record unchanged, accepted calls
// drawn exactly as the per-pixel model draws them), aborting on the first
// broken one.  AddressSanitizer and UndefinedBehaviorSanitizer watch the
// library's own code as well.
//
// Build, with clang (the option instruments every object of the build):
//   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang \
//         -DCMAKE_CXX_COMPILER=clang++ -DSKEWMEND_FUZZ=ON
//   make -C build-fuzz -j8 fuzz_fnskewmend
// Run for three minutes on a corpus folder of its own:
//   mkdir -p build-fuzz/corpus
//   build-fuzz/tests/fuzz/fuzz_fnskewmend build-fuzz/corpus \
//         -max_total_time=180
// A failure leaves its input in crash-<hash>; replay it with
//   build-fuzz/tests/fuzz/fuzz_fnskewmend crash-<hash>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/boundary_check.h"
#include "skewmend.h"

namespace {

using skewmend::check::GuardedImage;
using skewmend::check::Layout;

// The fuzz input read front to back; past its end every value is zero.
class FuzzBytes {
 public:
  FuzzBytes(const std::uint8_t* data, std::size_t size)
      : data_(data), left_(size) {}

  template <class T>
  T Take() {
    T value{};
    const std::size_t n = left_ < sizeof value ? left_ : sizeof value;
    std::memcpy(&value, data_, n);
    data_ += n;
    left_ -= n;
    return value;
  }

 private:
  const std::uint8_t* data_;
  std::size_t left_;
};

// A small image, or one a row or a column long enough for coordinates
// beyond 65535.
Layout TakeLayout(FuzzBytes& in, int bpp) {
  const auto flags = in.Take<std::uint8_t>();
  const auto width = in.Take<std::uint8_t>();
  const auto rows = in.Take<std::uint8_t>();
  Layout l;
  l.bpp = bpp;
  l.width = 1 + width % 64;
  l.rows = rows % 33;
  l.padding = flags >> 4 & 3;
  l.bottom_up = flags & 1;
  l.null_addr = (flags & 0x0E) == 0x0E;
  if (flags & 0x40) {
    l.width = 65000 + width * 4;
    l.rows = 1;
  } else if (flags & 0x80) {
    l.rows = 65000 + rows * 4;
    l.width = 1 + width % 3;
  }
  return l;
}

int Clamp(std::int64_t v) {
  return static_cast<int>(v < INT32_MIN   ? INT32_MIN
                          : v > INT32_MAX ? INT32_MAX
                                          : v);
}

IMAGERECT TakeRect(FuzzBytes& in, const GuardedImage& image) {
  switch (in.Take<std::uint8_t>() % 4) {
    case 0:
      return {in.Take<std::int8_t>(), in.Take<std::int8_t>(),
              in.Take<std::int8_t>(), in.Take<std::int8_t>()};
    case 1:
      return {in.Take<std::int16_t>(), in.Take<std::int16_t>(),
              in.Take<std::int16_t>(), in.Take<std::int16_t>()};
    case 2:
      return {in.Take<std::int32_t>(), in.Take<std::int32_t>(),
              in.Take<std::int32_t>(), in.Take<std::int32_t>()};
    default: {  // from the far corner of the buffer, where coordinates peak
      const std::int64_t x = image.RowPixels() - 1 - in.Take<std::uint8_t>();
      const std::int64_t y =
          std::int64_t{image.layout().rows} - 1 - in.Take<std::uint8_t>();
      return {Clamp(x), Clamp(y), in.Take<std::uint8_t>(),
              in.Take<std::uint8_t>()};
    }
  }
}

IMAGEPOINT TakePoint(FuzzBytes& in, const IMAGERECT& near) {
  switch (in.Take<std::uint8_t>() % 4) {
    case 0:
    case 1:
      return {in.Take<std::int8_t>(), in.Take<std::int8_t>()};
    case 2:
      return {in.Take<std::int32_t>(), in.Take<std::int32_t>()};
    default:
      return {Clamp(std::int64_t{near.x} + in.Take<std::int8_t>()),
              Clamp(std::int64_t{near.y} + in.Take<std::int8_t>())};
  }
}

double TakeAngle(FuzzBytes& in) {
  const double quarter = 1.5707963267948966;
  switch (in.Take<std::uint8_t>() % 4) {
    case 0:
      return in.Take<std::int16_t>() / 1000.0;
    case 1:
      return in.Take<double>();  // NaN, infinities and every magnitude
    case 2: {                    // a quarter turn or within a degree of one
      const double turns = in.Take<std::int8_t>() * quarter;
      return turns + in.Take<std::int8_t>() * 1e-4;
    }
    default:
      return in.Take<std::int32_t>() * 0.01;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzBytes in(data, size);
  const auto depth = in.Take<std::uint8_t>();
  const int bpps[] = {1, 8, 24};
  const int bpp = bpps[depth % 3];
  const auto seed = in.Take<std::uint32_t>();
  GuardedImage src(TakeLayout(in, bpp), seed);
  GuardedImage dst(TakeLayout(in, bpp), seed ^ 0x5EED);
  src.desc.srect = TakeRect(in, src);
  dst.desc.srect = TakeRect(in, dst);

  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg = src.desc;
  rec.dstimg = dst.desc;
  rec.pos1 = TakePoint(in, src.desc.srect);
  rec.pos2 = TakePoint(in, dst.desc.srect);
  rec.radian = TakeAngle(in);
  rec.correct = in.Take<std::uint8_t>();
  rec.bpp = bpp;
  if (depth >= 250) {  // depths the library has no kernel for
    const int unsupported[] = {0, 2, 16, 32, -8, 25};
    rec.bpp = unsupported[depth - 250];
  }

  const std::string broken = skewmend::check::CheckCall(rec, src, dst);
  if (!broken.empty()) {
    std::fprintf(stderr, "fnSkewmend %s\n  %s\n", broken.c_str(),
                 skewmend::check::Describe(rec).c_str());
    std::abort();
  }
  return 0;
}
