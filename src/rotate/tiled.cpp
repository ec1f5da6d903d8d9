// Near quarter turns: every kernel's plain drawer over tiles of the window
// (tiles.h says why the bytes are the same).  Within 20 degrees of a quarter
// turn a destination row crosses a source row on nearly every pixel; a tile
// keeps the source rows it reads, and their pages, few enough to stay cached
// while the tile's rows walk along them.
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
void DrawNearest1Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                       const Geometry& g) {
  DrawInTiles<64, 64>(DrawNearest1, src, dst, g);
}
void DrawBilinear24Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  DrawInTiles<64, 64>(DrawBilinear24, src, dst, g);
}
void DrawBilinear8Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g) {
  DrawInTiles<64, 64>(DrawBilinear8, src, dst, g);
}
void DrawBilinear1Tiled(const IMAGEDESC& src, const IMAGEDESC& dst,
                        const Geometry& g) {
  DrawInTiles<64, 64>(DrawBilinear1, src, dst, g);
}

}  // namespace skewmend::rotate
