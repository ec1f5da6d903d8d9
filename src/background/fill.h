// The destination background: the whole destination buffer is filled with
// the caller's value or with the scan's own background, as the record's
// fillMode asks, and the page is drawn over it.  The deskew exports may
// write the fill after the page instead, around the pixels the page covers:
// the same bytes (fit/fit_to.cpp says when).
#pragma once

#include "frame/record.h"
#include "skewmend.h"

namespace skewmend {

// Fill modes of SKEWMEND2::fillMode; any other value fills nothing.
enum FillMode : int { kFillAuto = 1, kFillUseParam = 2 };

// Fills the destination of a newest-version record by its fillMode; an
// older record is left alone.  Reports nothing: the page is drawn anyway.
void ChangeDestinationImage(const SKEWMEND2* rec);

// A fill decided on but not yet written: its depth (8 or 24, or 0 for no
// fill) and its value.
struct PlannedFill {
  int bpp;
  int value;
};

// Logs, checks and estimates exactly as ChangeDestinationImage does and
// returns the fill it would write, writing nothing.
PlannedFill PlanDestinationFill(const CallerRecord& rec);

// Writes a planned fill over the whole destination buffer.
void WriteFill(const SKEWMEND2* rec, const PlannedFill& fill);

// The same over rows first to end - 1 of the buffer only: together, fills
// of rows that cover the buffer write what WriteFill writes.
void WriteFillRows(const IMAGEDESC& dst, const PlannedFill& fill, int first,
                   int end);

// Writes a planned fill over every byte WriteFill would write except the
// pixels of the runs it is told about: the pixels a kernel draws anyway.
// Runs come one per row at most, rows ascending, first <= last, inside the
// destination's rows and whole pixels.
class FillAroundRuns {
 public:
  FillAroundRuns(const SKEWMEND2* rec, const PlannedFill& fill);
  void Run(int row, int first, int last);
  void Finish();  // the rows after the last run

 private:
  void Rows(int end);  // whole rows from next_row_ up to end
  void Pixels(int row, int first, int end);

  unsigned char* addr_;
  int rowbytes_, rows_, pixels_, bpp_, next_row_;
  unsigned char colour_[3];
};

// Fills with the background estimated from the scan's border, for 8 and 24
// bits per pixel; nothing when there is no border or no estimate.
void fill_auto(const SKEWMEND2* rec);

// Fills with the record's fillColor, for 8 and 24 bits per pixel.
void fill_use_param(const SKEWMEND2* rec);

// Sets every byte of the destination buffer, row padding included, to the
// value's low byte.
void fill_8bit(const SKEWMEND2* rec, int value);

// Writes the colour's bytes 0, 1, 2 to every whole pixel of each destination
// row; the bytes after a row's last whole pixel keep their values.
void fill_24bit(const SKEWMEND2* rec, int color);

}  // namespace skewmend
