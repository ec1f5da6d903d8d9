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

#include "image_file.h"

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
  std::vector<unsigned char> samples;  // the decoded image, libpng's layout
  std::vector<png_bytep> rows;
};

void OnPngError(png_structp png, png_const_charp message) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(session->message, sizeof session->message, "%s", message);
  std::longjmp(session->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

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
  png_init_io(s->png, s->file);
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
  if (width > static_cast<png_uint_32>(kMaxSide) ||
      height > static_cast<png_uint_32>(kMaxSide)) {
    std::snprintf(s->message, sizeof s->message, "unsupported image size %ux%u",
                  static_cast<unsigned>(width), static_cast<unsigned>(height));
    return false;
  }
  // Deflate expands at most 1032 times, so a file this small cannot hold
  // the rows its header claims: refuse before the rows are allocated.
  const std::uint64_t filtered_rows =
      (std::uint64_t{png_get_rowbytes(s->png, s->info)} + 1) * height;
  if (filtered_rows > s->file_size * kMaxDeflateRatio + 4096) {
    std::snprintf(s->message, sizeof s->message,
                  "a %ux%u image cannot be in %llu bytes (truncated?)",
                  static_cast<unsigned>(width), static_cast<unsigned>(height),
                  static_cast<unsigned long long>(s->file_size));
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
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);

  layout->interlaced = interlace != PNG_INTERLACE_NONE;
  const std::size_t rowbytes = png_get_rowbytes(s->png, s->info);
  if (rowbytes * height > kMaxPixelBytes) {
    std::snprintf(s->message, sizeof s->message, "the image is too large");
    return false;
  }
  return true;
}

// One decoded row in libpng's layout into the raster's.
void StoreRow(const PngLayout& layout, const unsigned char* src, int y,
              Raster* image) {
  const bool colour = (layout.color_type & PNG_COLOR_MASK_COLOR) != 0;
  if (layout.color_type == PNG_COLOR_TYPE_PALETTE) {
    layout.map->StoreRow(src, layout.width, image->row(y));
  } else if (layout.color_type & PNG_COLOR_MASK_ALPHA) {
    // Over white, as a transparent area of a page is paper.
    const int channels = colour ? 3 : 1;
    unsigned char* dst = image->row(y);
    for (int x = 0; x < layout.width; ++x) {
      const unsigned char* p = src + (channels + 1) * x;
      const unsigned a = p[channels];
      for (int c = 0; c < channels; ++c)
        dst[channels * x + c] =
            static_cast<unsigned char>((p[c] * a + 255 * (255 - a)) / 255);
    }
  } else {
    std::memcpy(image->row(y), src, static_cast<std::size_t>(image->rowbytes));
    if (image->bpp == 1) ClearRowTail(image->row(y), layout.width);
  }
}

// Decodes the rows straight into the raster, one at a time; an interlaced
// image needs all of its passes first, so it is decoded whole.
bool DecodeRows(PngSession* s, const PngLayout* layout, Raster* image) {
  if (setjmp(s->jump)) return false;
  const std::size_t rowbytes = png_get_rowbytes(s->png, s->info);
  const auto height = static_cast<png_uint_32>(layout->height);
  if (layout->interlaced) {
    s->samples.assign(rowbytes * height, 0);
    s->rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
      s->rows[y] = s->samples.data() + rowbytes * y;
    png_read_image(s->png, s->rows.data());
    for (png_uint_32 y = 0; y < height; ++y)
      StoreRow(*layout, s->rows[y], static_cast<int>(y), image);
  } else {
    s->samples.assign(rowbytes, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(s->png, s->samples.data(), nullptr);
      StoreRow(*layout, s->samples.data(), static_cast<int>(y), image);
    }
  }
  png_read_end(s->png, nullptr);
  return true;
}

}  // namespace

bool ReadPng(std::FILE* file, Page* page, std::string* error) {
  Raster* image = &page->raster;
  PngSession s;
  s.file = file;
  unsigned char signature[8] = {};
  if (std::fread(signature, 1, 8, s.file) != 8 ||
      png_sig_cmp(signature, 0, 8) != 0) {
    *error = "not a PNG file";
    return false;
  }
  if (std::fseek(s.file, 0, SEEK_END) == 0 && std::ftell(s.file) > 0)
    s.file_size = static_cast<std::uint64_t>(std::ftell(s.file));
  std::rewind(s.file);
  s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &s, OnPngError,
                                 OnPngWarning);
  if (s.png != nullptr) s.info = png_create_info_struct(s.png);
  PngLayout layout{};
  bool ok = s.info != nullptr && DecodePng(&s, &layout);
  std::unique_ptr<PaletteMap> map;
  if (ok) {
    const bool colour = (layout.color_type & PNG_COLOR_MASK_COLOR) != 0;
    const bool indexed = layout.color_type == PNG_COLOR_TYPE_PALETTE;
    map = std::make_unique<PaletteMap>(layout.palette, layout.bit_depth);
    layout.map = map.get();
    const int bpp = indexed                 ? map->bpp()
                    : colour                ? 24
                    : layout.bit_depth == 1 ? 1
                                            : 8;
    if (!AllocateRasterForOverwrite(layout.width, layout.height, bpp, image,
                                    error)) {
      png_destroy_read_struct(&s.png, &s.info, nullptr);
      return false;
    }
    ok = DecodeRows(&s, &layout, image);
    if (ok && indexed && !map->Exact())
      layout.conversions.push_back(map->Description());
  }
  png_destroy_read_struct(&s.png, &s.info, nullptr);
  if (!ok) {
    *error = s.message[0] ? "malformed PNG file: " + std::string(s.message)
                          : std::string("cannot decode the PNG file");
    return false;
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
  png_init_io(s->png, s->file);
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
  if (std::fclose(s.file) != 0) ok = false;
  if (!ok)
    *error = s.message[0] ? "PNG write failed: " + std::string(s.message)
                          : std::string("write error");
  return ok;
}

}  // namespace skewmend::tool
