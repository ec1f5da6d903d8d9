// What the 24- and 8-bit fast bilinear kernels share, written once over a
// pixel policy: the walk of the window with the plain rule at the ends of
// each run, the loop over groups of eight pixels of the inner stretch, the
// quarter-turn and near-quarter-turn paths that walk a source column, and
// the choice among them, made once per call.  SSE2 only.
//
// A policy (Pixels24, Pixels8) gives what depends on the pixel:
//   kBytes, kMargins               its size, and how far inside the source
//                                  rectangle its vector loads keep a block;
//   NearRows<kLeftwards>           its path near 0 (or, leftwards, 180)
//                                  degrees, with Blend(p, fractions, d)
//                                  telling whether it took the group;
//   BlendSteps(steps, p, n, weights, d)
//                                  eight pixels from position p on, a step
//                                  apart, the block of pixel n - 1 standing
//                                  in for those past it (see GroupSteps);
//                                  a whole group (n = 8) moves p past it;
//   BlendColumn<kSameWeights>(column, move, down, last, weights, ahead, d)
//                                  eight pixels whose blocks lie one below
//                                  the other: rows 0..8 of a walk from
//                                  `column`, rows past `last` repeating it.
// Each writes the 8 * kBytes bytes of its eight pixels at d.
#pragma once

#include <cstddef>
#include <cstring>

#include "rotate/bilinear_walk.h"
#include "rotate/fast_paths.h"
#include "rotate/x86/bilinear_sse2.h"

namespace skewmend::rotate::bytes_sse2 {

// Where the pixels of a group find their blocks, a column step apart.  A
// group of the last n < 8 pixels of a stretch repeats the last one's block,
// so that nothing past the stretch is read.
struct GroupSteps {
  const unsigned char* src;
  std::ptrdiff_t rowbytes;
  Q15Point step;
  std::ptrdiff_t ahead;  // for prefetching the next band

  template <int kBytes>
  const unsigned char* Block(Q15Point p) const {
    return src + static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) * rowbytes +
           static_cast<std::ptrdiff_t>(p.U >> kQ15Shift) * kBytes;
  }
};

// A group path that takes no group.
struct NoGroupPath {
  bool Blend(Q15Point, const sse2::Fractions&, unsigned char*) const {
    return false;
  }
};

// At a quarter turn (sine -1 or +1, cosine 0) a destination row runs down
// one source column, a row per pixel, and every pixel of the window has the
// same fractions: the weights are computed once, and the lower row of each
// block is the upper row of the next, so nine row loads serve eight pixels.
template <class Pixels>
class QuarterTurn {
 public:
  QuarterTurn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        down_(g.ColumnStep().V > 0),
        ahead_(BandAhead(g, src.rowbytes, 8 * Pixels::kBytes)),
        weights_(sse2::SameWeights(g)) {}

  // Blends n pixels from position p on into d.
  void Blend(Q15Point p, int n, unsigned char* d) const {
    constexpr int kGroupBytes = 8 * Pixels::kBytes;
    // Copies, which the stores of bytes cannot be taken to change.
    const bool down = down_;
    const std::ptrdiff_t ahead = ahead_;
    const sse2::Weights weights = weights_;
    const std::ptrdiff_t move = down ? rowbytes_ : -rowbytes_;
    const unsigned char* column =
        ColumnTop(src_, rowbytes_, p, down) +
        static_cast<std::ptrdiff_t>(p.U >> kQ15Shift) * Pixels::kBytes;
    for (; n >= 8; n -= 8, d += kGroupBytes, column += 8 * move)
      Pixels::template BlendColumn<true>(column, move, down, 8, weights, ahead,
                                         d);
    if (n > 0) {
      unsigned char out[kGroupBytes];
      Pixels::template BlendColumn<true>(column, move, down, n, weights, ahead,
                                         out);
      std::memcpy(d, out, static_cast<std::size_t>(n) * Pixels::kBytes);
    }
  }

 private:
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  bool down_;
  std::ptrdiff_t ahead_;
  sse2::Weights weights_;
};

// Near a quarter turn the blocks of a group mostly lie one below the other
// in one column pair, a row per pixel: then nine row loads serve the eight
// blocks, each shared by two, as at the exact quarter turn, with each
// pixel's own weights.
template <class Pixels>
class NearColumn {
 public:
  NearColumn(const Geometry& g, const IMAGEDESC& src)
      : src_(src.addr),
        rowbytes_(src.rowbytes),
        step_(g.ColumnStep()),
        down_(step_.V > 0),
        move_(down_ ? rowbytes_ : -rowbytes_),
        ahead_(BandAhead(g, src.rowbytes, 8 * Pixels::kBytes)) {}

  // Blends the group of eight pixels at p into d when its blocks share a
  // column and step by one row; p is left as it is either way.
  bool Blend(Q15Point p, const sse2::Fractions& fractions,
             unsigned char* d) const {
    const int sx0 = p.U >> kQ15Shift;
    const int sy0 = p.V >> kQ15Shift;
    if (((p.U + 7 * step_.U) >> kQ15Shift) != sx0) return false;
    const int rows = ((p.V + 7 * step_.V) >> kQ15Shift) - sy0;
    if (rows != (down_ ? 7 : -7)) return false;
    const unsigned char* column =
        ColumnTop(src_, rowbytes_, p, down_) +
        static_cast<std::ptrdiff_t>(sx0) * Pixels::kBytes;
    Pixels::template BlendColumn<false>(
        column, move_, down_, 8, sse2::BilinearWeights(fractions), ahead_, d);
    return true;
  }

 private:
  const unsigned char* src_;
  std::ptrdiff_t rowbytes_;
  Q15Point step_;
  bool down_;
  std::ptrdiff_t move_, ahead_;
};

// Blends pixels inner_first..inner_last of a segment into row, groups that
// `path` takes by it and the others by Pixels::BlendSteps.
template <class Pixels, class GroupPath>
void BlendInner(const Geometry& g, const IMAGEDESC& src, unsigned char* row,
                const RowSegment& s, const GroupPath& path) {
  constexpr int kGroupBytes = 8 * Pixels::kBytes;
  const GroupSteps steps{src.addr, src.rowbytes, g.ColumnStep(),
                         BandAhead(g, src.rowbytes, kGroupBytes)};
  Q15Point p = PositionAt(g, s, s.inner_first);
  sse2::Fractions fractions(p, steps.step, sse2::LaneOrder());
  unsigned char* d =
      row + static_cast<std::ptrdiff_t>(s.inner_first) * Pixels::kBytes;
  int left = s.inner_last - s.inner_first + 1;
  const Q15Point group{steps.step.U * 8, steps.step.V * 8};
  for (; left >= 8; left -= 8, d += kGroupBytes) {
    if (path.Blend(p, fractions, d))
      p += group;
    else
      Pixels::BlendSteps(steps, p, 8, sse2::BilinearWeights(fractions), d);
    fractions.NextGroup();
  }
  if (left > 0) {
    unsigned char out[kGroupBytes];
    Pixels::BlendSteps(steps, p, left, sse2::BilinearWeights(fractions), out);
    std::memcpy(d, out, static_cast<std::size_t>(left) * Pixels::kBytes);
  }
}

// Walks the window: the pixels at the ends of each run by the plain rule,
// its inner stretch by inner(row, segment).
template <class Pixels, class Inner>
void WalkRuns(const Geometry& g, const IMAGEDESC& src, const IMAGEDESC& dst,
              Inner&& inner) {
  constexpr int kBytes = Pixels::kBytes;
  WalkBilinear(g, Pixels::kMargins, 8 * kBytes, [&](const RowSegment& s) {
    unsigned char* row =
        dst.addr + static_cast<std::ptrdiff_t>(s.y) * dst.rowbytes;
    if (s.inner_first > s.inner_last) {
      BlendPlainPixels<kBytes>(g, src, row, s, s.first, s.last);
      return;
    }
    BlendPlainPixels<kBytes>(g, src, row, s, s.first, s.inner_first - 1);
    inner(row, s);
    BlendPlainPixels<kBytes>(g, src, row, s, s.inner_last + 1, s.last);
  });
}

template <class Pixels, class GroupPath>
void WalkGroups(const Geometry& g, const IMAGEDESC& src, const IMAGEDESC& dst,
                const GroupPath& path) {
  WalkRuns<Pixels>(g, src, dst, [&](unsigned char* row, const RowSegment& s) {
    BlendInner<Pixels>(g, src, row, s, path);
  });
}

// The kernel: one path chosen for the whole call by its angle.
template <class Pixels>
int RotateBilinearFast(const IMAGEDESC* src, const IMAGEDESC* dst,
                       const IMAGEPOINT* pos1, const IMAGEPOINT* pos2,
                       double radian) {
  Geometry g;
  if (!SetUpGeometry(*src, *dst, *pos1, *pos2, radian, &g)) return 0;
  if (ExactQuarterTurn(g)) {
    const QuarterTurn<Pixels> quarter_turn(g, *src);
    WalkRuns<Pixels>(
        g, *src, *dst, [&](unsigned char* row, const RowSegment& s) {
          quarter_turn.Blend(PositionAt(g, s, s.inner_first),
                             s.inner_last - s.inner_first + 1,
                             row + static_cast<std::ptrdiff_t>(s.inner_first) *
                                       Pixels::kBytes);
        });
  } else if (NearColumnAxis(g)) {
    WalkGroups<Pixels>(g, *src, *dst, NearColumn<Pixels>(g, *src));
  } else if (NearRowAxis(g) && g.cosQ < 0) {
    WalkGroups<Pixels>(g, *src, *dst,
                       typename Pixels::template NearRows<true>(g, *src));
  } else if (NearRowAxis(g)) {
    WalkGroups<Pixels>(g, *src, *dst,
                       typename Pixels::template NearRows<false>(g, *src));
  } else {
    WalkGroups<Pixels>(g, *src, *dst, NoGroupPath{});
  }
  return 0;
}

}  // namespace skewmend::rotate::bytes_sse2
