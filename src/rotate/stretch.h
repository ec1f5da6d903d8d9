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

namespace skewmend::rotate {
namespace {

// A stretch length for a step that never ends it: longer than any run.
constexpr int kEndless = 0x7FFFFFFF;

class Stretches {
 public:
  Stretches(int dU, int dV)
      : column_lag_(32768 - dU),
        dV_(dV),
        inv_lag_(Inverse(column_lag_)),
        inv_dv_(Inverse(dV < 0 ? -dV : dV)) {}

  // Pixels from the one at V on, itself included, that keep its row.
  int SameRow(int V) const {
    const int fv = V & 32767;
    if (dV_ > 0) return Quotient(32767 - fv, inv_dv_) + 1;
    if (dV_ < 0) return Quotient(fv, inv_dv_) + 1;
    return kEndless;
  }
  // Pixels from the one at U on whose columns rise by one each.
  int Rising(int U) const {
    return column_lag_ > 0 ? Quotient(U & 32767, inv_lag_) + 1 : kEndless;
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

  int column_lag_;  // how far a column step falls short of a whole column
  int dV_;
  std::uint64_t inv_lag_, inv_dv_;
};

}  // namespace
}  // namespace skewmend::rotate
