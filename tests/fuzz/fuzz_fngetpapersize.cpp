// libFuzzer target of fnGetPaperSize: slant and corners decoded from the
// input up to the integer limits, in a record block that ends right after
// rightTop, the last field the measure may read, and a result of exactly two
// ints.  Each result is checked against the exact integer lengths: equal
// while the squared length is exact in a double's precision, within one
// beyond, and the int's "indefinite" value once the length passes 2^31 - 1.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz/fuzz_input.h"
#include "skewmend.h"

namespace {

using skewmend::fuzz::FuzzBytes;
using skewmend::fuzz::kIntMax;
using skewmend::fuzz::kIntMin;

constexpr int kEdges[] = {0,       1,          -1,         2,       -2,
                          46340,   46341,      -46341,     65535,   65536,
                          -65536,  1 << 30,    -(1 << 30), kIntMax, kIntMax - 1,
                          kIntMin, kIntMin + 1};

// The largest r with r * r <= n.
std::uint64_t IntegerSqrt(std::uint64_t n) {
  auto r = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// Whether `measured` is what double precision may give for the edge from a
// to b.
bool EdgeAgrees(const IMAGEPOINT& a, const IMAGEPOINT& b, int measured) {
  // The differences wrap to 32 bits, as the host's integers do.
  const auto dx = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.x) -
                                            static_cast<std::uint32_t>(b.x));
  const auto dy = static_cast<std::int32_t>(static_cast<std::uint32_t>(a.y) -
                                            static_cast<std::uint32_t>(b.y));
  const std::uint64_t squared =
      static_cast<std::uint64_t>(std::int64_t{dx} * dx) +
      static_cast<std::uint64_t>(std::int64_t{dy} * dy);
  const std::uint64_t exact = IntegerSqrt(squared);
  if (squared < (std::uint64_t{1} << 50))
    return std::int64_t{measured} == static_cast<std::int64_t>(exact);
  if (exact >= 2147483648u) return measured == kIntMin;
  if (exact == 2147483647u && measured == kIntMin) return true;  // rounded up
  const std::int64_t diff =
      std::int64_t{measured} - static_cast<std::int64_t>(exact);
  return measured >= 0 && diff >= -1 && diff <= 1;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzBytes in(data, size);
  SKEWMEND2 rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = in.Take<std::int32_t>();  // not read
  rec.slant = {in.TakeFrom(kEdges), in.TakeFrom(kEdges)};
  rec.leftTop = {in.TakeFrom(kEdges), in.TakeFrom(kEdges)};
  rec.leftBottom = {in.TakeFrom(kEdges), in.TakeFrom(kEdges)};
  rec.rightTop = {in.TakeFrom(kEdges), in.TakeFrom(kEdges)};

  // The record up to rightTop, and nothing after it.
  constexpr std::size_t kBlock = offsetof(SKEWMEND2, rightBottom);
  std::unique_ptr<unsigned char[]> block(new unsigned char[kBlock]);
  std::memcpy(block.get(), &rec, kBlock);
  std::unique_ptr<int[]> measured(new int[2]{0x55555555, 0x55555555});
  fnGetPaperSize(reinterpret_cast<SKEWMEND2*>(block.get()), measured.get());

  const char* broken = nullptr;
  const IMAGEPOINT &lt = rec.leftTop, &rt = rec.rightTop, &lb = rec.leftBottom;
  if (std::memcmp(block.get(), &rec, kBlock) != 0) {
    broken = "changed the record";
  } else if (rec.slant.x != 0 && rec.slant.y != 0) {
    if (!EdgeAgrees(lt, rt, measured[0]))
      broken = "measured the top edge wrong";
    else if (!EdgeAgrees(lt, lb, measured[1]))
      broken = "measured the left edge wrong";
  } else {
    const auto width = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(rt.x) - static_cast<std::uint32_t>(lt.x));
    const auto height = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(lb.y) - static_cast<std::uint32_t>(lt.y));
    if (measured[0] != width || measured[1] != height)
      broken = "upright size is not the corners' differences";
  }
  if (broken != nullptr) {
    std::fprintf(stderr,
                 "fnGetPaperSize %s: slant (%d,%d) lt (%d,%d) lb (%d,%d) "
                 "rt (%d,%d) gave (%d,%d)\n",
                 broken, rec.slant.x, rec.slant.y, lt.x, lt.y, lb.x, lb.y, rt.x,
                 rt.y, measured[0], measured[1]);
    std::abort();
  }
  return 0;
}
