// libFuzzer harness of fnSkewmend: builds a SKEWMEND record from the fuzz
// bytes over two small buffers, with the log on or off, and checks every
// promise of the boundary (boundary_check.h: return 0 or -1, nothing outside
// the destination written, nothing written when refused, source and record
// unchanged, accepted calls drawn exactly as the per-pixel model draws them),
// aborting on the first broken one; the log must hold only whole lines.
// AddressSanitizer and UndefinedBehaviorSanitizer watch the library's own code
// as well.
//
// Build, with clang (the option instruments every object of the build):
//   cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang
//         -DCMAKE_CXX_COMPILER=clang++ -DSKEWMEND_FUZZ=ON
//   make -C build-fuzz -j8 fuzz_fnskewmend
// Run for three minutes on a corpus folder of its own, started from the
// seeds (each target's settings and temporary folder are its own):
//   mkdir -p build-fuzz/corpus
//   build-fuzz/tests/fuzz/fuzz_fnskewmend build-fuzz/corpus
//         tests/fuzz/corpus/fuzz_fnskewmend -max_total_time=180
// A failure leaves its input in crash-<hash>; replay it with
//   build-fuzz/tests/fuzz/fuzz_fnskewmend crash-<hash>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/boundary_check.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/fuzz_input.h"
#include "skewmend.h"

namespace {

using skewmend::check::GuardedImage;
using skewmend::fuzz::Clamp;
using skewmend::fuzz::FuzzBytes;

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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  skewmend::fuzz::IsolateDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzBytes in(data, size);
  skewmend::fuzz::Diagnostics diagnostics;
  diagnostics.log = in.Take<std::uint8_t>() & 1;
  skewmend::fuzz::SetDiagnostics(diagnostics);
  const auto depth = in.Take<std::uint8_t>();
  const int bpps[] = {1, 8, 24};
  const int bpp = bpps[depth % 3];
  const auto seed = in.Take<std::uint32_t>();
  GuardedImage src(skewmend::fuzz::TakeLayout(in, bpp), seed);
  GuardedImage dst(skewmend::fuzz::TakeLayout(in, bpp), seed ^ 0x5EED);
  src.desc.srect = skewmend::fuzz::TakeRect(in, src);
  dst.desc.srect = skewmend::fuzz::TakeRect(in, dst);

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

  std::string broken = skewmend::check::CheckCall(rec, src, dst);
  if (broken.empty()) broken = skewmend::fuzz::CheckDiagnostics(diagnostics);
  if (!broken.empty()) {
    std::fprintf(stderr, "fnSkewmend %s\n  %s\n", broken.c_str(),
                 skewmend::check::Describe(rec).c_str());
    std::abort();
  }
  return 0;
}
