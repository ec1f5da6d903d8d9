#include "diag/trace.h"

#include <cinttypes>
#include <cstdint>

#include "frame/log.h"
#include "frame/record.h"

namespace skewmend {

namespace {

// Addresses in lower-case hexadecimal, at least eight digits.
std::uintptr_t Address(const unsigned char* addr) {
  // The integer type matches PRIxPTR, so the format holds for 32-bit and 64-bit pointers alike;
  // 0x1a2b3c prints as 001a2b3c.
  return reinterpret_cast<std::uintptr_t>(addr);
}

}  // namespace

void TraceRecord(const SKEWMEND2* rec) {
  if (!LogEnabled() || rec == nullptr) return;
  TraceRecord(ReadCallerRecord(*rec));
}

void TraceRecord(const CallerRecord& rec) {
  if (!LogEnabled()) return;
  // A record shorter than the oldest version shows 0 for the fields it does
  // not hold, as the driver takes them.
  const SKEWMEND2& r = rec.fields;
  LogMessage("orgSkewmend2-------->");
  LogMessage("orgSkewmend2.cbSize = %d", r.cbSize);
  LogMessage("orgSkewmend2.srcimg.addr = %08" PRIxPTR, Address(r.srcimg.addr));
  LogMessage("orgSkewmend2.srcimg.rowbytes = %d", r.srcimg.rowbytes);
  LogMessage("orgSkewmend2.srcimg.im_h = %d", r.srcimg.im_h);
  LogMessage("orgSkewmend2.srcimg.srect.x = %d", r.srcimg.srect.x);
  LogMessage("orgSkewmend2.srcimg.srect.y = %d", r.srcimg.srect.y);
  LogMessage("orgSkewmend2.srcimg.srect.width = %d", r.srcimg.srect.width);
  LogMessage("orgSkewmend2.srcimg.srect.height = %d", r.srcimg.srect.height);
  LogMessage("orgSkewmend2.dstimg.addr = %08" PRIxPTR, Address(r.dstimg.addr));
  LogMessage("orgSkewmend2.dstimg.rowbytes = %d", r.dstimg.rowbytes);
  LogMessage("orgSkewmend2.dstimg.im_h = %d", r.dstimg.im_h);
  LogMessage("orgSkewmend2.dstimg.srect.x = %d", r.dstimg.srect.x);
  LogMessage("orgSkewmend2.dstimg.srect.y = %d", r.dstimg.srect.y);
  LogMessage("orgSkewmend2.dstimg.srect.width = %d", r.dstimg.srect.width);
  LogMessage("orgSkewmend2.dstimg.srect.height = %d", r.dstimg.srect.height);
  LogMessage("orgSkewmend2.slant.x = %d", r.slant.x);
  LogMessage("orgSkewmend2.slant.y = %d", r.slant.y);
  LogMessage("orgSkewmend2.leftTop.x = %d", r.leftTop.x);
  LogMessage("orgSkewmend2.leftTop.y = %d", r.leftTop.y);
  LogMessage("orgSkewmend2.leftBottom.x = %d", r.leftBottom.x);
  LogMessage("orgSkewmend2.leftBottom.y = %d", r.leftBottom.y);
  LogMessage("orgSkewmend2.rightTop.x = %d", r.rightTop.x);
  LogMessage("orgSkewmend2.rightTop.y = %d", r.rightTop.y);
  LogMessage("orgSkewmend2.rightBottom.x = %d", r.rightBottom.x);
  LogMessage("orgSkewmend2.rightBottom.y = %d", r.rightBottom.y);
  LogMessage("orgSkewmend2.bpp = %d", r.bpp);
  LogMessage("orgSkewmend2.correct = %s", r.correct != 0 ? "TRUE" : "FALSE");
  // The record's widths, or for an older record the ones the driver derives.
  LogMessage("orgSkewmend2.srcWidth = %d", rec.src_width);
  LogMessage("orgSkewmend2.dstWidth = %d", rec.dst_width);
  LogMessage("orgSkewmend2<--------");
}

}  // namespace skewmend
