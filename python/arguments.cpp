/*
 * Checks Python arguments and turns them into plain ints, doubles, points and packed pixel values,
 * throwing a TypeError for the wrong kind of value and a ValueError for one out of range. Pairs
 * are split by one helper and their parts go through the integer conversion, which extends the
 * argument's name so that the message points at the part. Nothing is kept between calls, but the
 * code handles Python objects and so needs the GIL.
 */
#include "arguments.h"

#include <cmath>
#include <vector>

#include "host/page.h"

namespace skewmend::python {

namespace {

std::string Repr(py::handle value) {
  return py::repr(value).cast<std::string>();
}

bool IsText(py::handle value) {
  return PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr());
}

// numpy.bool_ is no subclass of Python's bool, so it needs a test of its own; a plain bool is
// answered before numpy is looked up.
bool IsBoolValue(py::handle value) {
  if (PyBool_Check(value.ptr())) return true;
  const py::module_ numpy = py::module_::import("numpy");
  return py::isinstance(value, numpy.attr("bool_"));
}

// The items of a list, tuple or array of `count` items; false for anything
// else.
bool Items(py::handle value, std::size_t count, std::vector<py::object>* out) {
  // Text is a sequence too: without this test 'ab' would pass as a pair. Nothing is appended to
  // out when the result is false.
  if (IsText(value) || !PySequence_Check(value.ptr())) return false;
  const py::sequence sequence = py::reinterpret_borrow<py::sequence>(value);
  if (sequence.size() != count) return false;
  for (std::size_t i = 0; i < count; ++i) out->push_back(sequence[i]);
  return true;
}

const char* ValuesOf(PixelForm form) {
  switch (form) {
    case PixelForm::kRgb:
      return "'white', 'black', a grey level 0..255 or (R, G, B)";
    case PixelForm::kGrey:
      return "'white', 'black' or a grey level 0..255";
    case PixelForm::kPacked:
      return "'white', 'black', 0 (white) or 1 (black)";
    default:
      return "'white', 'black', True (white) or False (black)";
  }
}

}  // namespace

std::string TypeName(py::handle value) {
  return py::str(py::type::of(value).attr("__name__")).cast<std::string>();
}

int ToInt(py::handle value, const std::string& name) {
  // PyNumber_Index takes numpy integers and bools but no floats, so 3.0 is refused rather than cut
  // to 3. Its own error is cleared for one that names the argument.
  py::object index =
      py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) {
    PyErr_Clear();
    throw py::type_error(name + " must be an int; got " + TypeName(value));
  }
  int overflow = 0;
  // Beyond 64 bits the call returns -1, which would pass the range test; only the overflow flag
  // tells it from a real -1.
  const long long v = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0 || v < INT32_MIN || v > INT32_MAX)
    throw py::value_error(name + " = " + Repr(value) +
                          " does not fit a 32-bit int");
  return static_cast<int>(v);
}

double ToFiniteDouble(py::handle value, const std::string& name) {
  // PyFloat_AsDouble returns -1.0 on failure, so -1.0 counts as an error only when a Python
  // exception is set as well.
  const double v = IsText(value) ? -1.0 : PyFloat_AsDouble(value.ptr());
  if (IsText(value) || (v == -1.0 && PyErr_Occurred())) {
    PyErr_Clear();
    throw py::type_error(name + " must be a number; got " + TypeName(value));
  }
  if (!std::isfinite(v))
    throw py::value_error(name + " must be finite; got " + Repr(value));
  return v;
}

IMAGEPOINT ToPoint(py::handle value, const std::string& name) {
  std::vector<py::object> xy;
  if (!Items(value, 2, &xy))
    throw py::type_error(name + " must be a pair (x, y); got " + Repr(value));
  return {ToInt(xy[0], name + " x"), ToInt(xy[1], name + " y")};
}

// Both results are written before they are tested, so they may have changed when this throws.
void ToSize(py::handle value, const std::string& name, int* width,
            int* height) {
  std::vector<py::object> wh;
  if (!Items(value, 2, &wh))
    throw py::type_error(name + " must be a pair (width, height); got " +
                         Repr(value));
  *width = ToInt(wh[0], name + " width");
  *height = ToInt(wh[1], name + " height");
  if (*width <= 0 || *height <= 0)
    throw py::value_error(name + " must be at least 1 by 1; got " +
                          Repr(value));
}

std::uint32_t WhiteValue(PixelForm form) {
  return host::WhiteValue(BitsPerPixel(form));
}

std::uint32_t PixelValue(py::handle value, PixelForm form,
                         const std::string& name, const std::string& choices) {
  const std::string expected = name + " must be " + choices + ValuesOf(form);
  if (PyUnicode_Check(value.ptr())) {
    const std::string text = value.cast<std::string>();
    if (text == "white") return WhiteValue(form);
    // In 1-bit images a set bit is black; in the other forms black is all bytes 0.
    if (text == "black") return BitsPerPixel(form) == 1 ? 1 : 0;
    throw py::value_error(expected + "; got " + Repr(value));
  }
  // True and False are pixels of bool images only: elsewhere they would
  // read as the numbers 1 and 0, which mean other things.
  if (form == PixelForm::kBool || IsBoolValue(value)) {
    if (form != PixelForm::kBool || !IsBoolValue(value))
      throw py::type_error(expected + "; got " + Repr(value));
    return value.cast<bool>() ? 0 : 1;
  }
  std::vector<py::object> rgb;
  if (form == PixelForm::kRgb && Items(value, 3, &rgb)) {
    std::uint32_t packed = 0;
    for (int i = 0; i < 3; ++i) {
      const int c = ToInt(rgb[i], name);
      if (c < 0 || c > 255)
        throw py::value_error(expected + "; got " + Repr(value));
      // The first component goes to the lowest byte: (255, 128, 0) gives 255 + 128 * 256 = 33023.
      packed |= static_cast<std::uint32_t>(c) << (8 * i);
    }
    return packed;
  }
  // Floats, and tuples that are no RGB triple, stop here, so that the message lists the accepted
  // values instead of ToInt's shorter text.
  if (!PyIndex_Check(value.ptr()))
    throw py::type_error(expected + "; got " + Repr(value));
  const int level = ToInt(value, name);
  const int most = form == PixelForm::kPacked ? 1 : 255;
  if (level < 0 || level > most)
    throw py::value_error(expected + "; got " + Repr(value));
  const auto v = static_cast<std::uint32_t>(level);
  // A grey level fills all three bytes of a 24-bit pixel: 128 becomes 0x808080.
  return form == PixelForm::kRgb ? v | v << 8 | v << 16 : v;
}

bool AlignRight(py::handle align) {
  if (PyUnicode_Check(align.ptr())) {
    const std::string text = align.cast<std::string>();
    if (text == "left" || text == "right") return text == "right";
  }
  throw py::value_error("align must be 'left' or 'right'; got " +
                        py::repr(align).cast<std::string>());
}

void ToDpi(py::handle dpi, int* x, int* y) {
  // Returns before the test for positive numbers, so 0 by 0 can come from None only.
  if (dpi.is_none()) {
    *x = *y = 0;
    return;
  }
  if (PyIndex_Check(dpi.ptr())) {
    *x = *y = ToInt(dpi, "dpi");
  } else {
    const IMAGEPOINT xy = ToPoint(dpi, "dpi");
    *x = xy.x;
    *y = xy.y;
  }
  if (*x <= 0 || *y <= 0)
    throw py::value_error(
        "dpi must be positive dots per inch, one number or "
        "(x, y); got " +
        py::repr(dpi).cast<std::string>());
}

}  // namespace skewmend::python
