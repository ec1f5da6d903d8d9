// The fast drawers that dispatch.cpp chooses from.  Each draws a call whose
// geometry is set up and whose window is not empty, and writes exactly the
// bytes of the kernel's plain drawer (kernels.h); each file says which calls
// it takes and why its bytes are the same.
#pragma once

#include "rotate/geometry.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

// Whether a call turns by exactly a quarter or three-quarter turn: every
// destination row then reads one source column and every destination column
// one source row.
inline bool ExactQuarterTurn(const Geometry& g) {
  return g.cosQ == 0 && (g.sinQ == kQ15One || g.sinQ == -kQ15One);
}

// Within 15 degrees of no turn, where a row's stretches of consecutive
// source pixels are long enough to pay for finding their ends.
inline bool NearNoTurn(int deg) { return deg < 15 || deg > 345; }

// Rows near no turn (NearNoTurn, so cosQ > 0) as chains of copies.
void DrawNearest24ForwardPortable(const IMAGEDESC& src, const IMAGEDESC& dst,
                                  const Geometry& g);
void DrawNearest8ForwardPortable(const IMAGEDESC& src, const IMAGEDESC& dst,
                                 const Geometry& g);
void DrawNearest24ForwardSse2(const IMAGEDESC& src, const IMAGEDESC& dst,
                              const Geometry& g);
void DrawNearest8ForwardSse2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g);
void DrawNearest24ForwardAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                              const Geometry& g);
void DrawNearest8ForwardAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g);
// Rows near no turn, stretches of one source row moved as bit-strings.
void DrawNearest1Forward(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g);

// Any other angle: each pixel addressed from its position, without branches.
void DrawNearest1Stepped(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g);
// The same with whole bytes eight pixels, or bands of eight rows 64 pixels,
// at a time (AVX2 gathers).
void DrawNearest1SteppedAvx2(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g);

// Every other angle: each pixel's source address formed outright, in tiles.
void DrawNearest24AnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                           const Geometry& g);
void DrawNearest8AnyAngle(const IMAGEDESC& src, const IMAGEDESC& dst,
                          const Geometry& g);

// Near quarter turns: the plain drawers over tiles of the window.
void DrawNearest24Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g);
void DrawNearest8Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                       const Geometry& g);

// Exact quarter turns (ExactQuarterTurn): a transposition of blocks.
void DrawNearest24Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                             const Geometry& g);
void DrawNearest8Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                            const Geometry& g);
void DrawNearest1Transposed(const IMAGEDESC& src, const IMAGEDESC& dst,
                            const Geometry& g);
void DrawNearest8TransposedSse2(const IMAGEDESC& src, const IMAGEDESC& dst,
                                const Geometry& g);

}  // namespace skewmend::rotate
