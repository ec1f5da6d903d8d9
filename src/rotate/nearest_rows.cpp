// The byte-aligned nearest-neighbour kernels (24 and 8 bits) within 15
// degrees of no turn, where rows run forward through the source (cosQ > 0)
// in stretches of a dozen pixels or more.
//
// Each row's run is found by the shared run search, exactly as the plain
// drawers find it, and handed whole to a run walker of nearest_forward.h,
// which copies the stretches where the source row stays and the column steps
// by one as single moves; see there why those moves write the same bytes.
// The walkers are compiled per instruction set; this file is not, so none of
// the shared inline code is ever built for a wider set than the caller's.
#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"
#include "rotate/spans.h"
#include "rotate/stretch.h"

namespace skewmend::rotate {

namespace {

template <int kBytes, spans::ForwardRunFn kWalk>
void DrawNearestForward(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g) {
  const Sweep rows = RowSweep(g, kNearestBias);
  spans::ForwardRun run;
  run.dU = rows.along.U;
  run.dV = rows.along.V;
  run.rowbytes = src.rowbytes;
  run.last_cu = g.X1 + kNearestBias.x;
  run.stretches = Stretches::Of(run.dU, run.dV);
  ForEachRunFound(
      rows, SourceBounds(g, kNearestBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        run.d = dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes +
                static_cast<std::ptrdiff_t>(x_first) * kBytes;
        run.count = x_last - x_first + 1;
        run.U = p.U;
        run.V = p.V;
        run.row = src.addr + (static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) -
                              kNearestBias.y) *
                                 src.rowbytes;
        kWalk(run);
      });
}

}  // namespace

void DrawNearest24ForwardPortable(const IMAGEDESC& src, const IMAGEDESC& dst,
                                  const Geometry& g) {
  DrawNearestForward<3, spans::NearestForward24Portable>(src, dst, g);
}
void DrawNearest8ForwardPortable(const IMAGEDESC& src, const IMAGEDESC& dst,
                                 const Geometry& g) {
  DrawNearestForward<1, spans::NearestForward8Portable>(src, dst, g);
}

#if SKEWMEND_HAVE_SSE2
void DrawNearest24ForwardSse2(const IMAGEDESC& src, const IMAGEDESC& dst,
                              const Geometry& g) {
  DrawNearestForward<3, spans::NearestForward24Sse2>(src, dst, g);
}
void DrawNearest8ForwardSse2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g) {
  DrawNearestForward<1, spans::NearestForward8Sse2>(src, dst, g);
}
#endif

#if SKEWMEND_HAVE_AVX2
void DrawNearest24ForwardAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                              const Geometry& g) {
  DrawNearestForward<3, spans::NearestForward24Avx2>(src, dst, g);
}
void DrawNearest8ForwardAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g) {
  DrawNearestForward<1, spans::NearestForward8Avx2>(src, dst, g);
}
#endif

}  // namespace skewmend::rotate
