// fnGetPaperSize: the page's size in pixels from its corners.
#include <climits>
#include <cmath>
#include <cstdint>

#include "skewmend.h"

namespace {

// A 32-bit difference that wraps as the host's integers do.
int Difference(int a, int b) {
  return static_cast<int>(static_cast<std::uint32_t>(a) -
                          static_cast<std::uint32_t>(b));
}

// The length of an edge, truncated.  A length beyond the int range gives
// the x86 "integer indefinite" value, as the conversion does there.
int EdgeLength(int dx, int dy) {
  double length = std::sqrt(std::pow(static_cast<double>(dy), 2.0) +
                            std::pow(static_cast<double>(dx), 2.0));
  return length < 2147483648.0 ? static_cast<int>(length) : INT_MIN;
}

}  // namespace

extern "C" SKEWMEND_API void SKEWMEND_CALL fnGetPaperSize(SKEWMEND2* rec,
                                                          int* size) {
  if (rec == nullptr || size == nullptr) return;
  const IMAGEPOINT& lt = rec->leftTop;
  const IMAGEPOINT& rt = rec->rightTop;
  const IMAGEPOINT& lb = rec->leftBottom;
  if (rec->slant.x != 0 && rec->slant.y != 0) {
    // Tilted: the lengths of the top and left edges.
    size[0] = EdgeLength(Difference(lt.x, rt.x), Difference(lt.y, rt.y));
    size[1] = EdgeLength(Difference(lt.x, lb.x), Difference(lt.y, lb.y));
  } else {
    // Upright: plain differences, whatever their sign.
    size[0] = Difference(rt.x, lt.x);
    size[1] = Difference(lb.y, lt.y);
  }
}
