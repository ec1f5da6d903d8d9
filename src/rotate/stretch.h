// Closed-form lengths of the stretches of a forward run: how many pixels
// from the current one on keep its source row, and how many have columns
// rising by exactly one.  With 0 < dU <= 32768 the column rises by one or
// stays from pixel to pixel; with |dV| <= 32768 the row moves by at most one.
//
// Everything here has internal linkage: the files compiled for a wider
// instruction set include it too, and no copy of it built for one set may
// stand in for another.
#pragma once

#include <cstdint>

#include "rotate/spans.h"

namespace skewmend::rotate {
namespace {

// A stretch length for a step that never ends it: longer than any run.
constexpr int kEndless = 0x7FFFFFFF;

class Stretches {
 public:
  // The constants of a step, with 0 < dU <= 32768 and |dV| <= 32768.
  static spans::StretchConstants Of(int dU, int dV) {
    const int lag = 32768 - dU;
    return {lag, dV, Inverse(lag), Inverse(dV < 0 ? -dV : dV)};
  }

  Stretches(int dU, int dV) : c_(Of(dU, dV)) {}
  explicit Stretches(const spans::StretchConstants& c) : c_(c) {}

  // Pixels from the one at V on, itself included, that keep its row.
  int SameRow(int V) const {
    const int fv = V & 32767;
    if (c_.dV > 0) return Quotient(32767 - fv, c_.inv_dv) + 1;
    if (c_.dV < 0) return Quotient(fv, c_.inv_dv) + 1;
    return kEndless;
  }
  // Pixels from the one at U on whose columns rise by one each.
  int Rising(int U) const {
    return c_.column_lag > 0 ? Quotient(U & 32767, c_.inv_lag) + 1 : kEndless;
  }

 private:
  // floor(a / b) for 0 <= a < 32768 by one multiplication with
  // ceil(2^32 / b): the rounding error stays below a / 2^32 < 1 / b.
  static std::uint64_t Inverse(int b) {
    return b > 0 ? ((std::uint64_t{1} << 32) + static_cast<unsigned>(b) - 1) /
                       static_cast<unsigned>(b)
                 : 0;
  }
  static int Quotient(int a, std::uint64_t inv) {
    return static_cast<int>((static_cast<std::uint64_t>(a) * inv) >> 32);
  }

  spans::StretchConstants c_;
};

}  // namespace
}  // namespace skewmend::rotate
