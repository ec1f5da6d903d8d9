// The six kernels on an A4 page scanned at 300 dpi, rotated about its centre
// by a slight deskew, a steep one, and angles near a quarter turn (where the
// 8-bit nearest-neighbour kernel walks columns).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "rotate/geometry.h"
#include "rotate/kernels.h"

namespace {

constexpr int kWidth = 2480, kHeight = 3508;

struct Page {
  explicit Page(int bpp) : rowbytes(((kWidth * bpp + 7) / 8 + 3) & ~3) {
    bytes.resize(static_cast<std::size_t>(rowbytes) * kHeight);
    std::uint32_t state = 12345;
    for (unsigned char& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = static_cast<unsigned char>(state >> 24);
    }
    desc = IMAGEDESC{};
    desc.addr = bytes.data();
    desc.rowbytes = rowbytes;
    desc.im_h = kHeight;
    desc.srect = IMAGERECT{0, 0, kWidth, kHeight};
  }
  int rowbytes;
  std::vector<unsigned char> bytes;
  IMAGEDESC desc;
};

template <int kBpp, bool kBilinear>
void Rotate(benchmark::State& state) {
  namespace r = skewmend::rotate;
  const r::Kernel kernel =
      kBpp == 24  ? (kBilinear ? r::RotateBilinear24 : r::RotateNearest24)
      : kBpp == 8 ? (kBilinear ? r::RotateBilinear8 : r::RotateNearest8)
                  : (kBilinear ? r::RotateBilinear1 : r::RotateNearest1);
  Page src(kBpp), dst(kBpp);
  const IMAGEPOINT centre{kWidth / 2, kHeight / 2};
  const double radian = state.range(0) / 10.0 * std::acos(-1.0) / 180;
  for (auto _ : state) {
    kernel(&src.desc, &dst.desc, &centre, &centre, radian);
    benchmark::DoNotOptimize(dst.bytes.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Angles in tenths of a degree.
void Angles(benchmark::internal::Benchmark* b) {
  for (int tenths : {5, 30, 450, 800, 900}) b->Arg(tenths);
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(Rotate, 24, false)->Apply(Angles);
BENCHMARK_TEMPLATE(Rotate, 8, false)->Apply(Angles);
BENCHMARK_TEMPLATE(Rotate, 1, false)->Apply(Angles);
BENCHMARK_TEMPLATE(Rotate, 24, true)->Apply(Angles);
BENCHMARK_TEMPLATE(Rotate, 8, true)->Apply(Angles);
BENCHMARK_TEMPLATE(Rotate, 1, true)->Apply(Angles);

}  // namespace

BENCHMARK_MAIN();
