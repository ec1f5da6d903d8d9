#include "fit/plan.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace skewmend {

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

// 32-bit arithmetic that wraps as the host's integers do, whatever corners
// and widths it is handed.
int Wrap(std::int64_t value) {
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

// The page's bounding box from its extreme corners; the far column and row
// lie just outside it when they lie inside the scan.
void TiltedSourceRect(const SKEWMEND2& work, IMAGERECT* rect) {
  const bool clockwise = work.slant.x >= work.slant.y;
  const IMAGEPOINT& leftmost = clockwise ? work.leftBottom : work.leftTop;
  const IMAGEPOINT& topmost = clockwise ? work.leftTop : work.rightTop;
  const IMAGEPOINT& rightmost = clockwise ? work.rightTop : work.rightBottom;
  const IMAGEPOINT& bottommost = clockwise ? work.rightBottom : work.leftBottom;
  rect->x = std::max(leftmost.x, 0);
  rect->y = std::max(topmost.y, 0);
  rect->width =
      Wrap(std::int64_t{std::min(work.srcWidth, rightmost.x)} - rect->x);
  rect->height =
      Wrap(std::int64_t{std::min(work.srcimg.im_h, bottommost.y)} - rect->y);
}

// An upright page is copied as measured, cut at the scan's right and bottom
// edges; the destination takes the page's size as measured.
void UprightRects(SKEWMEND2& work, IMAGERECT* src_rect, IMAGERECT* dst_rect) {
  src_rect->x = std::min(work.leftTop.x, work.leftBottom.x);
  if (src_rect->x < 0) src_rect->x = 0;
  src_rect->y = std::min(work.leftTop.y, work.rightTop.y);
  if (src_rect->y < 0) src_rect->y = 0;
  int size[2];
  MeasurePaperSize(work, size);
  src_rect->width = Wrap(std::int64_t{src_rect->x} + size[0]) > work.srcWidth
                        ? Wrap(std::int64_t{work.srcWidth} - src_rect->x)
                        : size[0];
  src_rect->height =
      Wrap(std::int64_t{src_rect->y} + size[1]) > work.srcimg.im_h
          ? Wrap(std::int64_t{work.srcimg.im_h} - src_rect->y)
          : size[1];
  *dst_rect = IMAGERECT{0, 0, std::min(size[0], work.dstWidth),
                        std::min(size[1], work.dstimg.im_h)};
}

}  // namespace

double SlantRadians(const IMAGEPOINT& slant) {
  if (!IsTilted(slant)) return 0.0;
  const double dx = slant.x, dy = slant.y;
  return dx > dy ? std::atan(dy / dx) : -std::atan(dx / dy);
}

void MeasurePaperSize(const SKEWMEND2& rec, int size[2]) {
  const IMAGEPOINT& lt = rec.leftTop;
  const IMAGEPOINT& rt = rec.rightTop;
  const IMAGEPOINT& lb = rec.leftBottom;
  if (IsTilted(rec.slant)) {
    // Tilted: the lengths of the top and left edges.
    size[0] = EdgeLength(Difference(lt.x, rt.x), Difference(lt.y, rt.y));
    size[1] = EdgeLength(Difference(lt.x, lb.x), Difference(lt.y, lb.y));
  } else {
    // Upright: plain differences, whatever their sign.
    size[0] = Difference(rt.x, lt.x);
    size[1] = Difference(lb.y, lt.y);
  }
}

bool BuildFitRotation(const SKEWMEND2& work_in, int alignment, SKEWMEND* out) {
  SKEWMEND2 work = work_in;
  std::memset(out, 0, sizeof *out);
  out->cbSize = sizeof *out;
  out->srcimg = work.srcimg;
  out->dstimg = work.dstimg;
  out->bpp = work.bpp;
  out->correct = work.correct;

  if (IsTilted(work.slant))
    TiltedSourceRect(work, &out->srcimg.srect);
  else
    UprightRects(work, &out->srcimg.srect, &out->dstimg.srect);

  out->pos1.x = Wrap(std::int64_t{work.leftTop.x} + work.leftBottom.x +
                     work.rightTop.x + work.rightBottom.x) /
                4;
  out->pos1.y = Wrap(std::int64_t{work.leftTop.y} + work.leftBottom.y +
                     work.rightTop.y + work.rightBottom.y) /
                4;

  // Placement from the caller's destination rectangle, also for an upright
  // page whose output rectangle was replaced above.
  const int w = work.dstimg.srect.width, h = work.dstimg.srect.height;
  switch (alignment) {
    case kAlignLeft:
      out->pos2.x = w / 2;
      break;
    case kAlignRight:
      // The mirror image of the left placement in a row of dstWidth pixels.
      out->dstimg.srect.x = Wrap(std::int64_t{work.dstWidth} - w);
      out->pos2.x = Wrap(std::int64_t{work.dstWidth} - w / 2 - 1);
      break;
    default:
      return false;
  }
  out->pos2.y = h / 2;

  out->radian = SlantRadians(work.slant);
  return true;
}

}  // namespace skewmend
