// The run search of geometry.h (ForEachRun) with the ends of each run found
// in closed form.
//
// Cases: the fast drawers of rows, whose windows are wide: the plain search
// tests every pixel between a window end and the run, about a hundred per row
// of a slightly turned page.  Why the runs are the same: a position passes
// the inside test exactly when its U and V lie in the biased bounds times
// 32768 (the lower bounds are at least one, so truncation and flooring agree
// on every passing position), U and V are affine along a line, so the
// passing positions are the solutions of four linear inequalities.  The ends
// so found are then moved, by the inside test itself, until the pixel before
// the run fails and the run's ends pass, so the runs equal the plain ones
// even if the arithmetic were off by one.
#pragma once

#include <cstdint>

#include "rotate/geometry.h"

namespace skewmend::rotate {

namespace run_ends {

// floor(a / b) and ceil(a / b) for b > 0.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
inline std::int64_t CeilDiv(std::int64_t a, std::int64_t b) {
  return -FloorDiv(-a, b);
}

// Narrows [*lo, *hi] to the k with low <= start + k * step <= high.
inline void Clip(std::int64_t start, int step, std::int64_t low,
                 std::int64_t high, std::int64_t* lo, std::int64_t* hi) {
  if (step == 0) {
    if (start < low || start > high) *hi = *lo - 1;
    return;
  }
  std::int64_t first, last;
  if (step > 0) {
    first = CeilDiv(low - start, step);
    last = FloorDiv(high - start, step);
  } else {
    first = CeilDiv(start - high, -step);
    last = FloorDiv(start - low, -step);
  }
  if (first > *lo) *lo = first;
  if (last < *hi) *hi = last;
}

inline Q15Point At(Q15Point start, Q15Point step, std::int64_t k) {
  return {static_cast<int>(start.U + k * step.U),
          static_cast<int>(start.V + k * step.V)};
}

}  // namespace run_ends

// As ForEachRun, calling write_run(line, first, last, position_at_first) for
// each line with a run.
template <class WriteRun>
inline void ForEachRunFound(const Sweep& sweep, const SourceBounds& inside,
                            WriteRun&& write_run) {
  using std::int64_t;
  const int64_t u_low = int64_t{inside.cu_min} * kQ15One;
  const int64_t u_high = (int64_t{inside.cu_max} + 1) * kQ15One - 1;
  const int64_t v_low = int64_t{inside.cv_min} * kQ15One;
  const int64_t v_high = (int64_t{inside.cv_max} + 1) * kQ15One - 1;
  const int length = sweep.last - sweep.first;  // positions 0..length
  Q15Point start = sweep.near_start;
  for (int line = sweep.first_line;; ++line) {
    int64_t lo = 0, hi = length;
    run_ends::Clip(start.U, sweep.along.U, u_low, u_high, &lo, &hi);
    run_ends::Clip(start.V, sweep.along.V, v_low, v_high, &lo, &hi);
    if (lo <= hi) {
      // Settle both ends by the inside test itself.
      while (lo > 0 &&
             inside.Contains(run_ends::At(start, sweep.along, lo - 1)))
        --lo;
      while (lo <= hi && !inside.Contains(run_ends::At(start, sweep.along, lo)))
        ++lo;
      while (hi < length &&
             inside.Contains(run_ends::At(start, sweep.along, hi + 1)))
        ++hi;
      while (hi >= lo && !inside.Contains(run_ends::At(start, sweep.along, hi)))
        --hi;
      if (lo <= hi)
        write_run(line, sweep.first + static_cast<int>(lo),
                  sweep.first + static_cast<int>(hi),
                  run_ends::At(start, sweep.along, lo));
    }
    if (line == sweep.last_line) break;
    start += sweep.across;
  }
}

}  // namespace skewmend::rotate
