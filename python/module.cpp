// The Python module skewmend: rotate, find and deskew pages held in NumPy
// arrays with the library's exports and its page finder, deciding sizes,
// centres and fills the way the skewmend tool does, so that both give the
// same bytes.  The native work of each call runs without the GIL.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "arguments.h"
#include "array_image.h"
#include "find.h"
#include "host/bands.h"
#include "host/deskew.h"
#include "host/page.h"
#include "page.h"
#include "skewmend.h"

namespace skewmend::python {

namespace {

constexpr double kPi = 3.14159265358979323846;

py::tuple PointTuple(IMAGEPOINT p) { return py::make_tuple(p.x, p.y); }

// Serves both the constructor and unpickling, so both apply the same checks. The finding stays
// empty, which is how a page given by hand is told from a found one.
Page MakePage(py::object corners, py::object slant) {
  if (PyUnicode_Check(corners.ptr()) || !PySequence_Check(corners.ptr()) ||
      py::len(corners) != 4)
    throw py::type_error(
        "corners must be four points ((x, y) pairs): left-top, left-bottom, "
        "right-top, right-bottom; got " +
        py::repr(corners).cast<std::string>());
  const auto points = py::reinterpret_borrow<py::sequence>(corners);
  Page page;
  page.left_top = ToPoint(points[0], "corners left-top");
  page.left_bottom = ToPoint(points[1], "corners left-bottom");
  page.right_top = ToPoint(points[2], "corners right-top");
  page.right_bottom = ToPoint(points[3], "corners right-bottom");
  page.slant = ToPoint(slant, "slant");
  return page;
}

// The member pointer picks which number of the finding to read, so one function serves the tilt
// and both confidences.
py::object Found(const Page& p, double Finding::*field) {
  if (!p.finding) return py::none();
  return py::float_((*p.finding).*field);
}

py::object Orientation(const Page& p) {
  // A negative orientation is the finder's "unsure", and is shown like a page without a finding.
  if (!p.finding || p.finding->orientation < 0) return py::none();
  return py::int_(p.finding->orientation);
}

py::object SourceName(const Page& p) {
  if (!p.finding) return py::none();
  return py::str(p.finding->source);
}

py::tuple Corners(const Page& p) {
  // The order is the one MakePage reads, left side first and then right, not round the outline.
  // Unpickling feeds this tuple back to MakePage, so the two must change together.
  return py::make_tuple(PointTuple(p.left_top), PointTuple(p.left_bottom),
                        PointTuple(p.right_top), PointTuple(p.right_bottom));
}

const Page& PageArgument(py::object page) {
  if (!py::isinstance<Page>(page))
    throw py::type_error("page must be a skewmend.Page(corners, slant); got " +
                         TypeName(page));
  // The reference points into the Python object, so it holds only while the caller keeps that
  // object alive.
  return page.cast<const Page&>();
}

host::PageCorners CornersOf(const Page& page) {
  host::PageCorners corners;
  corners.left_top = page.left_top;
  corners.left_bottom = page.left_bottom;
  corners.right_top = page.right_top;
  corners.right_bottom = page.right_bottom;
  corners.slant = page.slant;
  return corners;
}

py::tuple PaperSize(py::object page) {
  const host::PageSize size = host::PaperSize(CornersOf(PageArgument(page)));
  return py::make_tuple(size.width, size.height);
}

// Where the source and out= share memory, the library reads a copy.
void Separate(SourceImage* source, const Destination& destination) {
  // Needs the destination to exist, and must run before the source is prepared for drawing, since
  // the copy is only planned here. Ranges are compared, not single bytes, so two interleaved views
  // that share no pixel may still cost a copy.
  if (MayShareMemory(source->memory(), destination.memory()))
    source->CopyBeforeUse();
}

// threads=: at least 1, at most the tool's most.
int ToThreads(py::object threads) {
  const int n = ToInt(threads, "threads");
  if (n < 1 || n > 256)
    throw py::value_error("threads must be 1 to 256; got " + std::to_string(n));
  return n;
}

// Reads and checks the arguments, describes the rotation in a SKEWMEND record, then copies, fills
// and draws without the GIL. The result has the pixel form of the source, and its size too unless
// size= is given.
py::array Rotate(py::object image, py::object degrees, bool bilinear,
                 py::object background, py::object about, py::object to,
                 py::object size, py::object width, py::object out,
                 py::object threads) {
  const int drawing_threads = ToThreads(threads);
  SourceImage source(image, width);
  const Picture& from = source.picture();
  const double angle = ToFiniteDouble(degrees, "degrees");
  Picture picture = from;
  if (!size.is_none()) ToSize(size, "size", &picture.width, &picture.height);
  const bool fill = !background.is_none();
  // A new array holds nothing worth drawing over, so leaving out the fill makes sense only with
  // the caller's own array.
  if (!fill && out.is_none())
    throw py::value_error(
        "background=None draws over what out= holds, so it needs out=");
  const std::uint32_t value =
      fill ? PixelValue(background, from.form, "background") : 0;

  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  // Without about= and to= the centre of the source lands on the centre of the result. The
  // division drops halves: an image 101 by 50 turns about (50, 25), and with size=(200, 200) that
  // point goes to (100, 100).
  rec.pos1 = about.is_none() ? IMAGEPOINT{from.width / 2, from.height / 2}
                             : ToPoint(about, "about");
  rec.pos2 = to.is_none() ? IMAGEPOINT{picture.width / 2, picture.height / 2}
                          : ToPoint(to, "to");
  rec.bpp = BitsPerPixel(from.form);
  // The record takes radians: 90 degrees become about 1.5708.
  rec.radian = angle * kPi / 180.0;
  rec.correct = bilinear ? 1 : 0;

  // Created after the argument checks above, so a bad argument is reported before a result array
  // is allocated.
  Destination destination(out, picture, DestinationUse::kRotate);
  Separate(&source, destination);
  int rc;
  {
    py::gil_scoped_release unlocked;
    // The source comes first: where it shares memory with out=, its copy must be taken before Fill
    // overwrites those pixels.
    source.Prepare();
    // Without a fill, a scratch has to start with the content of out=, or Finish would copy back
    // pixels that were never set.
    destination.Prepare(!fill);
    if (fill) destination.Fill(value);
    rec.srcimg = Describe(source.rows(), from);
    rec.dstimg = Describe(destination.rows(), picture);
    rc = host::RotateOnThreads(&rec, drawing_threads);
    // Only a successful rotation is copied back, so a refused one leaves an out= that is served by
    // a scratch as it was.
    if (rc == 0) destination.Finish();
  }
  if (rc != 0)
    throw py::value_error(
        "the library refused the rotation (fnSkewmend returned " +
        std::to_string(rc) +
        "): the angle, centre or sizes are beyond what it rotates");
  return destination.result();
}

double ToMaxTilt(py::object max_tilt) {
  // None and 0 give the same value, so RequestOf lets max_tilt=0 pass together with page= and
  // refuses only a limit above 0.
  if (max_tilt.is_none()) return 0;
  const double degrees = ToFiniteDouble(max_tilt, "max_tilt");
  if (degrees < 0 || degrees > host::kMostTilt)
    throw py::value_error("max_tilt must be 0 to 30 degrees; got " +
                          py::repr(max_tilt).cast<std::string>());
  return degrees;
}

// None (-1: found with the page, none with page=), or a quarter turn.
int ToTurn(py::object turn) {
  // -1 is kept apart from 0 because they differ when the page is to be found: -1 asks for the turn
  // to be found too, 0 keeps the scan as it stands.
  if (turn.is_none()) return -1;
  const int degrees = ToInt(turn, "turn");
  if (degrees != 0 && degrees != 90 && degrees != 180 && degrees != 270)
    throw py::value_error("turn must be 0, 90, 180 or 270 degrees; got " +
                          std::to_string(degrees));
  return degrees;
}

// The image turned clockwise by a quarter or half turn, exactly, as an
// array of its form: packed rows are turned as bits.
py::object TurnedClockwise(const SourceImage& source, int degrees) {
  const py::module_ numpy = py::module_::import("numpy");
  // rot90 counts quarter turns counter-clockwise, so 90 degrees clockwise is -1, 180 is 2, and 270
  // clockwise is the same as 1.
  const int k = degrees == 90 ? -1 : degrees == 180 ? 2 : 1;
  // rot90 returns a view on the same memory, with its axes swapped or reversed. For 24-bit images
  // it turns the first two axes and leaves the bytes of each pixel in order.
  if (source.picture().form != PixelForm::kPacked)
    return numpy.attr("rot90")(source.array(), k);
  // The count drops the padding bits at the end of each row; kept, they would become extra rows
  // after a quarter turn. A scan 10 pixels wide and 3 high has 2 bytes a row; 10 of the 16 bits
  // stay, and the quarter turn gives 10 rows of 3 bits.
  const py::object bits =
      numpy.attr("unpackbits")(source.array(), py::arg("axis") = 1,
                               py::arg("count") = source.picture().width);
  // Each row is packed again and padded with 0 bits to a full byte. The array no longer tells its
  // width in pixels, so the caller has to pass that on.
  return numpy.attr("packbits")(numpy.attr("rot90")(bits, k),
                                py::arg("axis") = 1);
}

// deskew()'s arguments as the host layer's request; the pixel values in the
// terms of the scan's form.
host::DeskewRequest RequestOf(const Picture& scan, py::object page_argument,
                              py::object align, bool bilinear, py::object fill,
                              py::object size, py::object threshold,
                              py::object max_tilt, py::object turn,
                              bool trust_geometry) {
  host::DeskewRequest request;
  request.right = AlignRight(align);
  request.bilinear = bilinear;
  request.max_tilt = ToMaxTilt(max_tilt);
  // No page= means that the layer looks for the page itself. Several options are valid in only one
  // of the two cases, and are refused in the other rather than ignored.
  const bool finding = page_argument.is_none();
  if (!finding && request.max_tilt > 0)
    throw py::value_error(
        "max_tilt is for a page deskew() finds itself, not for page=");
  const int degrees = ToTurn(turn);
  // Only turns above 0 are refused, so None (-1) and 0 both get through.
  if (finding && degrees > 0)
    throw py::value_error(
        "turn=" + std::to_string(degrees) +
        " is for page=, corners in the turned scan; without page= the turn "
        "is found (turn=0 keeps the scan as it is)");
  if (finding) {
    request.find_turn = degrees < 0;
  } else {
    request.page = CornersOf(PageArgument(page_argument));
    // With page=, a turn that was not given (-1) means no turn.
    request.turn = std::max(degrees, 0);
  }
  request.trust_geometry = trust_geometry;
  // Without size= the request's size stays unset.
  if (!size.is_none()) {
    host::PageSize given;
    ToSize(size, "size", &given.width, &given.height);
    request.size = given;
  }
  const std::string fill_text =
      PyUnicode_Check(fill.ptr()) ? fill.cast<std::string>() : "";
  // 'auto' leaves the request's own default. Anything else that is not 'none' must be a pixel
  // value of the scan's form, and PixelValue throws if it is not; the extra choices passed to it
  // only complete its message.
  if (fill_text == "none") {
    request.fill = host::FillChoice::kNone;
  } else if (fill_text != "auto") {
    request.fill = host::FillChoice::kValue;
    request.fill_value =
        PixelValue(fill, scan.form, "fill", "'auto', 'none', ");
  }
  request.threshold = threshold.is_none() ? host::kDefaultThreshold
                                          : ToInt(threshold, "threshold");
  if (request.threshold < 0 || request.threshold > 255)
    throw py::value_error("threshold must be 0..255; got " +
                          std::to_string(request.threshold));
  request.words = {"corners take", "slant"};
  request.max_tilt_name = "max_tilt";
  request.trust_hint =
      " (trust_geometry=True hands them to the library as they are)";
  return request;
}

// A uint8 (h, n) array without width= is 8-bit grey, though its bytes may
// be the packed rows of a 1-bit scan up to 8n pixels wide: the array alone
// cannot tell.  A page that is no page of its 8-bit pixels but may be one of
// its packed pixels, within 8n, is told apart by where it lies: more than
// twice as wide as the image (which the checks of given corners let pass),
// or wholly beyond its right edge (which they refuse).  `turn` is the
// request's: after a quarter turn the packed direction runs down the scan.
struct GreyMisfit {
  std::string extent;  // "x = low..high": what the page spans
  // When set, Deskew raises the error itself; otherwise the hint is only added to a failure that
  // the layer reports.
  bool too_wide = false;
  std::string hint;  // empty where the page may be one of the 8-bit image
};

// Measures the page along the direction in which packed pixels would run and compares that span
// with the row length in bytes. An empty result means there is nothing to hint at.
GreyMisfit MisfitOfGrey(const Picture& scan, const host::PageCorners& page,
                        int turn) {
  const bool sideways = turn == 90 || turn == 270;
  const IMAGEPOINT corners[] = {page.left_top, page.left_bottom, page.right_top,
                                page.right_bottom};
  // 64 bits are needed: two 32-bit corners can lie further apart than an int can hold. The start
  // values give way to the first corner.
  long long low = LLONG_MAX, high = LLONG_MIN;
  for (const IMAGEPOINT& corner : corners) {
    const long long along = sideways ? corner.y : corner.x;
    low = std::min(low, along);
    high = std::max(high, along);
  }
  const long long bytes = scan.width;
  GreyMisfit misfit;
  misfit.too_wide = high - low > 2 * bytes;
  // Take a row of 300 bytes. A page at 50..280 fits and gives no hint. One at 400..900 spans 500,
  // not above 600, but starts beyond 300, so it gets a hint. One at 100..2400 spans 2300 and is
  // too wide as well. One starting at 2400 or more lies outside even the packed reading, so it
  // gives none.
  if ((!misfit.too_wide && low < bytes) || low >= 8 * bytes) return {};
  misfit.extent = std::string(sideways ? "y" : "x") + " = " +
                  std::to_string(low) + ".." + std::to_string(high);
  // Starts with a semicolon because it is appended to the text of another message.
  misfit.hint = "; if its " + std::to_string(bytes) +
                " bytes a row are a packed 1-bit scan's, give width=, the "
                "scan's width in pixels";
  return misfit;
}

// Builds a request and three hooks, and lets host::DeskewScan drive the work: it calls back to
// turn the scan, to warn that the scan stays unrotated, and to get the destination once the size
// of the result is known. The variable source follows the current scan, first the caller's and
// then the turned one, so the destination hook works on the right image.
py::array Deskew(py::object image, py::object page_argument, py::object align,
                 bool bilinear, py::object fill, py::object size,
                 py::object threshold, py::object dpi, py::object max_tilt,
                 py::object turn, bool trust_geometry, py::object width,
                 py::object out, py::object threads) {
  const int drawing_threads = ToThreads(threads);
  SourceImage scanned(image, width);
  int xdpi, ydpi;
  ToDpi(dpi, &xdpi, &ydpi);
  // ToDpi gives 0 only for None and then for both axes, so testing one is enough.
  if (xdpi == 0) xdpi = ydpi = host::kDefaultDpi;
  host::DeskewRequest request =
      RequestOf(scanned.picture(), page_argument, align, bilinear, fill, size,
                threshold, max_tilt, turn, trust_geometry);
  request.threads = drawing_threads;
  GreyMisfit misfit;
  // The hint is worked out before the layer runs, but is shown only if something fails. Given
  // geometry that is to be trusted is not judged.
  if (scanned.picture().form == PixelForm::kGrey && request.page &&
      !request.trust_geometry)
    misfit = MisfitOfGrey(scanned.picture(), *request.page, request.turn);
  if (misfit.too_wide && !misfit.hint.empty())
    throw py::value_error(
        "page= reaches " + misfit.extent +
        ", more than twice as wide as this 8-bit image " +
        std::to_string(scanned.picture().width) + " pixels wide" + misfit.hint +
        " (trust_geometry=True hands the page over as it is)");
  // With fill='none', out= keeps what the library does not draw over.
  const bool keep = request.fill == host::FillChoice::kNone && !out.is_none();

  // The layer runs without the GIL; the steps on arrays take it back.
  SourceImage* source = &scanned;
  // Both are declared out here because the layer holds bare pointers into their memory: they must
  // live until DeskewScan and Finish are done. They start empty and are filled inside the hooks.
  std::optional<SourceImage> turned;
  std::optional<Destination> destination;
  host::DeskewHooks hooks;
  hooks.turn = [&](const host::ScanImage&, int degrees, host::ScanImage* scan,
                   std::string*) {
    {
      py::gil_scoped_acquire locked;
      const bool packed = scanned.picture().form == PixelForm::kPacked;
      const bool sideways = degrees != 180;
      // A packed array shows only its bytes per row, so the turned width must be given: the old
      // height after a quarter turn, the old width after a half turn. The other forms tell their
      // width by their shape.
      const int turned_width =
          sideways ? scanned.picture().height : scanned.picture().width;
      turned.emplace(TurnedClockwise(scanned, degrees),
                     packed ? py::object(py::int_(turned_width)) : py::none());
      source = &*turned;
    }
    // The GIL is released again by now, as ScanOf wants it. A quarter turn also swaps the
    // resolutions: a scan of 300 by 200 dpi becomes one of 200 by 300.
    const bool sideways = degrees != 180;
    *scan = ScanOf(source, sideways ? ydpi : xdpi, sideways ? xdpi : ydpi);
    return true;
  };
  hooks.unrotated = [&](const std::string& why, std::string*) {
    // Raising a warning runs Python code, so this hook must take the GIL back first. Where
    // warnings are errors, WarnUnrotated throws out of the hook.
    py::gil_scoped_acquire locked;
    WarnUnrotated(why);
    return true;
  };
  hooks.destination = [&](int width, int height, std::uint32_t prefill,
                          host::ScanImage* scan, host::PageImage* rows,
                          std::string*) {
    // The form is the current source's, while the size comes from the layer.
    const Picture picture{source->picture().form, width, height};
    {
      py::gil_scoped_acquire locked;
      destination.emplace(out, picture, DestinationUse::kDeskew);
      // Tests the current source, which may be the turned one. If the two overlap, the ScanOf
      // below hands the layer the copy's rows, and does so before Fill writes into out=.
      Separate(source, *destination);
    }
    *scan = ScanOf(source, scan->xdpi, scan->ydpi);
    destination->Prepare(keep);
    // Depends on keep, not on the fill alone: with fill='none' but no out=, the new array still
    // gets the layer's prefill, so none of its pixels are left unset.
    if (!keep) destination->Fill(prefill);
    *rows = {destination->rows().addr, destination->rows().rowbytes, width,
             height};
    return true;
  };
  host::DeskewDone done;
  host::Failure failure;
  std::string error;
  bool deskewed;
  {
    // Each hook takes the GIL back only for its steps on arrays, so the layer's own work does not
    // hold up other Python threads.
    py::gil_scoped_release unlocked;
    deskewed = host::DeskewScan(ScanOf(&scanned, xdpi, ydpi), request, hooks,
                                &done, &failure, &error);
    // Relies on the destination hook having run whenever DeskewScan succeeds, as destination is
    // empty until then.
    if (deskewed) destination->Finish();
  }
  // Adds the packed-scan hint to the layer's message, or nothing where there is no hint.
  // RaiseFailure always throws, so the return below is reached on success only.
  if (!deskewed) RaiseFailure(failure, error + misfit.hint);
  return destination->result();
}

}  // namespace

}  // namespace skewmend::python

namespace py = pybind11;
using skewmend::python::Page;

// The native half of the package skewmend: skewmend/__init__.py gives
// these functions their keywords, defaults, types and documentation, and
// calls them with every argument in order.
namespace {

// The class Page with its fields, and what a found page adds, read-only.
py::class_<Page> DefinePage(py::module_& m) {
  py::class_<Page> page_class(
      m, "Page",
      "A page in a scan: its four corners and the slant of an edge, as a "
      "scanner\ndriver describes it.\n\n"
      "corners: the (x, y) pixel positions of the left-top, left-bottom, "
      "right-top\nand right-bottom corners (the order of skewmend deskew "
      "--corners).\nslant: (dx, dy), the direction of a page edge running "
      "down and to the\nright (the top edge of a page turned clockwise, the "
      "left edge of one\nturned counter-clockwise); (0, 0) for an upright "
      "page.");
  // Shown, pickled and documented as the package's own class.
  page_class.attr("__module__") = "skewmend";
  // The properties have getters only, so a Page cannot be changed from Python once it is made. The
  // geometry getters build new tuples at each read; those of the finding give None for a page made
  // from corners.
  page_class
      .def(py::init(&skewmend::python::MakePage), py::arg("corners"),
           py::arg("slant"))
      .def_property_readonly("corners", &skewmend::python::Corners)
      .def_property_readonly("left_top",
                             [](const Page& p) {
                               return skewmend::python::PointTuple(p.left_top);
                             })
      .def_property_readonly(
          "left_bottom",
          [](const Page& p) {
            return skewmend::python::PointTuple(p.left_bottom);
          })
      .def_property_readonly("right_top",
                             [](const Page& p) {
                               return skewmend::python::PointTuple(p.right_top);
                             })
      .def_property_readonly(
          "right_bottom",
          [](const Page& p) {
            return skewmend::python::PointTuple(p.right_bottom);
          })
      .def_property_readonly(
          "slant",
          [](const Page& p) { return skewmend::python::PointTuple(p.slant); })
      .def_property_readonly(
          "tilt_degrees",
          [](const Page& p) {
            return skewmend::python::Found(
                p, &skewmend::python::Finding::tilt_degrees);
          },
          "found pages: the tilt, positive for a page turned clockwise; "
          "else None")
      .def_property_readonly("source", &skewmend::python::SourceName,
                             "found pages: 'edges' or 'content', the "
                             "evidence the page was found from; else None")
      .def_property_readonly(
          "confidence",
          [](const Page& p) {
            return skewmend::python::Found(
                p, &skewmend::python::Finding::confidence);
          },
          "found pages: 0 (a guess) to 1 (four clean edges or many long "
          "lines); else None")
      .def_property_readonly("orientation", &skewmend::python::Orientation,
                             "found pages: how far the content is turned "
                             "clockwise, 0, 90, 180 or 270,\nor None when "
                             "unsure (and for pages not found)")
      .def_property_readonly(
          "orientation_confidence",
          [](const Page& p) {
            return skewmend::python::Found(
                p, &skewmend::python::Finding::orientation_confidence);
          },
          "found pages: 0 to 1; else None");
  // The returned object is a handle to the registered type, so what AddPageProtocols adds to it
  // lands on the same Python class.
  return page_class;
}

// A page compared, shown and pickled by its corners, slant and finding.
void AddPageProtocols(py::class_<Page>& page_class) {
  page_class
      .def("__eq__",
           [](const Page& a, py::object b) {
             // Comparing with an object of another type gives False instead of an error.
             if (!py::isinstance<Page>(b)) return false;
             // Only corners and slant count here: a found page equals one built by hand from the
             // same geometry, whatever its tilt, source or confidence.
             return skewmend::python::Corners(a).equal(
                        skewmend::python::Corners(b.cast<const Page&>())) &&
                    a.slant.x == b.cast<const Page&>().slant.x &&
                    a.slant.y == b.cast<const Page&>().slant.y;
           })
      .def("__repr__",
           [](const Page& p) {
             // Without a finding the text can be read back as a constructor call, such as
             // Page(corners=((10, 10), (10, 110), (90, 10), (90, 110)), slant=(0, 0)). A found
             // page adds three values that the constructor does not take.
             std::string text =
                 "Page(corners=" +
                 py::repr(skewmend::python::Corners(p)).cast<std::string>() +
                 ", slant=" +
                 py::repr(skewmend::python::PointTuple(p.slant))
                     .cast<std::string>();
             if (p.finding)
               text += py::str(
                           ", tilt_degrees={:.4f}, source={!r}, "
                           "confidence={:.3f}")
                           .format(p.finding->tilt_degrees,
                                   skewmend::python::SourceName(p),
                                   p.finding->confidence)
                           .cast<std::string>();
             return text + ")";
           })
      .def(py::pickle(
          [](const Page& p) {
            // The state has 2 items for a page without a finding and 7 with one. The orientation
            // is stored raw, so "unsure" stays -1 and not the None that the property shows.
            py::tuple geometry =
                py::make_tuple(skewmend::python::Corners(p),
                               skewmend::python::PointTuple(p.slant));
            if (!p.finding) return geometry;
            const skewmend::python::Finding& f = *p.finding;
            return py::make_tuple(geometry[0], geometry[1], f.tilt_degrees,
                                  f.source, f.confidence, f.orientation,
                                  f.orientation_confidence);
          },
          [](const py::tuple& state) {
            Page page = skewmend::python::MakePage(state[0], state[1]);
            // The length alone tells whether a finding follows. Items 2 to 6 must keep the order
            // in which the function above writes them; a new field means changing both functions
            // and this number.
            if (state.size() == 7)
              page.finding = skewmend::python::Finding{
                  state[2].cast<double>(), state[3].cast<std::string>(),
                  state[4].cast<double>(), state[5].cast<int>(),
                  state[6].cast<double>()};
            return page;
          }));
}

}  // namespace

// The name must match that of the built extension file, and it is also the one WarnUnrotated
// imports.
PYBIND11_MODULE(_skewmend, m) {
  m.doc() = "The native half of skewmend: use the package skewmend.";
  m.attr("__version__") = SKEWMEND_VERSION;

  // Page is registered before the functions, so that the signature pybind11 writes for find_page
  // can name the Python class instead of the C++ type.
  py::class_<Page> page_class = DefinePage(m);
  AddPageProtocols(page_class);

  skewmend::python::AddFinder(m);

  // The names are matched to the C++ parameters by position. Many of those are plain objects, so
  // two swapped names would compile and hand over the wrong values. None has a default, so a call
  // must give them all.
  m.def("rotate", &skewmend::python::Rotate, py::arg("image"),
        py::arg("degrees"), py::arg("bilinear"), py::arg("background"),
        py::arg("about"), py::arg("to"), py::arg("size"), py::arg("width"),
        py::arg("out"), py::arg("threads"));
  m.def("deskew", &skewmend::python::Deskew, py::arg("image"), py::arg("page"),
        py::arg("align"), py::arg("bilinear"), py::arg("fill"), py::arg("size"),
        py::arg("threshold"), py::arg("dpi"), py::arg("max_tilt"),
        py::arg("turn"), py::arg("trust_geometry"), py::arg("width"),
        py::arg("out"), py::arg("threads"));
  m.def("paper_size", &skewmend::python::PaperSize, py::arg("page"));
}
