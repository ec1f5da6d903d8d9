// Drawing a call tile by tile.
//
// Cases: any kernel, for a walk whose rows cross many source rows (near a
// quarter turn a destination row of an A4 page touches thousands of source
// pages).  Why the bytes are the same: whether a destination pixel is written,
// and with what, depends only on its position, never on the order of the walk
// or on where the walk started, because the stepped positions equal their
// closed form.  So drawing the window in pieces writes what one walk writes.
// Tiles start at multiples of their width in absolute columns, a multiple of
// eight, so no byte of a 1-bit row is shared by two tiles.
#pragma once

#include <algorithm>

#include "rotate/geometry.h"
#include "rotate/kernels.h"

namespace skewmend::rotate {

template <int kTileWidth, int kTileHeight>
inline void DrawInTiles(Drawer draw, const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g) {
  static_assert(kTileWidth % 8 == 0, "tiles must not split a 1-bit byte");
  Geometry tile = g;
  // Columns are never negative, so this is the tile boundary at or before left.
  const int first_column = g.left - g.left % kTileWidth;
  for (int top = g.top;; top += kTileHeight) {
    tile.top = top;
    tile.bottom =
        g.bottom - top < kTileHeight ? g.bottom : top + kTileHeight - 1;
    for (int left = first_column;; left += kTileWidth) {
      tile.left = std::max(left, g.left);
      const bool last = g.right - left < kTileWidth;
      tile.right = last ? g.right : left + kTileWidth - 1;
      draw(src, dst, tile);
      if (last) break;
    }
    if (tile.bottom == g.bottom) break;
  }
}

}  // namespace skewmend::rotate
