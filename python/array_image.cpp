/*
 * Lets the library read and write NumPy arrays whatever their strides. An array whose rows the
 * library can address is used in place; any other goes through a packed buffer of the same
 * picture. The constructors do the checking and all the allocation, and Prepare then settles which
 * rows the library sees, copying pixels in where needed. For a destination the order is Prepare,
 * then Fill or drawing, then Finish, which carries a scratch buffer back to the caller's array.
 * Bool arrays take the buffer every time, because the library packs eight pixels to a byte.
 */
#include "array_image.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"

namespace skewmend::python {

namespace {

// The largest result, as the tool allocates them: a page measured from
// corners far apart must not ask for gigabytes.
constexpr int kMaxResultSide = 65535;
// The side limit alone would let a grey result reach 65535 * 65535 bytes, nearly 4 GiB, so the
// total is capped as well.
constexpr std::size_t kMaxResultBytes = std::size_t{1} << 30;

std::string ShapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t i = 0; i < array.ndim(); ++i)
    text += (i ? ", " : "") + std::to_string(array.shape(i));
  // A single axis is written with a trailing comma, as Python prints a one-item tuple.
  return text + (array.ndim() == 1 ? ",)" : ")");
}

std::string DtypeText(const py::array& array) {
  return py::str(array.dtype()).cast<std::string>();
}

bool IsUint8(const py::array& array) {
  return array.dtype().kind() == 'u' && array.itemsize() == 1;
}

bool IsBool(const py::array& array) { return array.dtype().kind() == 'b'; }

// The shape an array of the picture's form has.
std::vector<py::ssize_t> ArrayShape(const Picture& p) {
  switch (p.form) {
    case PixelForm::kRgb:
      return {p.height, p.width, 3};
    case PixelForm::kPacked:
      return {p.height, static_cast<py::ssize_t>(RowBytes(p))};
    default:
      return {p.height, p.width};
  }
}

std::string ShapeText(const std::vector<py::ssize_t>& shape) {
  std::string text = "(";
  for (std::size_t i = 0; i < shape.size(); ++i)
    text += (i ? ", " : "") + std::to_string(shape[i]);
  return text + ")";
}

// Reads axes 0 and 1 without a check, so the array must have at least two dimensions; both
// constructors make sure of that before calling. Strides are in bytes and may be negative, in
// which case data still points at the first row, not at the lowest address.
StridedBytes MemoryOf(const py::array& array) {
  StridedBytes m;
  // The library never writes a source; a destination is checked writeable.
  m.data = static_cast<unsigned char*>(const_cast<void*>(array.data()));
  m.rows = array.shape(0);
  m.columns = array.shape(1);
  m.row_stride = array.strides(0);
  m.column_stride = array.strides(1);
  if (array.ndim() == 3) {
    m.channels = array.shape(2);
    m.channel_stride = array.strides(2);
  }
  return m;
}

// The library can address the rows in place: the bytes of a row are
// adjacent, and rows lie at least a row apart, up or down.  Strides of axes
// of length 1 mean nothing and are not looked at.
bool RowsAddressable(const StridedBytes& m, const Picture& p) {
  if (p.form == PixelForm::kBool) return false;
  // A view with its channels reversed, image[..., ::-1], has a channel stride of -1 and is copied.
  if (m.channels > 1 && m.channel_stride != 1) return false;
  // Pixels must follow each other without gaps: an RGB column stride of 3 passes, while the 6 of
  // image[:, ::2] does not.
  if (m.columns > 1 && m.column_stride != m.channels) return false;
  if (m.rows == 1) return true;
  // The upper bound is there because the library takes the stride as an int. Rows repeated by
  // broadcasting have stride 0 and fail the lower bound.
  const std::ptrdiff_t row = m.row_stride < 0 ? -m.row_stride : m.row_stride;
  return row >= static_cast<std::ptrdiff_t>(RowBytes(p)) && row <= INT_MAX;
}

LibraryRows RowsOf(const StridedBytes& m, const Picture& p) {
  // With one row the array's stride may be any number, even one that does not fit an int, so the
  // packed size stands in for it.
  return {m.data, m.rows == 1 ? static_cast<int>(RowBytes(p))
                              : static_cast<int>(m.row_stride)};
}

// Two elements of the array share a byte.
bool ElementsOverlap(const StridedBytes& m) {
  // Takes the axes from the smallest stride up and asks that each one steps clear of everything
  // the smaller ones cover. For 3 rows of 4 grey pixels with strides 4 and 1, the columns span 1 +
  // 3 = 4 bytes and a row step of 4 just clears them; a row step of 2 would not. An array that
  // passes has no byte in common between two elements.
  std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>> axes;  // stride, n
  const std::pair<std::ptrdiff_t, std::ptrdiff_t> all[] = {
      {m.row_stride, m.rows},
      {m.column_stride, m.columns},
      {m.channel_stride, m.channels}};
  // The direction of an axis does not matter for overlap, so strides are compared by size; axes of
  // length 1 never step and are left out.
  for (auto [stride, n] : all)
    if (n > 1) axes.emplace_back(stride < 0 ? -stride : stride, n);
  std::sort(axes.begin(), axes.end());
  std::ptrdiff_t span = 1;  // bytes covered by the smaller axes
  for (auto [stride, n] : axes) {
    // A broadcast axis with stride 0 is caught here at once, as span starts at 1.
    if (stride < span) return true;
    span += (n - 1) * stride;
  }
  return false;
}

// Ordering pointers into different arrays is unspecified in C++, so addresses are compared as
// integers.
std::uintptr_t Address(const unsigned char* p) {
  return reinterpret_cast<std::uintptr_t>(p);
}

// The first and one past the last byte an array's elements touch.
std::pair<std::uintptr_t, std::uintptr_t> Extent(const StridedBytes& m) {
  std::ptrdiff_t low = 0, high = 0;
  for (auto [stride, n] :
       {std::pair{m.row_stride, m.rows}, std::pair{m.column_stride, m.columns},
        std::pair{m.channel_stride, m.channels}}) {
    // An axis with a negative stride extends the range below data: 4 rows at stride -10 reach 30
    // bytes down and add nothing to the top.
    const std::ptrdiff_t reach = (n - 1) * stride;
    (reach < 0 ? low : high) += reach;
  }
  return {Address(m.data) + low, Address(m.data) + high + 1};
}

// Packed rows from any strides: the bytes of each pixel in order.
void CopyIn(const StridedBytes& from, unsigned char* to,
            std::size_t row_bytes) {
  // For a packed 1-bit array a column is a byte of eight pixels, so the same loops move its bytes
  // unchanged.
  for (std::ptrdiff_t y = 0; y < from.rows; ++y) {
    const unsigned char* row = from.data + y * from.row_stride;
    unsigned char* out = to + static_cast<std::size_t>(y) * row_bytes;
    for (std::ptrdiff_t x = 0; x < from.columns; ++x) {
      const unsigned char* pixel = row + x * from.column_stride;
      for (std::ptrdiff_t c = 0; c < from.channels; ++c)
        *out++ = pixel[c * from.channel_stride];
    }
  }
}

void CopyOut(const unsigned char* from, std::size_t row_bytes,
             const StridedBytes& to) {
  for (std::ptrdiff_t y = 0; y < to.rows; ++y) {
    const unsigned char* in = from + static_cast<std::size_t>(y) * row_bytes;
    unsigned char* row = to.data + y * to.row_stride;
    for (std::ptrdiff_t x = 0; x < to.columns; ++x) {
      unsigned char* pixel = row + x * to.column_stride;
      for (std::ptrdiff_t c = 0; c < to.channels; ++c)
        pixel[c * to.channel_stride] = *in++;
    }
  }
}

// bool pixels to the library's 1-bit rows: False (black) is a set bit; the
// bits after the last pixel stay 0.
void Pack(const StridedBytes& from, unsigned char* to, std::size_t row_bytes) {
  for (std::ptrdiff_t y = 0; y < from.rows; ++y) {
    const unsigned char* row = from.data + y * from.row_stride;
    unsigned char* out = to + static_cast<std::size_t>(y) * row_bytes;
    // The loop only sets bits, so the row must start cleared; the buffer may hold anything before.
    std::memset(out, 0, row_bytes);
    // The leftmost pixel is the highest bit: x = 10 goes to byte 1 with mask 0x80 >> 2 = 0x20.
    for (std::ptrdiff_t x = 0; x < from.columns; ++x)
      if (row[x * from.column_stride] == 0)
        out[x >> 3] |= static_cast<unsigned char>(0x80 >> (x & 7));
  }
}

void Unpack(const unsigned char* from, std::size_t row_bytes,
            const StridedBytes& to) {
  for (std::ptrdiff_t y = 0; y < to.rows; ++y) {
    const unsigned char* in = from + static_cast<std::size_t>(y) * row_bytes;
    unsigned char* row = to.data + y * to.row_stride;
    // The inverse of Pack: a set bit gives 0 (False), a clear one 1 (True), and bits after the
    // last pixel are not read.
    for (std::ptrdiff_t x = 0; x < to.columns; ++x)
      row[x * to.column_stride] = ((in[x >> 3] >> (7 - (x & 7))) & 1) == 0;
  }
}

// A packed buffer of the picture's rows.
py::array NewRows(const Picture& p) {
  // The memory is not cleared, so each user must write a row before it is read.
  return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(p.height),
                                    static_cast<py::ssize_t>(RowBytes(p))});
}

unsigned char* BytesOf(py::array& array) {
  return static_cast<unsigned char*>(array.mutable_data());
}

}  // namespace

// This is the depth in the library's rows: a bool array also counts as 1 bit here, though NumPy
// spends a whole byte on each pixel.
int BitsPerPixel(PixelForm form) {
  switch (form) {
    case PixelForm::kRgb:
      return 24;
    case PixelForm::kGrey:
      return 8;
    default:
      return 1;
  }
}

std::size_t RowBytes(const Picture& p) {
  // Rounds up to whole bytes: 10 pixels take 2 bytes at 1 bit and 30 at 24 bits. The width is
  // widened before the product so that it is not computed as an int.
  return (static_cast<std::size_t>(p.width) * BitsPerPixel(p.form) + 7) / 8;
}

IMAGEDESC Describe(const LibraryRows& rows, const Picture& picture) {
  IMAGEDESC desc{};
  desc.addr = rows.addr;
  desc.rowbytes = rows.rowbytes;
  desc.im_h = picture.height;
  desc.srect = {0, 0, picture.width, picture.height};
  return desc;
}

// Compares only the address ranges, as half-open intervals. Interleaved views such as a[:, ::2]
// and a[:, 1::2] therefore count as sharing although they have no byte in common.
bool MayShareMemory(const StridedBytes& a, const StridedBytes& b) {
  const auto [a_low, a_high] = Extent(a);
  const auto [b_low, b_high] = Extent(b);
  return a_low < b_high && b_low < a_high;
}

SourceImage::SourceImage(py::handle image, py::handle width) {
  const py::module_ numpy = py::module_::import("numpy");
  const bool ndarray = py::isinstance<py::array>(image);
  // asarray hands an existing array back without copying its pixels and turns a nested list into a
  // new array.
  array_ = numpy.attr("asarray")(image);
  const char* kForms =
      "(h, w, 3) uint8 for 24 bits, (h, w) uint8 for 8 bits, (h, w) bool or "
      "(h, ceil(w / 8)) uint8 with width= for 1 bit";
  if (!IsUint8(array_) && !IsBool(array_)) {
    // An object NumPy cannot interpret comes back with dtype object; naming the type that was
    // passed says more than that dtype would.
    if (!ndarray && array_.dtype().kind() == 'O')
      throw py::type_error("image must be a NumPy array, " +
                           std::string(kForms) + "; got " + TypeName(image));
    throw py::type_error(
        "image must be a uint8 or bool array: " + std::string(kForms) +
        "; got dtype " + DtypeText(array_));
  }
  // The width argument alone tells a packed 1-bit image from a grey one, since both are
  // two-dimensional uint8 arrays.
  const bool packed = !width.is_none();
  if (IsBool(array_) && packed)
    throw py::value_error(
        "width= is for packed 1-bit uint8 arrays; a bool array's width is "
        "its second dimension");
  if (array_.ndim() == 3 && IsUint8(array_) && !packed) {
    if (array_.shape(2) != 3)
      throw py::value_error(
          "a 24-bit image is (h, w, 3); got " + ShapeText(array_) +
          (array_.shape(2) == 4
               ? " (drop the alpha channel first: image[..., :3])"
               : ""));
    picture_.form = PixelForm::kRgb;
  } else if (array_.ndim() == 2) {
    picture_.form = IsBool(array_) ? PixelForm::kBool
                    : packed       ? PixelForm::kPacked
                                   : PixelForm::kGrey;
  } else {
    throw py::value_error(std::string("image must be ") + kForms +
                          "; got shape " + ShapeText(array_) +
                          (packed && array_.ndim() == 3 ? " with width=" : ""));
  }
  const py::ssize_t height = array_.shape(0);
  py::ssize_t pixels = array_.shape(1);
  if (picture_.form == PixelForm::kPacked) {
    pixels = ToInt(width, "width");
    if (pixels <= 0)
      throw py::value_error("width must be 1 or more pixels; got " +
                            std::to_string(pixels));
    // The width must account for the row exactly: 10 pixels need 2 bytes, so an array with 3 bytes
    // per row is refused rather than having its last byte ignored.
    if ((pixels + 7) / 8 != array_.shape(1))
      throw py::value_error("a packed 1-bit image " + std::to_string(pixels) +
                            " pixels wide is (h, " +
                            std::to_string((pixels + 7) / 8) + "); got " +
                            ShapeText(array_));
  }
  if (height == 0 || pixels == 0)
    throw py::value_error("image is empty: shape " + ShapeText(array_));
  // Dividing by 3 keeps the bytes of a 24-bit row within an int.
  if (height > INT_MAX || pixels > INT_MAX / 3)
    throw py::value_error("image is too large: shape " + ShapeText(array_));
  picture_.width = static_cast<int>(pixels);
  picture_.height = static_cast<int>(height);
  memory_ = MemoryOf(array_);
  if (!RowsAddressable(memory_, picture_)) CopyBeforeUse();
}

// Only allocates; the pixels are copied by Prepare. Resetting rows_ makes the next Prepare go
// through the copy even if an earlier one had settled on the array itself. A second call changes
// nothing.
void SourceImage::CopyBeforeUse() {
  if (copy_bytes_ != nullptr) return;
  copy_ = NewRows(picture_);
  copy_bytes_ = BytesOf(copy_);
  rows_ = {};
}

void SourceImage::Prepare() {
  // Once the rows are set, further calls return here, so a copy is filled once and does not follow
  // later changes to the array.
  if (rows_.addr != nullptr) return;
  if (copy_bytes_ == nullptr) {
    rows_ = RowsOf(memory_, picture_);
    return;
  }
  const std::size_t row_bytes = RowBytes(picture_);
  // Works from the raw pointer saved at allocation, so no Python object is touched while pixels
  // are copied.
  unsigned char* to = copy_bytes_;
  if (picture_.form == PixelForm::kBool)
    Pack(memory_, to, row_bytes);
  else
    CopyIn(memory_, to, row_bytes);
  rows_ = {to, static_cast<int>(row_bytes)};
}

Destination::Destination(py::handle out, const Picture& picture,
                         DestinationUse use)
    : picture_(picture) {
  // Checked before anything is allocated. The product is only worked out once both sides are known
  // to be within their limit.
  if (picture.width > kMaxResultSide || picture.height > kMaxResultSide ||
      RowBytes(picture) * static_cast<std::size_t>(picture.height) >
          kMaxResultBytes)
    throw py::value_error(
        "the result would be too large (" + std::to_string(picture.width) +
        "x" + std::to_string(picture.height) + "; at most " +
        std::to_string(kMaxResultSide) + " a side and 1 GiB of pixels)");
  const std::vector<py::ssize_t> shape = ArrayShape(picture);
  const bool boolean = picture.form == PixelForm::kBool;
  if (out.is_none()) {
    result_ = boolean ? py::array(py::array_t<bool>(shape))
                      : py::array(py::array_t<std::uint8_t>(shape));
  } else {
    if (!py::isinstance<py::array>(out))
      throw py::type_error("out must be a NumPy array; got " + TypeName(out));
    result_ = py::reinterpret_borrow<py::array>(out);
    if (boolean ? !IsBool(result_) : !IsUint8(result_))
      throw py::type_error(
          std::string("out must be a ") + (boolean ? "bool" : "uint8") +
          " array like the result; got dtype " + DtypeText(result_));
    // The number of axes is compared first because std::equal reads as many entries of the array's
    // shape as the expected shape has.
    const bool same_shape =
        result_.ndim() == static_cast<py::ssize_t>(shape.size()) &&
        std::equal(shape.begin(), shape.end(), result_.shape());
    if (!same_shape)
      throw py::value_error("out must have the result's shape " +
                            ShapeText(shape) + "; got " + ShapeText(result_));
    if (!result_.writeable()) throw py::value_error("out is read-only");
  }
  memory_ = MemoryOf(result_);
  if (ElementsOverlap(memory_))
    throw py::value_error("out's elements overlap one another");
  // The library's 8- and 24-bit fills cover rows_ * rowbytes bytes, so the
  // rows must be adjacent and run down.
  const bool library_fills =
      use == DestinationUse::kDeskew && BitsPerPixel(picture.form) != 1;
  // For an 8- or 24-bit deskew the stride must equal the packed row size: a grey picture 100 wide
  // in rows 128 bytes apart, or one stored bottom-up, goes through scratch. Other uses only need
  // addressable rows.
  const bool in_place =
      RowsAddressable(memory_, picture) &&
      (!library_fills || memory_.rows == 1 ||
       memory_.row_stride == static_cast<std::ptrdiff_t>(RowBytes(picture)));
  if (!in_place) {
    scratch_ = NewRows(picture);
    scratch_bytes_ = BytesOf(scratch_);
  }
}

// In place, the old pixels are already where the library draws, so keep matters only for scratch.
// Finish writes the whole scratch back, so without keep the caller must fill or draw every pixel,
// or leftover memory ends up in the result.
void Destination::Prepare(bool keep) {
  if (scratch_bytes_ == nullptr) {
    rows_ = RowsOf(memory_, picture_);
    return;
  }
  const std::size_t row_bytes = RowBytes(picture_);
  unsigned char* to = scratch_bytes_;
  if (keep) {
    if (picture_.form == PixelForm::kBool)
      Pack(memory_, to, row_bytes);
    else
      CopyIn(memory_, to, row_bytes);
  }
  rows_ = {to, static_cast<int>(row_bytes)};
}

// Writes through rows_, so Prepare must have run. The value is packed as PixelValue returns it,
// lowest byte first.
void Destination::Fill(std::uint32_t value) {
  const std::size_t row_bytes = RowBytes(picture_);
  const int width = picture_.width;
  const unsigned char bytes[3] = {static_cast<unsigned char>(value),
                                  static_cast<unsigned char>(value >> 8),
                                  static_cast<unsigned char>(value >> 16)};
  for (int y = 0; y < picture_.height; ++y) {
    // The offset is computed as ptrdiff_t, because y times the stride can exceed an int; a
    // negative stride walks upwards.
    unsigned char* row = rows_.addr + std::ptrdiff_t{y} * rows_.rowbytes;
    switch (picture_.form) {
      case PixelForm::kRgb:
        for (int x = 0; x < width; ++x) std::memcpy(row + 3 * x, bytes, 3);
        break;
      case PixelForm::kGrey:
        // Only the bytes of the picture's own row are set, not the full stride, so memory between
        // the rows of a view keeps its contents.
        std::memset(row, bytes[0], row_bytes);
        break;
      default:
        std::memset(row, (value & 1) ? 0xFF : 0x00, row_bytes);
        // Clears the bits after the last pixel, as Pack leaves them. For a width of 10, 0xFF00 >>
        // 2 has the low byte 0xC0, which keeps the two leftmost bits. A width divisible by 8 has
        // no such byte, and row[width / 8] would lie past the row.
        if (width % 8 != 0)
          row[width / 8] &= static_cast<unsigned char>(0xFF00 >> (width % 8));
    }
  }
}

// Must follow the last drawing call, or a result held in scratch never reaches the caller's array.
// In place there is nothing to move.
void Destination::Finish() {
  if (scratch_bytes_ == nullptr) return;
  const std::size_t row_bytes = RowBytes(picture_);
  const unsigned char* from = scratch_bytes_;
  if (picture_.form == PixelForm::kBool)
    Unpack(from, row_bytes, memory_);
  else
    CopyOut(from, row_bytes, memory_);
}

}  // namespace skewmend::python
