#include "background/fill.h"

#include <cstdint>
#include <cstring>

#include "background/estimate.h"
#include "cpu.h"
#include "frame/log.h"
#include "frame/record.h"

namespace skewmend {

namespace {

// A destination the fills can write: a buffer of im_h rows running forward.
bool DestinationWritable(const IMAGEDESC& dst) {
  return dst.addr != nullptr && dst.rowbytes > 0 && dst.im_h > 0;
}

// The estimate at the given depth as a fill, unless the margin leaves no
// border or the border gives no estimate.
PlannedFill EstimatedFill(const SKEWMEND2* rec, int bpp) {
  MarginRect margin;
  margin_rect(rec, &margin);
  if (margin.left == 0 && margin.top == 0 && margin.right == rec->srcWidth &&
      margin.bottom == rec->srcimg.im_h)
    return PlannedFill{};  // the page covers the whole scan
  const int estimate =
      bpp == 8 ? estimate_8bit(rec, margin) : estimate_24bit(rec, margin);
  if (estimate < 0) return PlannedFill{};
  return PlannedFill{bpp, estimate};
}

PlannedFill PlanAuto(const SKEWMEND2* rec) {
  LogMessage("fill_auto start");
  PlannedFill fill{};
  if (rec->bpp == 8 || rec->bpp == 24) fill = EstimatedFill(rec, rec->bpp);
  LogMessage("fill_auto end");
  return fill;
}

PlannedFill PlanUseParam(const SKEWMEND2* rec) {
  LogMessage("fill_use_param start");
  PlannedFill fill{};
  switch (rec->bpp) {
    case 8:
    case 24:
      fill = PlannedFill{rec->bpp, rec->fillColor};
      break;
    case 1:
      LogMessage("not implement");
      break;
    default:
      break;
  }
  LogMessage("fill_use_param end");
  return fill;
}

// Writes `pixels` copies of a three-byte colour from p: the first by hand,
// the rest by doubling copies of what is already written.
void ColourPixels(unsigned char* p, std::size_t pixels,
                  const unsigned char (&colour)[3]) {
  if (pixels == 0) return;
  const std::size_t bytes = 3 * pixels;
  p[0] = colour[0];
  p[1] = colour[1];
  p[2] = colour[2];
  for (std::size_t done = 3; done < bytes; done *= 2)
    std::memcpy(p + done, p, done < bytes - done ? done : bytes - done);
}

}  // namespace

void ChangeDestinationImage(const SKEWMEND2* caller) {
  const CallerRecord rec = ReadCallerRecord(*caller);
  WriteFill(&rec.fields, PlanDestinationFill(rec));
}

PlannedFill PlanDestinationFill(const CallerRecord& rec) {
  LogMessage("ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) start");
  if (!rec.HasFillFields()) {
    LogMessage("struct version is old. do nothing return;");
    return PlannedFill{};
  }
  PlannedFill fill{};
  switch (rec.fields.fillMode) {
    case kFillAuto:
      fill = PlanAuto(&rec.fields);
      break;
    case kFillUseParam:
      fill = PlanUseParam(&rec.fields);
      break;
    default:
      LogMessage("do nothing");
  }
  LogMessage("ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) end");
  return fill;
}

void WriteFill(const SKEWMEND2* rec, const PlannedFill& fill) {
  if (fill.bpp == 8)
    fill_8bit(rec, fill.value);
  else if (fill.bpp == 24)
    fill_24bit(rec, fill.value);
}

void fill_auto(const SKEWMEND2* rec) { WriteFill(rec, PlanAuto(rec)); }

void fill_use_param(const SKEWMEND2* rec) { WriteFill(rec, PlanUseParam(rec)); }

FillAroundRuns::FillAroundRuns(const SKEWMEND2* rec, const PlannedFill& fill)
    : addr_(rec->dstimg.addr),
      rowbytes_(rec->dstimg.rowbytes),
      rows_(rec->dstimg.im_h),
      pixels_(0),
      bpp_(fill.bpp),
      next_row_(0),
      colour_{static_cast<unsigned char>(fill.value & 0xFF),
              static_cast<unsigned char>(fill.value >> 8 & 0xFF),
              static_cast<unsigned char>(fill.value >> 16 & 0xFF)} {
  // The pixels of a row as the whole fill counts them: every byte at 8 bits,
  // the whole pixels at 24.
  // An 8-bit buffer too large to address gets no fill, as with the whole
  // fill; the colour fill goes row by row.
  const IMAGEDESC& dst = rec->dstimg;
  const std::uint64_t bytes = static_cast<std::uint64_t>(dst.rowbytes) *
                              static_cast<unsigned>(dst.im_h);
  if (DestinationWritable(dst) && (bpp_ != 8 || bytes <= SIZE_MAX))
    pixels_ = bpp_ == 8 ? rowbytes_ : bpp_ == 24 ? rowbytes_ / 3 : 0;
}

void FillAroundRuns::Run(int row, int first, int last) {
  if (row < next_row_ || row >= rows_) return;
  Rows(row);
  Pixels(row, 0, first);
  Pixels(row, last + 1, pixels_);
  next_row_ = row + 1;
}

void FillAroundRuns::Finish() { Rows(rows_); }

void FillAroundRuns::Rows(int end) {
  if (pixels_ <= 0) return;
  if (bpp_ == 8 && end > next_row_) {
    std::memset(
        addr_ + std::ptrdiff_t{next_row_} * rowbytes_, colour_[0],
        std::size_t(end - next_row_) * static_cast<unsigned>(rowbytes_));
  } else if (bpp_ == 24) {
    for (int y = next_row_; y < end; ++y) Pixels(y, 0, pixels_);
  }
  if (end > next_row_) next_row_ = end;
}

void FillAroundRuns::Pixels(int row, int first, int end) {
  if (first < 0) first = 0;
  if (end > pixels_) end = pixels_;
  if (first >= end) return;
  unsigned char* p = addr_ + std::ptrdiff_t{row} * rowbytes_;
  if (bpp_ == 8)
    std::memset(p + first, colour_[0], static_cast<std::size_t>(end - first));
  else
    ColourPixels(p + std::ptrdiff_t{first} * 3,
                 static_cast<std::size_t>(end - first), colour_);
}

void WriteFillRows(const IMAGEDESC& dst, const PlannedFill& fill, int first,
                   int end) {
  if (!DestinationWritable(dst)) return;
  if (first < 0) first = 0;
  if (end > dst.im_h) end = dst.im_h;
  if (first >= end) return;
  const std::ptrdiff_t pitch = dst.rowbytes;
  if (fill.bpp == 8) {
    // An 8-bit buffer too large to address gets no fill at all.
    const std::uint64_t bytes = static_cast<std::uint64_t>(dst.rowbytes) *
                                static_cast<unsigned>(dst.im_h);
    if (bytes > SIZE_MAX) return;
    std::memset(dst.addr + first * pitch, fill.value & 0xFF,
                static_cast<std::size_t>(end - first) *
                    static_cast<unsigned>(dst.rowbytes));
    return;
  }
  if (fill.bpp != 24) return;
  const int pixels = dst.rowbytes / 3;
  if (pixels <= 0) return;
  const unsigned char colour[3] = {
      static_cast<unsigned char>(fill.value & 0xFF),
      static_cast<unsigned char>(fill.value >> 8 & 0xFF),
      static_cast<unsigned char>(fill.value >> 16 & 0xFF)};
  unsigned char* row = dst.addr + first * pitch;
  if (!cpu::PlainKernels()) {
    // The first row by doubling copies of its first pixel, every other row
    // as a copy of it: the same bytes in block moves.
    const std::size_t row_bytes =
        std::size_t{3} * static_cast<unsigned>(pixels);
    ColourPixels(row, static_cast<unsigned>(pixels), colour);
    const unsigned char* top = row;
    for (int y = first + 1; y < end; ++y) {
      row += pitch;
      std::memcpy(row, top, row_bytes);
    }
    return;
  }
  for (int y = first; y < end; ++y, row += pitch) {
    unsigned char* p = row;
    for (int x = 0; x < pixels; ++x, p += 3) {
      p[0] = colour[0];
      p[1] = colour[1];
      p[2] = colour[2];
    }
  }
}

void fill_8bit(const SKEWMEND2* rec, int value) {
  WriteFillRows(rec->dstimg, PlannedFill{8, value}, 0, rec->dstimg.im_h);
}

void fill_24bit(const SKEWMEND2* rec, int color) {
  WriteFillRows(rec->dstimg, PlannedFill{24, color}, 0, rec->dstimg.im_h);
}

}  // namespace skewmend
