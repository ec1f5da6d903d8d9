// PNG through libpng.  Grey, colour and palette images of any bit depth are
// read as 1 bit (two-entry palettes and 1-bit grey), 8 bits (other grey, and
// palettes of greys) or 24 bits (colour); 16-bit samples keep their high
// byte and alpha is composited over white, each change noted on the page.
// Written as 1-bit grey, 8-bit grey or 8-bit RGB; resolution and colour
// profile both ways.
#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "io/image_file.h"
#include "io/png_deflate.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

namespace {

// libpng reports errors by longjmp; everything the jump must not lose lives
// here, outside the function that calls setjmp.
constexpr png_alloc_size_t kMaxPngChunk = 8u << 20;
constexpr png_uint_32 kMaxPngChunks = 1000;
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct PngSession {
  std::jmp_buf jump;
  std::uint64_t file_size = 0;
  char message[256] = "";
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  bool ended = false;  // the file ended before libpng had what it needed
  // One row as libpng decodes it, and (interlaced) a pass's row converted.
  std::vector<unsigned char> samples, converted;
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(session->message, sizeof session->message, "%s", message);
  std::longjmp(session->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// libpng's own reader says "Read Error" for a file that ends early and for
// one the system cannot read alike; these tell which.
void ReadPngData(png_structp png, png_bytep data, std::size_t length) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (std::fread(data, 1, length, session->file) == length) return;
  if (std::feof(session->file)) {
    session->ended = true;
    png_error(png, "the file ends early");
  }
  char text[128];
  std::snprintf(text, sizeof text, "cannot read: %s", std::strerror(errno));
  png_error(png, text);
}

void FailWrite(png_structp png) {
  char text[128];
  std::snprintf(text, sizeof text, "cannot write: %s", std::strerror(errno));
  png_error(png, text);
}

void WritePngData(png_structp png, png_bytep data, std::size_t length) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, session->file) != length) FailWrite(png);
}

void FlushPngData(png_structp png) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (std::fflush(session->file) != 0) FailWrite(png);
}

struct PngLayout {
  int width, height;
  int color_type, bit_depth;
  bool interlaced;
  const PaletteMap* map;  // for palette images
  std::vector<Rgb> palette;
  int xdpi, ydpi;
  std::vector<unsigned char> icc;
  std::vector<std::string> conversions;
};

// Reads the header and sets the transformations that give 1-bit grey
// packed, 8-bit grey, 8-bit RGB (each with alpha when the file has it) or
// palette indices one per byte; DecodeRows then reads the rows.
bool DecodePng(PngSession* s, PngLayout* layout) {
  if (setjmp(s->jump)) return false;
  png_set_read_fn(s->png, s, ReadPngData);
  // Bounds before any chunk is read: the tool's largest side, and no
  // ancillary chunk (text, profiles) or pile of them worth more than a few
  // MiB, whatever a chunk's length field claims.
  png_set_user_limits(s->png, static_cast<png_uint_32>(kMaxSide),
                      static_cast<png_uint_32>(kMaxSide));
  png_set_chunk_malloc_max(s->png, kMaxPngChunk);
  png_set_chunk_cache_max(s->png, kMaxPngChunks);
  png_read_info(s->png, s->info);
  png_uint_32 width, height;
  int bit_depth, color_type, interlace;
  png_get_IHDR(s->png, s->info, &width, &height, &bit_depth, &color_type,
               &interlace, nullptr, nullptr);
  // Deflate expands at most 1032 times, so a file this small cannot hold
  // the rows its header claims: refuse before the rows are allocated.
  const std::uint64_t filtered_rows =
      (std::uint64_t{png_get_rowbytes(s->png, s->info)} + 1) * height;
  if (filtered_rows > s->file_size * kMaxDeflateRatio + 4096) {
    std::snprintf(
        s->message, sizeof s->message,
        "a %ux%u image cannot be in %llu bytes (its %llu bytes of "
        "rows would need at least %llu: deflate packs at most %llu "
        "bytes into one; truncated?)",
        static_cast<unsigned>(width), static_cast<unsigned>(height),
        static_cast<unsigned long long>(s->file_size),
        static_cast<unsigned long long>(filtered_rows),
        static_cast<unsigned long long>(filtered_rows / kMaxDeflateRatio),
        static_cast<unsigned long long>(kMaxDeflateRatio));
    return false;
  }
  layout->width = static_cast<int>(width);
  layout->height = static_cast<int>(height);
  layout->color_type = color_type;
  layout->bit_depth = bit_depth;

  png_uint_32 xppm = 0, yppm = 0;
  int unit = 0;
  if (png_get_pHYs(s->png, s->info, &xppm, &yppm, &unit) &&
      unit == PNG_RESOLUTION_METER) {
    layout->xdpi = PixelsPerMetreToDpi(xppm);
    layout->ydpi = PixelsPerMetreToDpi(yppm);
  }

  png_charp icc_name = nullptr;
  png_bytep icc_data = nullptr;
  png_uint_32 icc_size = 0;
  int icc_compression = 0;
  if (png_get_iCCP(s->png, s->info, &icc_name, &icc_compression, &icc_data,
                   &icc_size) &&
      icc_data != nullptr)
    layout->icc.assign(icc_data, icc_data + icc_size);

  if (bit_depth == 16) {
    png_set_strip_16(s->png);
    layout->conversions.push_back("16-bit samples reduced to 8 bits");
  }
  if (color_type & PNG_COLOR_MASK_ALPHA) {
    layout->conversions.push_back("alpha channel composited over white");
  } else if (png_get_valid(s->png, s->info, PNG_INFO_tRNS)) {
    layout->conversions.push_back("transparency ignored");
  }
  if (color_type == PNG_COLOR_TYPE_PALETTE) {
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(s->png, s->info, &entries, &count);
    for (int i = 0; i < count; ++i)
      layout->palette.push_back(
          {entries[i].red, entries[i].green, entries[i].blue});
    png_set_packing(s->png);  // one index per byte
  } else if ((color_type & PNG_COLOR_MASK_COLOR) == 0) {
    if (bit_depth == 1)
      png_set_invert_mono(s->png);  // PNG's 0 is black, the library's white
    else if (bit_depth < 8) {
      png_set_expand_gray_1_2_4_to_8(s->png);
      layout->conversions.push_back(std::to_string(bit_depth) +
                                    "-bit grey expanded to 8 bits");
    }
  }
  // An interlaced image is read pass by pass, each pass's rows holding
  // only that pass's pixels, which DecodeRows puts in place itself.
  png_read_update_info(s->png, s->info);
  layout->interlaced = interlace != PNG_INTERLACE_NONE;
  return true;
}

// `width` pixels decoded in libpng's layout, into the raster's.
void ConvertRow(const PngLayout& layout, const unsigned char* src, int width,
                int bpp, unsigned char* dst) {
  const bool colour = (layout.color_type & PNG_COLOR_MASK_COLOR) != 0;
  if (layout.color_type == PNG_COLOR_TYPE_PALETTE) {
    layout.map->StoreRow(src, width, dst);
  } else if (layout.color_type & PNG_COLOR_MASK_ALPHA) {
    // Over white, as a transparent area of a page is paper.
    const int channels = colour ? 3 : 1;
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = src + (channels + 1) * x;
      const unsigned a = p[channels];
      for (int c = 0; c < channels; ++c)
        dst[channels * x + c] =
            static_cast<unsigned char>((p[c] * a + 255 * (255 - a)) / 255);
    }
  } else {
    std::memcpy(dst, src, static_cast<std::size_t>(PackedRowBytes(width, bpp)));
    if (bpp == 1) ClearRowTail(dst, width);
  }
}

// Pixel `from` of `src` to pixel `to` of `dst`, rows of `bpp` bits.
void CopyPixel(const unsigned char* src, int from, unsigned char* dst, int to,
               int bpp) {
  if (bpp == 1) {
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (to & 7));
    if ((src[from >> 3] >> (7 - (from & 7))) & 1)
      dst[to >> 3] |= mask;
    else
      dst[to >> 3] &= static_cast<unsigned char>(~mask);
  } else {
    const int bytes = bpp / 8;
    std::memcpy(dst + to * bytes, src + from * bytes,
                static_cast<std::size_t>(bytes));
  }
}

// How far DecodeRows came, for a damaged file's message.
struct RowsRead {
  int pass = 0;  // the interlace pass being read (0 to 6)
  int rows = 0;  // the image rows done (of the pass, when interlaced)
};

// Decodes the rows straight into the raster, one at a time; an interlaced
// image's passes each put their pixels in place, so that no second copy of
// the image is held.
bool DecodeRows(PngSession* s, const PngLayout* layout, Raster* image,
                RowsRead* done) {
  if (setjmp(s->jump)) return false;
  s->samples.assign(png_get_rowbytes(s->png, s->info), 0);
  unsigned char* samples = s->samples.data();
  const auto height = static_cast<png_uint_32>(layout->height);
  const auto width = static_cast<png_uint_32>(layout->width);
  if (layout->interlaced) {
    s->converted.assign(static_cast<std::size_t>(image->rowbytes), 0);
    unsigned char* converted = s->converted.data();
    for (int pass = 0; pass < 7; ++pass) {
      done->pass = pass;
      done->rows = 0;
      const png_uint_32 cols = PNG_PASS_COLS(width, pass);
      const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
      if (cols == 0 || rows == 0) continue;  // libpng skips such a pass
      for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(s->png, samples, nullptr);
        ConvertRow(*layout, samples, static_cast<int>(cols), image->bpp,
                   converted);
        unsigned char* row =
            image->row(static_cast<int>(PNG_ROW_FROM_PASS_ROW(r, pass)));
        for (png_uint_32 i = 0; i < cols; ++i)
          CopyPixel(converted, static_cast<int>(i), row,
                    static_cast<int>(PNG_COL_FROM_PASS_COL(i, pass)),
                    image->bpp);
        done->rows = static_cast<int>(r + 1);
      }
    }
    done->pass = 7;
  } else {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(s->png, samples, nullptr);
      ConvertRow(*layout, samples, layout->width, image->bpp,
                 image->row(static_cast<int>(y)));
      done->rows = static_cast<int>(y + 1);
    }
  }
  png_read_end(s->png, nullptr);
  return true;
}

// The width and height an IHDR chunk claims, read before libpng sees it:
// libpng's own refusal of a size past its limits says only "Invalid IHDR
// data".
bool ClaimedSize(std::FILE* file, std::int64_t* width, std::int64_t* height) {
  unsigned char head[16];  // after the signature: length, type, width, height
  if (std::fread(head, 1, sizeof head, file) != sizeof head ||
      std::memcmp(head + 4, "IHDR", 4) != 0)
    return false;
  auto u32 = [](const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
           std::uint32_t{p[2]} << 8 | p[3];
  };
  *width = u32(head + 8);
  *height = u32(head + 12);
  return true;
}

}  // namespace

bool ReadPng(std::FILE* file, const ReadSettings& settings, Page* page,
             std::string* error) {
  Raster* image = &page->raster;
  PngSession s;
  s.file = file;
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, s.file) != 8 ||
      png_sig_cmp(signature, 0, 8) != 0) {
    *error = "not a PNG file";
    return false;
  }
  std::int64_t claimed_width = 0, claimed_height = 0;
  if (ClaimedSize(s.file, &claimed_width, &claimed_height) &&
      !SidesSupported(claimed_width, claimed_height, error))
    return false;
  if (std::fseek(s.file, 0, SEEK_END) == 0 && std::ftell(s.file) > 0)
    s.file_size = static_cast<std::uint64_t>(std::ftell(s.file));
  std::rewind(s.file);
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError,
                                 OnPngWarning);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  PngLayout layout{};
  bool ok = s.info != nullptr && DecodePng(&s, &layout);
  if (!ok) {
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    *error = s.ended ? std::string(
                           "truncated PNG file (it ends in its "
                           "headers)")
             : s.message[0] ? "malformed PNG file: " + std::string(s.message)
                            : std::string("cannot decode the PNG file");
    return false;
  }
  const bool colour = (layout.color_type & PNG_COLOR_MASK_COLOR) != 0;
  const bool indexed = layout.color_type == PNG_COLOR_TYPE_PALETTE;
  const PaletteMap map(layout.palette, layout.bit_depth);
  layout.map = &map;
  const int bpp = indexed                 ? map.bpp()
                  : colour                ? 24
                  : layout.bit_depth == 1 ? 1
                                          : 8;
  if (!AllocateRasterForOverwrite(layout.width, layout.height, bpp, image,
                                  error)) {
    png_destroy_read_struct(&s.png, &s.info, nullptr);
    return false;
  }
  // An interlaced image cut off in a pass has holes where later passes
  // would have been: paper, when it is kept.
  if (layout.interlaced && settings.keep_damaged) WhitenRows(image, 0);
  RowsRead done;
  ok = DecodeRows(&s, &layout, image, &done);
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (ok && indexed && !map.Exact())
    layout.conversions.push_back(map.Description());
  if (!ok) {
    const std::string fault =
        s.ended ? "truncated PNG file" : "damaged PNG file";
    const std::string where =
        layout.interlaced && done.pass < 7
            ? "in pass " + std::to_string(done.pass + 1) + " of 7"
        : done.rows < layout.height
            ? "in row " + std::to_string(done.rows + 1) + " of " +
                  std::to_string(layout.height)
            : "after its last row";
    const std::string what = fault + " (" + s.message + " " + where + ")";
    if (!settings.keep_damaged) {
      *error = what + kKeepDamagedHint;
      return false;
    }
    if (!layout.interlaced) WhitenRows(image, done.rows);
    layout.conversions.push_back("kept as far as it decodes: " + what +
                                 (done.rows < layout.height || layout.interlaced
                                      ? ", the rest left white"
                                      : ""));
  }
  image->xdpi = layout.xdpi;
  image->ydpi = layout.ydpi;
  page->icc = std::move(layout.icc);
  page->conversions = std::move(layout.conversions);
  return true;
}

namespace {

bool EncodePng(PngSession* s, const Page& page, const WriteSettings& settings) {
  const Raster& image = page.raster;
  if (setjmp(s->jump)) return false;
  png_set_write_fn(s->png, s, WritePngData, FlushPngData);
  const int color_type =
      image.bpp == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(s->png, s->info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), image.bpp == 1 ? 1 : 8,
               color_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  if (image.xdpi > 0 && image.ydpi > 0)
    png_set_pHYs(s->png, s->info,
                 static_cast<png_uint_32>(DpiToPixelsPerMetre(image.xdpi)),
                 static_cast<png_uint_32>(DpiToPixelsPerMetre(image.ydpi)),
                 PNG_RESOLUTION_METER);
  if (!page.icc.empty())
    png_set_iCCP(s->png, s->info, "ICC profile", PNG_COMPRESSION_TYPE_BASE,
                 page.icc.data(), static_cast<png_uint_32>(page.icc.size()));
  if (settings.review_picture) {
    png_set_compression_level(s->png, 3);
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  } else if (settings.png == PngCompression::kSmall) {
    png_set_compression_level(s->png, 9);
  } else {
    // Fast without libdeflate, or for a page too large for it: zlib's
    // fastest level on rows filtered Up (half libpng's default time, a
    // fifth larger on scans).
    png_set_compression_level(s->png, 1);
    png_set_filter(s->png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
  }
  png_write_info(s->png, s->info);
  if (image.bpp == 1) png_set_invert_mono(s->png);
  for (int y = 0; y < image.height; ++y)
    png_write_row(s->png, const_cast<png_bytep>(image.row(y)));
  png_write_end(s->png, nullptr);
  return true;
}

}  // namespace

bool WritePng(int fd, const Page& page, const WriteSettings& settings,
              std::string* error) {
  // Fast and review pictures through libdeflate where it takes the page.
  if (settings.png == PngCompression::kFast || settings.review_picture) {
    if (WritePngDeflated(fd, page, settings.review_picture ? 3 : 6,
                         !settings.review_picture, error))
      return true;
    if (!error->empty()) return false;
  }
  PngSession s;
  s.file = fdopen(dup(fd), "wb");
  if (s.file == nullptr) {
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError,
                                  OnPngWarning);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  bool ok = s.info != nullptr && EncodePng(&s, page, settings);
  png_destroy_write_struct(&s.png, &s.info);
  if (std::fclose(s.file) != 0 && ok) {
    ok = false;
    std::snprintf(s.message, sizeof s.message, "cannot write: %s",
                  std::strerror(errno));
  }
  // What the system said stands alone; libpng's own words are marked so.
  if (!ok)
    *error = std::strncmp(s.message, "cannot write", 12) == 0
                 ? std::string(s.message)
                 : "PNG write failed: " + std::string(s.message);
  return ok;
}

}  // namespace skewmend::tool
