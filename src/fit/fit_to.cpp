#include "fit/fit_to.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "background/fill.h"
#include "diag/dump.h"
#include "diag/trace.h"
#include "fit/record.h"
#include "frame/log.h"
#include "frame/message.h"

namespace skewmend {

namespace {

// 32-bit arithmetic that wraps as the host's integers do, whatever corners
// and widths it is handed.
int Wrap(std::int64_t value) {
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

bool IsTilted(const SKEWMEND2& rec) {
  return rec.slant.x != 0 && rec.slant.y != 0;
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
  fnGetPaperSize(&work, size);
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

// The angle that turns a tilted page back upright: its tilt, positive for a
// page turned clockwise on the screen.
double TiltAngle(const IMAGEPOINT& slant) {
  const double dx = slant.x, dy = slant.y;
  return dx > dy ? std::atan(dy / dx) : -std::atan(dx / dy);
}

}  // namespace

SKEWMEND2 FitWorkingCopy(const SKEWMEND2& rec) {
  SKEWMEND2 work;
  std::memset(&work, 0, sizeof work);
  const std::size_t declared =
      std::min<std::uint32_t>(RecordSize(rec), sizeof work);
  std::memcpy(&work, &rec, declared);
  // Widths by the caller's version, read from the copy before it is marked
  // as the newest.
  const PageWidths widths = RecordWidths(work);
  work.cbSize = static_cast<int>(SKEWMEND2_V136_SIZE);
  work.srcWidth = widths.src;
  work.dstWidth = widths.dst;
  return work;
}

bool BuildFitRotation(const SKEWMEND2& work_in, int alignment, SKEWMEND* out) {
  SKEWMEND2 work = work_in;
  std::memset(out, 0, sizeof *out);
  out->cbSize = sizeof *out;
  out->srcimg = work.srcimg;
  out->dstimg = work.dstimg;
  out->bpp = work.bpp;
  out->correct = work.correct;

  if (IsTilted(work))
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

  out->radian = IsTilted(work) ? TiltAngle(work.slant) : 0.0;
  return true;
}

int fnSkewmendFitTo(const SKEWMEND2* rec, int alignment) {
  if (rec == nullptr) return -1;
  LogMessage("fnSkewmendFitTo");
  TraceRecord(rec);
  DumpSourceImage(rec);
  const SKEWMEND2 work = FitWorkingCopy(*rec);
  SKEWMEND rotation;
  if (!BuildFitRotation(work, alignment, &rotation)) {
    ShowUserMessage("not implement", "error");
    return -1;
  }
  LogMessage("slant dx, dy = (%f, %f)", static_cast<double>(work.slant.x),
             static_cast<double>(work.slant.y));
  return fnSkewmend(&rotation);
}

}  // namespace skewmend

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend2(SKEWMEND2* rec) {
  if (rec == nullptr) return -1;
  skewmend::ChangeDestinationImage(rec);
  return skewmend::fnSkewmendFitTo(rec, skewmend::kAlignRight);
}

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend3(SKEWMEND2* rec) {
  if (rec == nullptr) return -1;
  skewmend::ChangeDestinationImage(rec);
  return skewmend::fnSkewmendFitTo(rec, skewmend::kAlignLeft);
}
