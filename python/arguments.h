// Python arguments as the library's numbers, each with a TypeError or a
// ValueError that names the argument when it does not fit.
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>

#include "array_image.h"
#include "skewmend.h"

namespace skewmend::python {

std::string TypeName(py::handle value);

// An integer (anything with __index__) that fits a 32-bit int.
int ToInt(py::handle value, const std::string& name);
// A finite number.
double ToFiniteDouble(py::handle value, const std::string& name);
// A pair (x, y) of ints.
IMAGEPOINT ToPoint(py::handle value, const std::string& name);
// A pair (width, height) of positive ints.
void ToSize(py::handle value, const std::string& name, int* width, int* height);

// A background or fill value in the terms of the image's own pixels:
// 'white' or 'black' for any image; a grey level 0..255 for 8 bits; that or
// (R, G, B) for 24 bits, in the pixels' stored byte order; 0 (white) or
// 1 (black) for a packed 1-bit image; True (white) or False (black) for a
// bool one.  Packed as the library packs fill colours: byte 0 | byte 1 << 8
// | byte 2 << 16, and for 1 bit the bit as stored.
// `choices` names the other values the argument takes, for the messages.
std::uint32_t PixelValue(py::handle value, PixelForm form,
                         const std::string& name,
                         const std::string& choices = "");
std::uint32_t WhiteValue(PixelForm form);

// 'left' or 'right': true for 'right'.
bool AlignRight(py::handle align);
// Dots per inch, one number or (x, y), positive; None gives 0 by 0, not
// known.
void ToDpi(py::handle dpi, int* x, int* y);

}  // namespace skewmend::python
