// The page finder on NumPy arrays: find_page, and what deskew() needs of it
// beside the host layer's own search.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

#include "array_image.h"
#include "host/image.h"
#include "page.h"
#include "skewmend_find.h"

namespace skewmend::python {

// Without the GIL: the source's rows, prepared, as the host layer reads a
// scan.
host::ScanImage ScanOf(SourceImage* source, int xdpi, int ydpi);

// A found page with its finding; no orientation yet.
Page PageOf(const skewmend_find_result& found);

// The host layer's failure as Python's exception: MemoryError, or
// ValueError with the message.
[[noreturn]] void RaiseFailure(host::Failure failure, const std::string& error);

// deskew() left the scan unrotated: an UnrotatedPageWarning saying why.
// Needs the GIL; raises where warnings are errors.
void WarnUnrotated(const std::string& why);

// Adds find_page and UnrotatedPageWarning to the module.
void AddFinder(py::module_& m);

}  // namespace skewmend::python
