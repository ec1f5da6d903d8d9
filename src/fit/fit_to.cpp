#include "fit/fit_to.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "background/fill.h"
#include "cpu.h"
#include "diag/dump.h"
#include "diag/trace.h"
#include "fit/plan.h"
#include "frame/log.h"
#include "frame/message.h"
#include "frame/record.h"
#include "rotate/dispatch.h"
#include "rotate/geometry.h"

namespace skewmend {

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
// page covers, only when its buffer shares no byte with the scan: then
// nothing read on the way depends on when it is written.  The caller's
// record was read before the fill, so a destination over it changes
// nothing of the request.
bool FillMayWait(const SKEWMEND2& rec, const PlannedFill& fill) {
  if (fill.bpp == 0 || cpu::PlainKernels()) return false;
  return !RowsOf(rec.dstimg).Overlaps(RowsOf(rec.srcimg));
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
int FitTo(const CallerRecord& rec, int alignment, const PlannedFill* waiting) {
  LogMessage("fnSkewmendFitTo");
  TraceRecord(rec);
  DumpSourceImage(rec);
  const SKEWMEND2 work = FitWorkingCopy(rec);
  SKEWMEND rotation;
  if (!BuildFitRotation(work, alignment, &rotation)) {
    if (waiting != nullptr) WriteFill(&rec.fields, *waiting);
    ShowUserMessage("not implement", "error");
    return -1;
  }
  LogMessage("slant dx, dy = (%f, %f)", static_cast<double>(work.slant.x),
             static_cast<double>(work.slant.y));
  if (waiting != nullptr)
    return RotateOverFill(&rec.fields, *waiting, &rotation);
  return fnSkewmend(&rotation);
}

// The exports: the caller's record read once, the destination fill, then
// the driver.
int FillAndFit(const SKEWMEND2* caller, int alignment) {
  if (caller == nullptr) return -1;
  const CallerRecord rec = ReadCallerRecord(*caller);
  const PlannedFill fill = PlanDestinationFill(rec);
  if (FillMayWait(rec.fields, fill)) return FitTo(rec, alignment, &fill);
  WriteFill(&rec.fields, fill);
  return FitTo(rec, alignment, nullptr);
}

}  // namespace

int fnSkewmendFitTo(const SKEWMEND2* rec, int alignment) {
  if (rec == nullptr) return -1;
  return FitTo(ReadCallerRecord(*rec), alignment, nullptr);
}

}  // namespace skewmend

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend2(SKEWMEND2* rec) {
  return skewmend::FillAndFit(rec, skewmend::kAlignRight);
}

extern "C" SKEWMEND_API int SKEWMEND_CALL fnSkewmend3(SKEWMEND2* rec) {
  return skewmend::FillAndFit(rec, skewmend::kAlignLeft);
}
