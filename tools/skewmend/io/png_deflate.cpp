#include "io/png_deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "io/bytes.h"

namespace skewmend::tool {

namespace {

// The filtered rows and their deflated form beside the page: above this
// the page goes through libpng's streaming writer instead.
constexpr std::size_t kMaxWholePage = std::size_t{256} << 20;
// IDAT chunks of at most this many bytes, as most writers cut them.
constexpr std::size_t kIdatBytes = std::size_t{1} << 20;

void PutU32(std::vector<unsigned char>* out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out->push_back(static_cast<unsigned char>(v >> shift));
}

// One chunk: length, type, data and the CRC of type and data.
void PutChunk(std::vector<unsigned char>* out, const char type[4],
              const unsigned char* data, std::size_t size) {
  PutU32(out, static_cast<std::uint32_t>(size));
  const std::size_t at = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data, data + size);
  PutU32(out, libdeflate_crc32(0, out->data() + at, size + 4));
}

struct Compressor {
  explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
  ~Compressor() {
    if (c != nullptr) libdeflate_free_compressor(c);
  }
  // The zlib stream of `data`; empty when out of memory.
  std::vector<unsigned char> Zlib(const unsigned char* data, std::size_t size) {
    std::vector<unsigned char> out(libdeflate_zlib_compress_bound(c, size));
    out.resize(libdeflate_zlib_compress(c, data, size, out.data(), out.size()));
    return out;
  }
  libdeflate_compressor* c;
};

// The rows as PNG stores them: a filter byte first; 8- and 24-bit rows
// filtered Up (each byte less the byte above), which scans' vertical
// continuity makes small; bilevel rows as they are, 0 black.
std::vector<unsigned char> FilteredRows(const Raster& image, bool filter_rows) {
  const std::size_t row = static_cast<std::size_t>(image.rowbytes);
  std::vector<unsigned char> out((row + 1) * image.height);
  unsigned char* p = out.data();
  for (int y = 0; y < image.height; ++y, p += row + 1) {
    const unsigned char* line = image.row(y);
    if (image.bpp == 1) {
      p[0] = 0;
      for (std::size_t i = 0; i < row; ++i)
        p[1 + i] = static_cast<unsigned char>(~line[i]);
      // The bits past the last pixel are kept 0, as the raster keeps them.
      const int tail = image.width % 8;
      if (tail != 0 && row > 0)
        p[row] &= static_cast<unsigned char>(0xFF << (8 - tail));
    } else if (filter_rows && y > 0) {
      p[0] = 2;  // Up
      const unsigned char* above = image.row(y - 1);
      for (std::size_t i = 0; i < row; ++i)
        p[1 + i] = static_cast<unsigned char>(line[i] - above[i]);
    } else {
      p[0] = 0;
      std::memcpy(p + 1, line, row);
    }
  }
  return out;
}

bool WriteAll(int fd, const std::vector<unsigned char>& bytes,
              std::string* error) {
  if (WriteFully(fd, bytes.data(), bytes.size())) return true;
  *error = std::string("cannot write: ") + std::strerror(errno);
  return false;
}

}  // namespace

bool WritePngDeflated(int fd, const Page& page, int level, bool filter_rows,
                      std::string* error) {
  error->clear();
  const Raster& image = page.raster;
  const std::size_t rows_bytes =
      (static_cast<std::size_t>(image.rowbytes) + 1) * image.height;
  if (rows_bytes > kMaxWholePage) return false;
  Compressor compressor(level);
  if (compressor.c == nullptr) return false;

  std::vector<unsigned char> out = {0x89, 'P',  'N',  'G',
                                    '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutU32(&header, static_cast<std::uint32_t>(image.width));
  PutU32(&header, static_cast<std::uint32_t>(image.height));
  header.push_back(image.bpp == 1 ? 1 : 8);   // bit depth
  header.push_back(image.bpp == 24 ? 2 : 0);  // RGB or grey
  header.insert(header.end(), {0, 0, 0});     // deflate, adaptive, no interlace
  PutChunk(&out, "IHDR", header.data(), header.size());
  if (image.xdpi > 0 && image.ydpi > 0) {
    std::vector<unsigned char> phys;
    PutU32(&phys, static_cast<std::uint32_t>(DpiToPixelsPerMetre(image.xdpi)));
    PutU32(&phys, static_cast<std::uint32_t>(DpiToPixelsPerMetre(image.ydpi)));
    phys.push_back(1);  // per metre
    PutChunk(&out, "pHYs", phys.data(), phys.size());
  }
  if (!page.icc.empty()) {
    static const char kName[] = "ICC profile";
    std::vector<unsigned char> iccp(kName, kName + sizeof kName);  // and NUL
    iccp.push_back(0);                                             // deflate
    const std::vector<unsigned char> profile =
        compressor.Zlib(page.icc.data(), page.icc.size());
    iccp.insert(iccp.end(), profile.begin(), profile.end());
    PutChunk(&out, "iCCP", iccp.data(), iccp.size());
  }
  {
    std::vector<unsigned char> rows = FilteredRows(image, filter_rows);
    const std::vector<unsigned char> deflated =
        compressor.Zlib(rows.data(), rows.size());
    rows = {};
    if (deflated.empty()) {
      *error = "cannot compress the page";
      return false;
    }
    if (!WriteAll(fd, out, error)) return false;
    for (std::size_t at = 0; at < deflated.size(); at += kIdatBytes) {
      std::vector<unsigned char> chunk;
      PutChunk(&chunk, "IDAT", deflated.data() + at,
               std::min(kIdatBytes, deflated.size() - at));
      if (!WriteAll(fd, chunk, error)) return false;
    }
  }
  out.clear();
  PutChunk(&out, "IEND", nullptr, 0);
  return WriteAll(fd, out, error);
}

}  // namespace skewmend::tool
