// Windows bitmaps: uncompressed, 1, 8 or 24 bits per pixel, bottom-up or
// top-down, with any of the usual information headers; a colour profile
// embedded after a version 5 header is kept (a linked one names a file on
// the machine that made the bitmap, and is not followed).  Written the way
// the library's dump writes them: 40-byte header, bottom-up rows padded to
// four bytes, a white-then-black palette for 1 bit and a grey ramp for
// 8 bits; a page with a colour profile gets the version 5 header instead,
// its profile after the rows.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/image_file.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

namespace {

std::uint32_t U16(const unsigned char* p) { return p[0] | p[1] << 8; }
std::uint32_t U32(const unsigned char* p) {
  return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}
std::int32_t S32(const unsigned char* p) {
  return static_cast<std::int32_t>(U32(p));
}

// The headers and palette lie in the first bytes: 14 + at most 124 + 1024.
constexpr std::size_t kHeadBytes = 2048;

// The version 5 header: its size, where its colour space fields lie, and
// the colour space kinds that name a profile.
constexpr std::uint32_t kV5HeaderBytes = 124;
constexpr std::size_t kColourSpaceAt = 56;
constexpr std::size_t kIntentAt = 108;
constexpr std::uint32_t kProfileEmbedded = 0x4D424544;  // 'MBED'
constexpr std::uint32_t kIntentImages = 4;              // perceptual
// Profiles run to a few hundred KiB; more is a damaged header.
constexpr std::uint32_t kMaxProfileBytes = 16u << 20;

// The file's first bytes and its size, without reading the rest.
bool ReadHead(std::FILE* file, std::vector<unsigned char>* head,
              std::uint64_t* size, std::string* error) {
  const long start = std::ftell(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) {
    *error = "cannot find the file's size (not a file?)";
    return false;
  }
  const long end = std::ftell(file);
  if (end < start || std::fseek(file, start, SEEK_SET) != 0) {
    *error = "cannot find the file's size (not a file?)";
    return false;
  }
  *size = static_cast<std::uint64_t>(end - start);
  head->resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(*size, kHeadBytes)));
  if (std::fread(head->data(), 1, head->size(), file) != head->size()) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// The profile a version 5 header places `fields[0]` bytes past its start,
// `fields[1]` bytes long.
bool ReadProfile(std::FILE* in, long start, const unsigned char* fields,
                 std::uint64_t file_size, std::vector<unsigned char>* icc,
                 std::string* error) {
  const std::uint64_t at = 14 + std::uint64_t{U32(fields)};
  const std::uint32_t size = U32(fields + 4);
  if (size == 0 || size > kMaxProfileBytes || at > file_size ||
      file_size - at < size) {
    *error = "malformed BMP file (a colour profile of " + std::to_string(size) +
             " bytes at " + std::to_string(at) + " in a file of " +
             std::to_string(file_size) + ")";
    return false;
  }
  icc->resize(size);
  if (std::fseek(in, start + static_cast<long>(at), SEEK_SET) != 0 ||
      std::fread(icc->data(), 1, size, in) != size) {
    *error = "truncated BMP file (colour profile)";
    return false;
  }
  return true;
}

}  // namespace

namespace {

// What a bitmap's headers say of its pixels.
struct BmpLayout {
  std::uint32_t data_offset = 0, header_size = 0;
  std::int64_t width = 0, height = 0;
  std::uint32_t bpp = 0;
  bool top_down = false;
  long long xppm = 0, yppm = 0;
  std::vector<Rgb> palette;
  std::size_t file_row = 0;  // bytes of a row in the file
};

// The headers and palette, checked against the bytes read (`head`) and the
// rows against the whole file, before anything is allocated for them.
bool ReadLayout(const std::vector<unsigned char>& head, std::uint64_t file_size,
                BmpLayout* l, std::string* error) {
  const std::size_t size = head.size();
  const unsigned char* p = head.data();
  if (size < 26 || p[0] != 'B' || p[1] != 'M') {
    *error = "not a BMP file";
    return false;
  }
  l->data_offset = U32(p + 10);
  l->header_size = U32(p + 14);
  std::uint32_t compression = 0, colours_used = 0;
  std::size_t palette_entry_size = 4;
  if (l->header_size == 12) {  // OS/2 core header
    l->width = U16(p + 18);
    l->height = U16(p + 20);
    l->bpp = U16(p + 24);
    palette_entry_size = 3;
  } else if (l->header_size >= 40 && l->header_size <= 124 &&
             size >= 14 + std::size_t{l->header_size}) {
    l->width = S32(p + 18);
    l->height = S32(p + 22);
    l->bpp = U16(p + 28);
    compression = U32(p + 30);
    l->xppm = S32(p + 38);
    l->yppm = S32(p + 42);
    colours_used = U32(p + 46);
  } else {
    *error = "not a BMP file (unknown header of " +
             std::to_string(l->header_size) + " bytes)";
    return false;
  }
  if (compression != 0) {
    *error = "compressed BMP (compression " + std::to_string(compression) +
             ") is not supported; save it uncompressed";
    return false;
  }
  if (l->bpp != 1 && l->bpp != 8 && l->bpp != 24) {
    *error = "BMP with " + std::to_string(l->bpp) +
             " bits per pixel is not supported (1, 8 or 24 are)";
    return false;
  }
  l->top_down = l->height < 0;
  if (l->top_down) l->height = -l->height;
  if (!SidesSupported(l->width, l->height, error)) return false;

  if (l->bpp <= 8) {
    const std::size_t most = std::size_t{1} << l->bpp;
    const std::size_t count =
        colours_used == 0 ? most : std::min<std::size_t>(colours_used, most);
    const std::size_t start = 14 + std::size_t{l->header_size};
    if (start + count * palette_entry_size > size) {
      *error = "truncated BMP file (palette)";
      return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
      const unsigned char* e = p + start + i * palette_entry_size;
      l->palette.push_back({e[2], e[1], e[0]});
    }
  }

  l->file_row = (static_cast<std::size_t>(l->width) * l->bpp + 31) / 32 * 4;
  // Every row is read from the file, so the file must hold them all (a
  // damaged one is refused even with --keep-damaged: its headers alone
  // would otherwise decide how much memory it takes).
  const std::uint64_t rows_bytes =
      l->file_row * static_cast<std::uint64_t>(l->height);
  if (l->data_offset > file_size || file_size - l->data_offset < rows_bytes) {
    *error = "truncated BMP file (its " + std::to_string(l->height) +
             " rows need " + std::to_string(rows_bytes) +
             " bytes, the file holds " +
             std::to_string(
                 l->data_offset > file_size ? 0 : file_size - l->data_offset) +
             " after its headers)";
    return false;
  }
  return true;
}

// The rows in file order, one at a time, into `image`.
bool ReadRows(std::FILE* in, const BmpLayout& l, const PaletteMap& map,
              Raster* image, std::string* error) {
  std::vector<unsigned char> indices(l.bpp <= 8 ? l.width : 0);
  std::vector<unsigned char> file_row_bytes(l.file_row);
  for (int file_y = 0; file_y < image->height; ++file_y) {
    if (std::fread(file_row_bytes.data(), 1, l.file_row, in) != l.file_row) {
      *error = std::feof(in)
                   ? "truncated BMP file (pixel rows)"
                   : std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    const int y = l.top_down ? file_y : image->height - 1 - file_y;
    const unsigned char* src = file_row_bytes.data();
    unsigned char* dst = image->row(y);
    if (l.bpp == 24) {
      for (int x = 0; x < image->width; ++x) {
        dst[3 * x] = src[3 * x + 2];
        dst[3 * x + 1] = src[3 * x + 1];
        dst[3 * x + 2] = src[3 * x];
      }
      continue;
    }
    for (int x = 0; x < image->width; ++x)
      indices[x] = l.bpp == 8 ? src[x] : (src[x >> 3] >> (7 - (x & 7))) & 1;
    map.StoreRow(indices.data(), image->width, dst);
  }
  return true;
}

}  // namespace

bool ReadBmp(std::FILE* in, const ReadSettings&, Page* page,
             std::string* error) {
  Raster* image = &page->raster;
  const long start = std::ftell(in);
  std::vector<unsigned char> head;
  std::uint64_t file_size = 0;
  if (!ReadHead(in, &head, &file_size, error)) return false;
  BmpLayout l;
  if (!ReadLayout(head, file_size, &l, error)) return false;
  const unsigned char* p = head.data();
  if (l.header_size >= kV5HeaderBytes &&
      U32(p + 14 + kColourSpaceAt) == kProfileEmbedded &&
      !ReadProfile(in, start, p + 14 + kIntentAt + 4, file_size, &page->icc,
                   error))
    return false;

  const PaletteMap map(l.palette, static_cast<int>(l.bpp));
  const int out_bpp = l.bpp == 24 ? 24 : map.bpp();
  if (l.bpp <= 8 && !map.Exact())
    page->conversions.push_back(map.Description());
  if (!AllocateRaster(static_cast<int>(l.width), static_cast<int>(l.height),
                      out_bpp, image, error))
    return false;
  image->xdpi = PixelsPerMetreToDpi(l.xppm);
  image->ydpi = PixelsPerMetreToDpi(l.yppm);
  if (std::fseek(in, start + static_cast<long>(l.data_offset), SEEK_SET) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  return ReadRows(in, l, map, image, error);
}

namespace {

class LittleEndianWriter {
 public:
  void U16(std::uint32_t v) {
    bytes_.push_back(static_cast<unsigned char>(v));
    bytes_.push_back(static_cast<unsigned char>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void Byte(unsigned char v) { bytes_.push_back(v); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

}  // namespace

bool WriteBmp(int fd, const Page& page, std::string* error) {
  const Raster& image = page.raster;
  const int bpp = image.bpp;
  const std::uint32_t palette_entries = bpp == 1 ? 2 : bpp == 8 ? 256 : 0;
  const bool profiled = !page.icc.empty();
  const std::uint32_t header_size = profiled ? kV5HeaderBytes : 40;
  const std::uint32_t data_offset = 14 + header_size + 4 * palette_entries;
  const std::size_t file_row =
      (static_cast<std::size_t>(image.width) * bpp + 31) / 32 * 4;
  const std::size_t data_size = file_row * image.height;
  const std::uint64_t file_size =
      std::uint64_t{data_offset} + data_size + page.icc.size();
  if (file_size > 0xFFFFFFFFu || page.icc.size() > kMaxProfileBytes) {
    *error = "the image is too large for a BMP file";
    return false;
  }

  LittleEndianWriter header;
  header.Byte('B');
  header.Byte('M');
  header.U32(static_cast<std::uint32_t>(file_size));
  header.U32(0);
  header.U32(data_offset);
  header.U32(header_size);
  header.U32(static_cast<std::uint32_t>(image.width));
  header.U32(static_cast<std::uint32_t>(image.height));  // bottom-up
  header.U16(1);
  header.U16(static_cast<std::uint32_t>(bpp));
  header.U32(0);
  header.U32(static_cast<std::uint32_t>(data_size));
  header.U32(static_cast<std::uint32_t>(DpiToPixelsPerMetre(image.xdpi)));
  header.U32(static_cast<std::uint32_t>(DpiToPixelsPerMetre(image.ydpi)));
  header.U32(0);
  header.U32(0);
  if (profiled) {
    for (int mask = 0; mask < 4; ++mask) header.U32(0);  // none: BI_RGB
    header.U32(kProfileEmbedded);
    for (int endpoint = 0; endpoint < 9; ++endpoint) header.U32(0);
    for (int gamma = 0; gamma < 3; ++gamma) header.U32(0);
    header.U32(kIntentImages);
    // Counted from the start of this header, past the rows.
    header.U32(static_cast<std::uint32_t>(header_size + 4 * palette_entries +
                                          data_size));
    header.U32(static_cast<std::uint32_t>(page.icc.size()));
    header.U32(0);
  }
  for (std::uint32_t i = 0; i < palette_entries; ++i) {
    // 1 bit: index 0 white, 1 black; 8 bits: entry i grey i.
    const unsigned char grey =
        static_cast<unsigned char>(bpp == 1 ? (i == 0 ? 255 : 0) : i);
    header.Byte(grey);
    header.Byte(grey);
    header.Byte(grey);
    header.Byte(0);
  }

  std::FILE* file = fdopen(dup(fd), "wb");
  if (file == nullptr) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(header.bytes().data(), 1, header.bytes().size(),
                        file) == header.bytes().size();
  std::vector<unsigned char> row(file_row, 0);
  for (int y = image.height - 1; ok && y >= 0; --y) {
    const unsigned char* src = image.row(y);
    if (bpp == 24) {
      for (int x = 0; x < image.width; ++x) {
        row[3 * x] = src[3 * x + 2];
        row[3 * x + 1] = src[3 * x + 1];
        row[3 * x + 2] = src[3 * x];
      }
    } else {
      std::memcpy(row.data(), src, static_cast<std::size_t>(image.rowbytes));
    }
    ok = std::fwrite(row.data(), 1, file_row, file) == file_row;
  }
  if (ok && profiled)
    ok = std::fwrite(page.icc.data(), 1, page.icc.size(), file) ==
         page.icc.size();
  if (std::fclose(file) != 0) ok = false;
  if (!ok) *error = std::string("cannot write: ") + std::strerror(errno);
  return ok;
}

}  // namespace skewmend::tool
