// Without the page finder (a library built without it): deskew() needs
// page=, and the module has no find_page.
#include "find.h"

namespace skewmend::python {

Page AutomaticPage(SourceImage*, int, int, bool, bool, double) {
  throw py::type_error(
      "deskew() needs page=, a skewmend.Page(corners, slant): this build of "
      "the library has no page finder");
}

void AddFinder(py::module_&) {}

}  // namespace skewmend::python
