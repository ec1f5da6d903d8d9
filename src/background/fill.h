// The destination background: before a page is drawn, the whole destination
// buffer is filled with the caller's value or with the scan's own
// background, as the record's fillMode asks.
#pragma once

#include "skewmend.h"

namespace skewmend {

// Fill modes of SKEWMEND2::fillMode; any other value fills nothing.
enum FillMode : int { kFillAuto = 1, kFillUseParam = 2 };

// Fills the destination of a newest-version record by its fillMode; an
// older record is left alone.  Reports nothing: the page is drawn anyway.
void ChangeDestinationImage(const SKEWMEND2* rec);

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
