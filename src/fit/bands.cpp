// One request planned once and drawn in bands of destination rows: the
// exports' work split where the bytes cannot depend on the split.  Every
// kernel writes a destination pixel from the closed form of its position
// alone, so a band drawn through a destination rectangle cut to its rows
// writes what the whole call writes there; the fill is row by row too.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "background/fill.h"
#include "diag/dump.h"
#include "diag/trace.h"
#include "fit/plan.h"
#include "frame/accept.h"
#include "frame/log.h"
#include "frame/record.h"
#include "rotate/dispatch.h"
#include "skewmend_bands.h"

namespace skewmend {

namespace {

void Plan(const SKEWMEND& rotation, const PlannedFill& fill,
          skewmend_plan* plan) {
  std::memset(plan, 0, sizeof *plan);
  plan->rotation = rotation;
  plan->fillBpp = fill.bpp;
  plan->fillValue = fill.value;
  plan->result = AcceptRotation(rotation) != nullptr ? 0 : -1;
}

}  // namespace

}  // namespace skewmend

extern "C" int skewmend_plan_deskew(const SKEWMEND2* caller, int alignment,
                                    skewmend_plan* plan) {
  using namespace skewmend;
  if (caller == nullptr || plan == nullptr ||
      (alignment != kAlignLeft && alignment != kAlignRight))
    return -1;
  // What fnSkewmend2 and fnSkewmend3 do before they draw, in their order.
  const CallerRecord rec = ReadCallerRecord(*caller);
  const PlannedFill fill = PlanDestinationFill(rec);
  LogMessage("fnSkewmendFitTo");
  TraceRecord(rec);
  DumpSourceImage(rec);
  const SKEWMEND2 work = FitWorkingCopy(rec);
  SKEWMEND rotation;
  BuildFitRotation(work, alignment, &rotation);
  LogMessage("slant dx, dy = (%f, %f)", static_cast<double>(work.slant.x),
             static_cast<double>(work.slant.y));
  Plan(rotation, fill, plan);
  return 0;
}

extern "C" int skewmend_plan_rotation(const SKEWMEND* rec,
                                      skewmend_plan* plan) {
  using namespace skewmend;
  if (rec == nullptr || plan == nullptr) return -1;
  Plan(*rec, PlannedFill{}, plan);
  return 0;
}

extern "C" int skewmend_draw_band(const skewmend_plan* plan, int first_row,
                                  int rows) {
  using namespace skewmend;
  if (plan == nullptr || first_row < 0 || rows < 0) return -1;
  const SKEWMEND& rotation = plan->rotation;
  const std::int64_t end = std::int64_t{first_row} + rows;
  if (end > std::max(rotation.dstimg.im_h, 0)) return -1;
  WriteFillRows(rotation.dstimg, PlannedFill{plan->fillBpp, plan->fillValue},
                first_row, static_cast<int>(end));
  if (plan->result != 0) return plan->result;
  // The destination rectangle cut to the band's rows.
  SKEWMEND band = rotation;
  IMAGERECT& r = band.dstimg.srect;
  const std::int64_t top = std::max<std::int64_t>(r.y, first_row);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{r.y} + r.height, end);
  if (top >= bottom || r.width <= 0) return 0;
  r.y = static_cast<int>(top);
  r.height = static_cast<int>(bottom - top);
  const rotate::Kernel kernel =
      rotate::SelectKernel(band.bpp, band.correct != 0);
  return kernel(&band.srcimg, &band.dstimg, &band.pos1, &band.pos2,
                band.radian);
}
