#include "background/fill.h"

#include <cstdint>
#include <cstring>

#include "background/estimate.h"
#include "fit/record.h"
#include "frame/log.h"
#include "rotate/dispatch.h"

namespace skewmend {

namespace {

// A destination the fills can write: a buffer of im_h rows running forward.
bool DestinationWritable(const IMAGEDESC& dst) {
  return dst.addr != nullptr && dst.rowbytes > 0 && dst.im_h > 0;
}

// Estimates the background at the given depth and fills with it, unless the
// margin leaves no border or the border gives no estimate.
void EstimateAndFill(const SKEWMEND2* rec, int bpp) {
  MarginRect margin;
  margin_rect(rec, &margin);
  if (margin.left == 0 && margin.top == 0 && margin.right == rec->srcWidth &&
      margin.bottom == rec->srcimg.im_h)
    return;  // the page covers the whole scan
  const int estimate =
      bpp == 8 ? estimate_8bit(rec, margin) : estimate_24bit(rec, margin);
  if (estimate < 0) return;
  if (bpp == 8)
    fill_8bit(rec, estimate);
  else
    fill_24bit(rec, estimate);
}

}  // namespace

void ChangeDestinationImage(const SKEWMEND2* rec) {
  LogMessage("ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) start");
  if (!HasFillFields(*rec)) {
    LogMessage("struct version is old. do nothing return;");
    return;
  }
  switch (rec->fillMode) {
    case kFillAuto:
      fill_auto(rec);
      break;
    case kFillUseParam:
      fill_use_param(rec);
      break;
    default:
      LogMessage("do nothing");
  }
  LogMessage("ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) end");
}

void fill_auto(const SKEWMEND2* rec) {
  LogMessage("fill_auto start");
  if (rec->bpp == 8 || rec->bpp == 24) EstimateAndFill(rec, rec->bpp);
  LogMessage("fill_auto end");
}

void fill_use_param(const SKEWMEND2* rec) {
  LogMessage("fill_use_param start");
  switch (rec->bpp) {
    case 8:
      fill_8bit(rec, rec->fillColor);
      break;
    case 24:
      fill_24bit(rec, rec->fillColor);
      break;
    case 1:
      LogMessage("not implement");
      break;
    default:
      break;
  }
  LogMessage("fill_use_param end");
}

void fill_8bit(const SKEWMEND2* rec, int value) {
  const IMAGEDESC& dst = rec->dstimg;
  if (!DestinationWritable(dst)) return;
  const std::uint64_t bytes = static_cast<std::uint64_t>(dst.rowbytes) *
                              static_cast<unsigned>(dst.im_h);
  if (bytes > SIZE_MAX) return;
  std::memset(dst.addr, value & 0xFF, static_cast<std::size_t>(bytes));
}

void fill_24bit(const SKEWMEND2* rec, int color) {
  const IMAGEDESC& dst = rec->dstimg;
  if (!DestinationWritable(dst)) return;
  const int pixels = dst.rowbytes / 3;
  if (pixels <= 0) return;
  const unsigned char b0 = color & 0xFF, b1 = color >> 8 & 0xFF,
                      b2 = color >> 16 & 0xFF;
  unsigned char* row = dst.addr;
  if (!rotate::PlainKernels()) {
    // The first row by doubling copies of its first pixel, every other row
    // as a copy of it: the same bytes in block moves.
    const std::size_t row_bytes =
        std::size_t{3} * static_cast<unsigned>(pixels);
    row[0] = b0;
    row[1] = b1;
    row[2] = b2;
    for (std::size_t done = 3; done < row_bytes; done *= 2)
      std::memcpy(row + done, row,
                  done < row_bytes - done ? done : row_bytes - done);
    const unsigned char* first = row;
    for (int y = 1; y < dst.im_h; ++y) {
      row += dst.rowbytes;
      std::memcpy(row, first, row_bytes);
    }
    return;
  }
  for (int y = 0; y < dst.im_h; ++y, row += dst.rowbytes) {
    unsigned char* p = row;
    for (int x = 0; x < pixels; ++x, p += 3) {
      p[0] = b0;
      p[1] = b1;
      p[2] = b2;
    }
  }
}

}  // namespace skewmend
