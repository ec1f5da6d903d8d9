// Near quarter turns: the byte-aligned nearest-neighbour kernels' plain
// drawers over tiles of the window (tiles.h says why the bytes are the same).
// Within 20 degrees of a quarter turn a destination row crosses a source row
// on nearly every pixel; a tile keeps the source rows it reads, and their
// pages, few enough to stay cached while the tile's rows walk along them.
// (The 1-bit and bilinear drawers measured no faster in tiles: the 1-bit
// source of a page fits the cache, and the bilinear ones are bound by their
// arithmetic.)
#include "rotate/fast_paths.h"
#include "rotate/tiles.h"

namespace skewmend::rotate {

void DrawNearest24Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g) {
  DrawInTiles<64, 64>(DrawNearest24, src, dst, g);
}
void DrawNearest8Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                       const Geometry& g) {
  DrawInTiles<64, 64>(DrawNearest8, src, dst, g);
}
}  // namespace skewmend::rotate
