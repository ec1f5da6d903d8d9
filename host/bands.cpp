#include "bands.h"

#include <algorithm>
#include <thread>
#include <vector>

#if SKEWMEND_HAVE_BANDS
#include "skewmend_bands.h"
#endif

namespace skewmend::host {

namespace {

#if SKEWMEND_HAVE_BANDS
// Bands pay where the kernel computes more than it moves: bilinear
// sampling (measured: a 300 dpi colour page 18.8 ms on one thread, 6.7 ms on
// eight); a nearest rotation is bound by memory, and its bands' threads cost
// more than they save.  No band of fewer rows than this.
constexpr int kMinBandRows = 256;

int BandsFor(const SKEWMEND& rotation, int threads) {
  if (rotation.correct == 0) return 1;
  return std::max(1, std::min(threads, rotation.dstimg.im_h / kMinBandRows));
}

int Draw(const skewmend_plan& plan, int bands) {
  const int rows = plan.rotation.dstimg.im_h;
  std::vector<int> results(bands);
  std::vector<std::thread> pool;
  auto band = [&](int b) {
    const int first = b * rows / bands;
    results[b] =
        skewmend_draw_band(&plan, first, (b + 1) * rows / bands - first);
  };
  for (int b = 1; b < bands; ++b) pool.emplace_back(band, b);
  band(0);
  for (std::thread& t : pool) t.join();
  return results[0];
}
#endif

}  // namespace

int DeskewOnThreads(SKEWMEND2* rec, bool right, int threads) {
#if SKEWMEND_HAVE_BANDS
  skewmend_plan plan;
  if (threads > 1 && rec->correct != 0 &&
      skewmend_plan_deskew(rec, right ? 1 : 0, &plan) == 0)
    return Draw(plan, BandsFor(plan.rotation, threads));
#else
  (void)threads;
#endif
  return right ? fnSkewmend2(rec) : fnSkewmend3(rec);
}

int RotateOnThreads(SKEWMEND* rec, int threads) {
#if SKEWMEND_HAVE_BANDS
  skewmend_plan plan;
  if (threads > 1 && rec->correct != 0 &&
      skewmend_plan_rotation(rec, &plan) == 0)
    return Draw(plan, BandsFor(plan.rotation, threads));
#else
  (void)threads;
#endif
  return fnSkewmend(rec);
}

}  // namespace skewmend::host
