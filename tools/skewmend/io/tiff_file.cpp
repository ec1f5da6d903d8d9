// TIFF through libtiff: every page, in strips or in tiles, bilevel (any
// compression, CCITT Group 4 included; MinIsWhite or MinIsBlack), grey at
// 2, 4, 8 or 16 bits, palette at 1 to 8 bits, or RGB at 8 or 16 bits per
// sample, with or without alpha; what is not 1, 8 or 24 bits is converted
// and noted on the page.  Each page is written with the compression it was
// read with where that suits its depth (Group 4 stays Group 4), otherwise
// Group 4 MinIsWhite for 1 bit, the usual scanner output, and LZW for the
// others; resolution and colour profile are kept.
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "io/image_file.h"

namespace skewmend::tool {

namespace {

// libtiff reports through process-wide handlers, on the thread whose call
// failed; each thread keeps its own last message.
thread_local char g_tiff_message[256];
// What the system said last when libtiff reported a failure (a write that
// found the disk full), 0 if nothing.
thread_local int g_tiff_errno;

void OnTiffError(const char* module, const char* format, va_list args) {
  g_tiff_errno = errno;
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(g_tiff_message, sizeof g_tiff_message, "%s%s%s",
                module ? module : "", module ? ": " : "", text);
}

void InstallTiffHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(OnTiffError);
    TIFFSetWarningHandler(nullptr);
  });
  g_tiff_message[0] = '\0';
  g_tiff_errno = 0;
}

std::string TiffFailure(const char* what) {
  std::string message = what;
  if (g_tiff_message[0]) message += std::string(" (") + g_tiff_message + ")";
  return message;
}

// A write's failure with the system's reason, which libtiff leaves out.
std::string TiffWriteFailure() {
  std::string message = g_tiff_errno != 0 ? std::string("cannot write: ") +
                                                std::strerror(g_tiff_errno)
                                          : std::string("TIFF write failed");
  if (g_tiff_message[0]) message += std::string(" (") + g_tiff_message + ")";
  return message;
}

// How many bytes of decoded samples one byte of the file can honestly stand
// for in each compression, for the bound on what a page may claim; 0 for
// CCITT's codes, whose rows take a bit each at least.
std::uint64_t MostDecodedPerByte(int compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // two bytes repeat one 128 times
    case COMPRESSION_LZW:
      return 3641;  // a code of 9 bits or more for at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return 1536;  // a bit at least for each block of 8x8 pixels of colour
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return 0;
    default:
      return 1u << 17;  // zstd and the others: above their best on blank
  }
}

const char* CompressionName(int compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return "uncompressed";
    case COMPRESSION_PACKBITS:
      return "PackBits";
    case COMPRESSION_LZW:
      return "LZW";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return "deflate";
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG:
      return "JPEG";
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTRLEW:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return "CCITT";
    default:
      return "compressed";
  }
}

int ResolutionDpi(TIFF* tif, ttag_t tag, std::uint16_t unit) {
  float value = 0;
  if (!TIFFGetField(tif, tag, &value) || !(value > 0) || value > 1e6f) return 0;
  if (unit == RESUNIT_CENTIMETER) value *= 2.54f;
  if (unit == RESUNIT_NONE) return 0;
  return static_cast<int>(value + 0.5f);
}

// A value of `bits` bits scaled to 0..255.
unsigned char Scale(unsigned value, int bits) {
  if (bits == 8) return static_cast<unsigned char>(value);
  if (bits == 16) return static_cast<unsigned char>(value >> 8);
  return static_cast<unsigned char>(value * 255 / ((1u << bits) - 1));
}

// Sample `i` of a row of `bits`-bit samples, most significant bits first;
// 16-bit samples are in the machine's order, as libtiff hands them over.
unsigned SampleAt(const unsigned char* row, std::size_t i, int bits) {
  if (bits == 8) return row[i];
  if (bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  }
  const std::size_t bit = i * static_cast<std::size_t>(bits);
  return (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
}

// The page's rows in order, as contiguous samples, whether the file keeps
// them in strips (read a row at a time) or in tiles (a band of tiles across
// the page, decoded when the first of its rows is asked for).
class FileRows {
 public:
  FileRows(TIFF* tif, std::uint32_t width, std::uint32_t height,
           int bits_per_pixel)
      : tif_(tif),
        width_(width),
        height_(height),
        bits_per_pixel_(static_cast<std::uint64_t>(bits_per_pixel)),
        tiled_(TIFFIsTiled(tif) != 0),
        line_bytes_(static_cast<std::size_t>(TIFFScanlineSize64(tif))) {}

  // Tiles must split a row on byte boundaries, and neither a tile nor a
  // band of them may be larger than the tool's largest image.  The band's
  // memory is reserved, not filled, before its tiles decode.
  bool Check(std::string* error) {
    if (line_bytes_ == 0) {
      *error = TiffFailure("malformed TIFF file (rows of no size)");
      return false;
    }
    if (!tiled_) {
      line_.reset(new unsigned char[line_bytes_]);
      return true;
    }
    TIFFGetField(tif_, TIFFTAG_TILEWIDTH, &tile_width_);
    TIFFGetField(tif_, TIFFTAG_TILELENGTH, &tile_height_);
    const std::uint64_t tile_bytes = TIFFTileSize64(tif_);
    tile_row_bytes_ = static_cast<std::size_t>(TIFFTileRowSize64(tif_));
    band_rows_ = std::min(tile_height_, height_);
    if (tile_width_ == 0 || tile_height_ == 0 || tile_bytes == 0 ||
        tile_bytes > kMaxPixelBytes ||
        std::uint64_t{line_bytes_} * band_rows_ > kMaxPixelBytes) {
      *error = "malformed TIFF file (tiles of " + std::to_string(tile_width_) +
               "x" + std::to_string(tile_height_) + " pixels)";
      return false;
    }
    if (tile_width_ < width_ && tile_width_ * bits_per_pixel_ % 8 != 0) {
      *error = "tiled TIFF whose tiles of " + std::to_string(tile_width_) +
               " pixels across end inside a byte is not supported";
      return false;
    }
    tile_.reset(new unsigned char[tile_bytes]);
    band_.reset(new unsigned char[line_bytes_ * band_rows_]);
    return true;
  }

  // Null with a message when the row cannot be decoded.
  const unsigned char* Row(std::uint32_t y, std::string* error) {
    if (!tiled_) {
      if (TIFFReadScanline(tif_, line_.get(), y, 0) < 0) {
        *error = TiffFailure("cannot decode it");
        return nullptr;
      }
      return line_.get();
    }
    const std::uint32_t top = y - y % tile_height_;
    if (!band_ready_ || top != band_top_) {
      band_ready_ = false;
      if (!ReadBand(top, error)) return nullptr;
      band_top_ = top;
      band_ready_ = true;
    }
    return band_.get() + std::size_t{y - top} * line_bytes_;
  }

 private:
  bool ReadBand(std::uint32_t top, std::string* error) {
    const std::uint32_t rows = std::min(tile_height_, height_ - top);
    for (std::uint32_t x = 0; x < width_; x += tile_width_) {
      if (TIFFReadTile(tif_, tile_.get(), x, top, 0, 0) < 0) {
        *error =
            TiffFailure(("cannot decode the tile at column " +
                         std::to_string(x) + ", row " + std::to_string(top))
                            .c_str());
        return false;
      }
      const std::size_t at =
          static_cast<std::size_t>(x / tile_width_) * tile_row_bytes_;
      // The last tile across reaches past the page's right edge.
      const std::size_t bytes = std::min(tile_row_bytes_, line_bytes_ - at);
      for (std::uint32_t r = 0; r < rows; ++r)
        std::memcpy(band_.get() + std::size_t{r} * line_bytes_ + at,
                    tile_.get() + std::size_t{r} * tile_row_bytes_, bytes);
    }
    return true;
  }

  TIFF* tif_;
  std::uint32_t width_, height_;
  std::uint64_t bits_per_pixel_;
  bool tiled_;
  std::size_t line_bytes_;
  std::unique_ptr<unsigned char[]> line_;
  std::uint32_t tile_width_ = 0, tile_height_ = 0, band_rows_ = 0;
  std::size_t tile_row_bytes_ = 0;
  std::unique_ptr<unsigned char[]> tile_, band_;
  std::uint32_t band_top_ = 0;
  bool band_ready_ = false;
};

// A page's decoded samples against what the file can hold: a small file
// whose strips all point at the same few compressed bytes (or whose header
// claims a huge page) is refused before its page is allocated.
bool CheckClaim(TIFF* tif, std::uint32_t width, std::uint32_t height,
                int compression, std::uint64_t file_bytes, std::string* error) {
  const std::uint64_t decoded =
      TIFFIsTiled(tif)
          ? std::uint64_t{TIFFNumberOfTiles(tif)} * TIFFTileSize64(tif)
          : TIFFScanlineSize64(tif) * height;
  const std::uint64_t per_byte = MostDecodedPerByte(compression);
  const std::string page = "a " + std::to_string(width) + "x" +
                           std::to_string(height) + " " +
                           CompressionName(compression) + " TIFF page";
  // Room for the smallest honest pages, whatever their codec.
  constexpr std::uint64_t kSlack = 64 << 10;
  if (per_byte == 0) {
    if (height > 8 * file_bytes) {
      *error = page + " cannot be in " + std::to_string(file_bytes) +
               " bytes: its codes take a bit a row at least (truncated?)";
      return false;
    }
    return true;
  }
  if (decoded > file_bytes * per_byte + kSlack) {
    *error = page + " cannot be in " + std::to_string(file_bytes) +
             " bytes: its " + std::to_string(decoded) +
             " bytes of samples would need " +
             std::to_string(decoded / per_byte) + " at least, as " +
             CompressionName(compression) + " data expands at most " +
             std::to_string(per_byte) +
             " times (truncated, or strips that "
             "share their data?)";
    return false;
  }
  return true;
}

// Whether the strip or tile holding row `y` reaches past the file's end.
bool CutOffAt(TIFF* tif, std::uint32_t y, std::uint64_t file_bytes) {
  const std::uint32_t strile = TIFFIsTiled(tif)
                                   ? TIFFComputeTile(tif, 0, y, 0, 0)
                                   : TIFFComputeStrip(tif, y, 0);
  return TIFFGetStrileOffset(tif, strile) +
             TIFFGetStrileByteCount(tif, strile) >
         file_bytes;
}

// What a directory's tags say of its pixels.
struct TiffLayout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = 0, planar = 1,
                compression = 1, unit = RESUNIT_INCH;
  bool alpha = false, premultiplied = false;
  bool grey = false, palette = false, rgb = false;
};

// The tags, checked for a kind of page the tool reads; the conversions it
// will need said on the page.
bool ReadLayout(TIFF* tif, TiffLayout* l, Page* page, std::string* error) {
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l->width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l->height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l->bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l->samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l->planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l->compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &l->unit);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l->photometric))
    l->photometric = l->samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  if (!SidesSupported(l->width, l->height, error)) return false;
  if (l->photometric == PHOTOMETRIC_YCBCR &&
      l->compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    l->photometric = PHOTOMETRIC_RGB;
  }
  std::uint16_t extra_count = 0;
  std::uint16_t* extra_kinds = nullptr;
  TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra_kinds);
  const int colour_samples = l->photometric == PHOTOMETRIC_RGB ? 3 : 1;
  l->alpha = l->samples > colour_samples;
  l->premultiplied =
      l->alpha && extra_count > 0 && extra_kinds[0] == EXTRASAMPLE_ASSOCALPHA;
  l->grey = l->photometric == PHOTOMETRIC_MINISWHITE ||
            l->photometric == PHOTOMETRIC_MINISBLACK;
  l->palette = l->photometric == PHOTOMETRIC_PALETTE;
  l->rgb = l->photometric == PHOTOMETRIC_RGB;
  const std::uint16_t bits = l->bits, samples = l->samples;
  const bool supported =
      l->planar == PLANARCONFIG_CONTIG && samples <= colour_samples + 1 &&
      ((l->grey && ((bits == 1 && samples == 1) || bits == 2 || bits == 4 ||
                    bits == 8 || bits == 16)) ||
       (l->palette && samples == 1 && bits <= 8 && bits >= 1) ||
       (l->rgb && samples >= 3 && (bits == 8 || bits == 16)));
  if (!supported) {
    *error = "TIFF with " + std::to_string(samples) + " sample(s) of " +
             std::to_string(bits) + " bits, photometric " +
             std::to_string(l->photometric) +
             (l->planar != PLANARCONFIG_CONTIG ? ", separate planes" : "") +
             " is not supported (bilevel, grey, palette or RGB with at most "
             "one alpha sample are)";
    return false;
  }
  if (bits == 16)
    page->conversions.push_back("16-bit samples reduced to 8 bits");
  if (l->grey && (bits == 2 || bits == 4))
    page->conversions.push_back(std::to_string(bits) +
                                "-bit grey expanded to 8 bits");
  if (l->alpha)
    page->conversions.push_back("alpha channel composited over white");
  return true;
}

// A palette page's colours; none for another page.
bool ReadColours(TIFF* tif, const TiffLayout& l, std::vector<Rgb>* colours,
                 std::string* error) {
  if (!l.palette) return true;
  std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
    *error = "malformed TIFF file (palette image without a colour map)";
    return false;
  }
  for (int i = 0; i < (1 << l.bits); ++i)
    colours->push_back({static_cast<unsigned char>(r[i] >> 8),
                        static_cast<unsigned char>(g[i] >> 8),
                        static_cast<unsigned char>(b[i] >> 8)});
  return true;
}

// One decoded row of the file as a row of the raster.
void StoreRow(const TiffLayout& l, const PaletteMap& map,
              const unsigned char* line, std::vector<unsigned char>* indices,
              Raster* image, int y) {
  const int w = static_cast<int>(l.width);
  const unsigned most = (1u << l.bits) - 1;
  unsigned char* dst = image->row(y);
  if (l.palette) {
    for (int x = 0; x < w; ++x)
      (*indices)[x] = static_cast<unsigned char>(SampleAt(line, x, l.bits));
    map.StoreRow(indices->data(), w, dst);
  } else if (l.bits == 1) {
    std::memcpy(dst, line, static_cast<std::size_t>(image->rowbytes));
    // The library's bilevel images have black set.
    if (l.photometric == PHOTOMETRIC_MINISBLACK)
      for (int i = 0; i < image->rowbytes; ++i) dst[i] = ~dst[i];
    ClearRowTail(dst, w);
  } else {
    const int channels = l.rgb ? 3 : 1;
    for (int x = 0; x < w; ++x) {
      const std::size_t at = static_cast<std::size_t>(x) * l.samples;
      const unsigned a = l.alpha ? SampleAt(line, at + channels, l.bits) : most;
      for (int c = 0; c < channels; ++c) {
        unsigned v = SampleAt(line, at + c, l.bits);
        // The library's grey images have black 0.
        if (l.grey && l.photometric == PHOTOMETRIC_MINISWHITE) v = most - v;
        // Over white, as a transparent area of a page is paper.
        if (l.alpha)
          v = l.premultiplied ? std::min(most, v + (most - a))
                              : (v * a + most * (most - a)) / most;
        dst[channels * x + c] = Scale(v, l.bits);
      }
    }
  }
}

bool DecodeDirectory(TIFF* tif, const ReadSettings& settings,
                     std::uint64_t file_bytes, Page* page, std::string* error) {
  Raster* image = &page->raster;
  TiffLayout l;
  std::vector<Rgb> colours;
  if (!ReadLayout(tif, &l, page, error) ||
      !ReadColours(tif, l, &colours, error))
    return false;
  const PaletteMap map(colours, l.bits);
  if (l.palette && !map.Exact()) page->conversions.push_back(map.Description());
  const int bpp = l.rgb ? 24 : l.palette ? map.bpp() : l.bits == 1 ? 1 : 8;
  if (!CheckClaim(tif, l.width, l.height, l.compression, file_bytes, error) ||
      !AllocateRasterForOverwrite(static_cast<int>(l.width),
                                  static_cast<int>(l.height), bpp, image,
                                  error))
    return false;
  image->xdpi = ResolutionDpi(tif, TIFFTAG_XRESOLUTION, l.unit);
  image->ydpi = ResolutionDpi(tif, TIFFTAG_YRESOLUTION, l.unit);
  page->tiff_compression = l.compression;
  std::uint32_t icc_size = 0;
  void* icc = nullptr;
  if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &icc_size, &icc) && icc != nullptr)
    page->icc.assign(static_cast<unsigned char*>(icc),
                     static_cast<unsigned char*>(icc) + icc_size);

  FileRows rows(tif, l.width, l.height, l.bits * l.samples);
  if (!rows.Check(error)) return false;
  std::vector<unsigned char> indices(l.palette ? l.width : 0);
  for (int y = 0; y < image->height; ++y) {
    std::string why;
    const unsigned char* line = rows.Row(static_cast<std::uint32_t>(y), &why);
    if (line != nullptr) {
      StoreRow(l, map, line, &indices, image, y);
      continue;
    }
    const std::string what =
        std::string(CutOffAt(tif, static_cast<std::uint32_t>(y), file_bytes)
                        ? "truncated"
                        : "damaged") +
        " TIFF file (row " + std::to_string(y + 1) + " of " +
        std::to_string(l.height) + ": " + why + ")";
    if (!settings.keep_damaged) {
      *error = what + kKeepDamagedHint;
      return false;
    }
    WhitenRows(image, y);
    page->conversions.push_back("kept as far as it decodes: " + what +
                                ", the rest left white");
    return true;
  }
  return true;
}

class TiffReader : public ImageReader {
 public:
  TiffReader(TIFF* tif, int pages, const ReadSettings& settings,
             std::uint64_t file_bytes)
      : tif_(tif),
        pages_(pages),
        settings_(settings),
        file_bytes_(file_bytes) {}
  ~TiffReader() override { TIFFClose(tif_); }
  FileFormat format() const override { return FileFormat::kTiff; }
  int pages() const override { return pages_; }
  bool Read(int index, Page* page, std::string* error) override {
    InstallTiffHandlers();
    *page = Page{};
    if (index < 0 || index >= pages_ ||
        !TIFFSetDirectory(tif_, static_cast<tdir_t>(index))) {
      *error = TiffFailure(("cannot find page " + std::to_string(index + 1) +
                            " of " + std::to_string(pages_))
                               .c_str());
      return false;
    }
    return DecodeDirectory(tif_, settings_, file_bytes_, page, error);
  }

 private:
  TIFF* tif_;
  int pages_;
  ReadSettings settings_;
  std::uint64_t file_bytes_;
};

bool LosslessFor(int bpp, int compression) {
  switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return TIFFIsCODECConfigured(static_cast<std::uint16_t>(compression));
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      return bpp == 1;
    default:
      return false;
  }
}

class TiffWriter : public ImageWriter {
 public:
  explicit TiffWriter(int fd) : fd_(fd) {}
  ~TiffWriter() override {
    if (tif_ != nullptr) TIFFClose(tif_);
  }

  bool Add(const Page& page, std::string* error) override {
    InstallTiffHandlers();
    errno = 0;
    if (tif_ == nullptr) {
      const int own = dup(fd_);
      tif_ = own >= 0 ? TIFFFdOpen(own, "output", "w") : nullptr;
      if (tif_ == nullptr) {
        if (own >= 0) close(own);
        *error = TiffWriteFailure();
        return false;
      }
    }
    const Raster& image = page.raster;
    TIFF* tif = tif_;
    const bool bilevel = image.bpp == 1;
    const int compression =
        page.tiff_compression != 0 &&
                LosslessFor(image.bpp, page.tiff_compression)
            ? page.tiff_compression
        : bilevel ? COMPRESSION_CCITTFAX4
                  : COMPRESSION_LZW;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH,
                 static_cast<std::uint32_t>(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH,
                 static_cast<std::uint32_t>(image.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bilevel ? 1 : 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, image.bpp == 24 ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                 bilevel          ? PHOTOMETRIC_MINISWHITE
                 : image.bpp == 8 ? PHOTOMETRIC_MINISBLACK
                                  : PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
                 bilevel ? static_cast<std::uint32_t>(image.height)
                         : TIFFDefaultStripSize(tif, 0));
    if (image.xdpi > 0 && image.ydpi > 0) {
      TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
      TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.xdpi));
      TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.ydpi));
    }
    if (!page.icc.empty())
      TIFFSetField(tif, TIFFTAG_ICCPROFILE,
                   static_cast<std::uint32_t>(page.icc.size()),
                   page.icc.data());
    std::vector<unsigned char> line(static_cast<std::size_t>(image.rowbytes));
    for (int y = 0; y < image.height; ++y) {
      std::memcpy(line.data(), image.row(y), line.size());
      if (TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y),
                            0) < 0) {
        *error = TiffWriteFailure();
        return false;
      }
    }
    if (!TIFFWriteDirectory(tif) || g_tiff_message[0]) {
      *error = TiffWriteFailure();
      return false;
    }
    ++pages_;
    return true;
  }

  bool Finish(std::string* error) override {
    InstallTiffHandlers();
    errno = 0;
    if (pages_ == 0) {
      *error = "no page to write";
      return false;
    }
    TIFF* tif = tif_;
    tif_ = nullptr;
    TIFFClose(tif);
    if (g_tiff_message[0]) {
      *error = TiffWriteFailure();
      return false;
    }
    return true;
  }

 private:
  int fd_;
  TIFF* tif_ = nullptr;
  int pages_ = 0;
};

// No single buffer libtiff allocates for a damaged or hostile file (a tag's
// values, a strip, its codec's state) may be larger than the tool's largest
// image; libtiff before 4.5 offers no such bound.
TIFF* OpenBounded(int fd) {
#if defined(TIFFLIB_VERSION) && TIFFLIB_VERSION >= 20221213
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetMaxSingleMemAlloc(options,
                                      static_cast<tmsize_t>(kMaxPixelBytes));
  TIFF* tif = TIFFFdOpenExt(fd, "input", "r", options);
  TIFFOpenOptionsFree(options);
  return tif;
#else
  return TIFFFdOpen(fd, "input", "r");
#endif
}

}  // namespace

std::unique_ptr<ImageReader> OpenTiff(int fd, const ReadSettings& settings,
                                      std::string* error) {
  InstallTiffHandlers();
  struct stat st;
  if (fstat(fd, &st) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return nullptr;
  }
  const int own = dup(fd);
  TIFF* tif = own >= 0 ? OpenBounded(own) : nullptr;
  if (tif == nullptr) {
    if (own >= 0) close(own);
    *error = TiffFailure("malformed TIFF file");
    return nullptr;
  }
  const int pages = static_cast<int>(TIFFNumberOfDirectories(tif));
  return std::make_unique<TiffReader>(tif, pages < 1 ? 1 : pages, settings,
                                      static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<ImageWriter> MakeTiffWriter(int fd) {
  return std::make_unique<TiffWriter>(fd);
}

}  // namespace skewmend::tool
