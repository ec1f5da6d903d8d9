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
#include "rotate/dispatch.h"
#include "rotate/geometry.h"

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

namespace {

// The address range of an image's rows, empty for none.
struct ByteRange {
  std::uintptr_t begin, end;
  bool Overlaps(const ByteRange& o) const {
    return begin < end && o.begin < o.end && begin < o.end && o.begin < end;
  }
};

ByteRange RowsOf(const IMAGEDESC& image) {
  if (image.addr == nullptr || image.im_h <= 0) return ByteRange{0, 0};
  const auto start = reinterpret_cast<std::uintptr_t>(image.addr);
  const std::int64_t pitch = image.rowbytes;
  const std::int64_t last = (std::int64_t{image.im_h} - 1) * pitch;
  const std::int64_t low = std::min<std::int64_t>(0, last);
  const std::int64_t high =
      std::max<std::int64_t>(0, last) + (pitch < 0 ? -pitch : pitch);
  return ByteRange{start + static_cast<std::uintptr_t>(low),
                   start + static_cast<std::uintptr_t>(high)};
}

// The fill may wait until the page is drawn, and then skip the pixels the
// page covers, only when its buffer shares no byte with the scan or the
// record: then nothing read on the way depends on when it is written.
bool FillMayWait(const SKEWMEND2& rec, const PlannedFill& fill) {
  if (fill.bpp == 0 || rotate::PlainKernels()) return false;
  const ByteRange dst = RowsOf(rec.dstimg);
  const auto record = reinterpret_cast<std::uintptr_t>(&rec);
  return !dst.Overlaps(RowsOf(rec.srcimg)) &&
         !dst.Overlaps(ByteRange{record, record + sizeof rec});
}

// Draws the page and then writes the waiting fill.  A nearest kernel writes
// exactly the run of each row whose source position lies in the source
// rectangle, found here as the kernel finds it; those pixels would be drawn
// over the fill anyway, so they are skipped.  Any other kernel, and a
// refused call, get the whole fill first, as without waiting.
int RotateOverFill(const SKEWMEND2* rec, const PlannedFill& fill,
                   SKEWMEND* rotation) {
  if (rotation->correct != 0 || rotation->bpp != fill.bpp) {
    WriteFill(rec, fill);
    return fnSkewmend(rotation);
  }
  const int result = fnSkewmend(rotation);
  rotate::Geometry g;
  if (result != 0 ||
      !rotate::SetUpGeometry(rotation->srcimg, rotation->dstimg, rotation->pos1,
                             rotation->pos2, rotation->radian, &g)) {
    WriteFill(rec, fill);
    return result;
  }
  FillAroundRuns around(rec, fill);
  rotate::ForEachRun(rotate::RowSweep(g, rotate::kNearestBias),
                     rotate::SourceBounds(g, rotate::kNearestBias),
                     [&](int y, int first, int last, rotate::Q15Point) {
                       around.Run(y, first, last);
                     });
  around.Finish();
  return result;
}

// The driver; a waiting fill is written after the page, or first wherever
// the page is not drawn by a nearest kernel.
int FitTo(const SKEWMEND2* rec, int alignment, const PlannedFill* waiting) {
  LogMessage("fnSkewmendFitTo");
  TraceRecord(rec);
  DumpSourceImage(rec);
  const SKEWMEND2 work = FitWorkingCopy(*rec);
  SKEWMEND rotation;
  if (!BuildFitRotation(work, alignment, &rotation)) {
    if (waiting != nullptr) WriteFill(rec, *waiting);
    ShowUserMessage("not implement", "error");
    return -1;
  }
  LogMessage("slant dx, dy = (%f, %f)", static_cast<double>(work.slant.x),
             static_cast<double>(work.slant.y));
  if (waiting != nullptr) return RotateOverFill(rec, *waiting, &rotation);
  return fnSkewmend(&rotation);
}

// The exports: the destination fill, then the driver.
int FillAndFit(SKEWMEND2* rec, int alignment) {
  if (rec == nullptr) return -1;
  const PlannedFill fill = PlanDestinationFill(rec);
  if (FillMayWait(*rec, fill)) return FitTo(rec, alignment, &fill);
  WriteFill(rec, fill);
  return FitTo(rec, alignment, nullptr);
}

}  // namespace

int fnSkewmendFitTo(const SKEWMEND2* rec, int alignment) {
  if (rec == nullptr) return -1;
  return FitTo(rec, alignment, nullptr);
}

}  // namespace skewmend

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend2(SKEWMEND2* rec) {
  return skewmend::FillAndFit(rec, skewmend::kAlignRight);
}

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend3(SKEWMEND2* rec) {
  return skewmend::FillAndFit(rec, skewmend::kAlignLeft);
}
