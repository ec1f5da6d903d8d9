// TIFF through libtiff: the first page of a strip-organised file, bilevel
// (any compression, CCITT Group 4 included; MinIsWhite or MinIsBlack), grey
// or palette at 8 bits, or RGB at 8 bits per sample.  Written as Group 4
// MinIsWhite for 1 bit, the usual scanner output, and LZW otherwise.
#include <tiffio.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "image_file.h"

namespace skewmend::tool {

namespace {

// libtiff reports through process-wide handlers; the tool runs one file at a
// time, so the last message is kept here.
char g_tiff_message[256];

// Each call overwrites the message before it, so only the last error of an operation is reported.
// Overlong texts are cut to fit the buffers, and module may be null.
void OnTiffError(const char* module, const char* format, va_list args) {
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(g_tiff_message, sizeof g_tiff_message, "%s%s%s",
                module ? module : "", module ? ": " : "", text);
}

// Called at the start of each read and write. Emptying the message matters for more than wording:
// WriteTiff takes a message left after closing as a failed write, so one from an earlier file
// would fail a good one. A null warning handler silences libtiff's warnings.
void InstallTiffHandlers() {
  TIFFSetErrorHandler(OnTiffError);
  TIFFSetWarningHandler(nullptr);
  g_tiff_message[0] = '\0';
}

std::string TiffFailure(const char* what) {
  std::string message = what;
  if (g_tiff_message[0]) message += std::string(" (") + g_tiff_message + ")";
  return message;
}

// The resolution in whole dots per inch, or 0 when the tag is absent, out of range or without a
// real unit. Written as !(value > 0), the test also turns away NaN, and the upper bound keeps the
// conversion to int in range. For example, 118.11 dots per centimetre times 2.54 is 299.9994,
// which rounds to 300.
int ResolutionDpi(TIFF* tif, ttag_t tag, std::uint16_t unit) {
  float value = 0;
  if (!TIFFGetField(tif, tag, &value) || !(value > 0) || value > 1e6f) return 0;
  if (unit == RESUNIT_CENTIMETER) value *= 2.54f;
  if (unit == RESUNIT_NONE) return 0;
  return static_cast<int>(value + 0.5f);
}

// Closes the file on every early return. Code that closes the handle itself must set tif to null
// first, or it would be closed twice.
struct TiffCloser {
  TIFF* tif;
  ~TiffCloser() {
    if (tif != nullptr) TIFFClose(tif);
  }
};

}  // namespace

// On failure error is set, and image may already be allocated and partly filled, so callers must
// go by the return value.
bool ReadTiff(const std::string& path, Raster* image, std::string* error) {
  InstallTiffHandlers();
  {
    // Looking at the file before libtiff does lets a missing file, a file of another kind and a
    // damaged TIFF get different messages. II and MM are the two byte-order marks a TIFF can begin
    // with.
    std::FILE* probe = std::fopen(path.c_str(), "rb");
    if (probe == nullptr) {
      *error = std::string("cannot open: ") + std::strerror(errno);
      return false;
    }
    unsigned char magic[4] = {};
    const bool tiff = std::fread(magic, 1, 4, probe) == 4 &&
                      ((magic[0] == 'I' && magic[1] == 'I') ||
                       (magic[0] == 'M' && magic[1] == 'M'));
    std::fclose(probe);
    if (!tiff) {
      *error = "not a TIFF file";
      return false;
    }
  }
  TiffCloser file{TIFFOpen(path.c_str(), "r")};
  TIFF* tif = file.tif;
  if (tif == nullptr) {
    *error = TiffFailure("malformed TIFF file");
    return false;
  }
  // Width and height have no default, so a missing tag leaves 0 and is refused by the size check
  // below. The other values fall back to the format's defaults.
  std::uint32_t width = 0, height = 0;
  std::uint16_t bits = 1, samples = 1, photometric = 0, planar = 1,
                compression = 1, unit = RESUNIT_INCH;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  if (TIFFIsTiled(tif)) {
    *error = "tiled TIFF is not supported; save it in strips";
    return false;
  }
  // Checked while the values are still unsigned, ahead of the casts to int and the allocation.
  if (width == 0 || height == 0 ||
      width > static_cast<std::uint32_t>(kMaxSide) ||
      height > static_cast<std::uint32_t>(kMaxSide)) {
    *error = "unsupported image size " + std::to_string(width) + "x" +
             std::to_string(height);
    return false;
  }
  // libtiff then converts JPEG-compressed YCbCr to RGB while decoding. It must be set before the
  // scanline size is asked for and a row read, as both depend on it.
  if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
    TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    photometric = PHOTOMETRIC_RGB;
  }
  // The three kinds exclude one another, and the row loop relies on that. The plane layout is
  // tested for RGB alone, since a single sample has only one plane.
  const bool grey = samples == 1 && (photometric == PHOTOMETRIC_MINISWHITE ||
                                     photometric == PHOTOMETRIC_MINISBLACK);
  const bool palette = samples == 1 && photometric == PHOTOMETRIC_PALETTE;
  const bool rgb = samples >= 3 && photometric == PHOTOMETRIC_RGB;
  const bool supported = (grey && (bits == 1 || bits == 8)) ||
                         (palette && (bits == 1 || bits == 8)) ||
                         (rgb && bits == 8 && planar == PLANARCONFIG_CONTIG);
  if (!supported) {
    *error = "TIFF with " + std::to_string(samples) + " sample(s) of " +
             std::to_string(bits) + " bits, photometric " +
             std::to_string(photometric) +
             (planar != PLANARCONFIG_CONTIG ? ", separate planes" : "") +
             " is not supported (bilevel, 8-bit grey or palette, or 8-bit "
             "RGB are)";
    return false;
  }

  std::vector<Rgb> colours;
  if (palette) {
    // The three tables belong to libtiff and are not freed here. They hold 16-bit values, 2 or 256
    // entries each, of which the high byte is kept: 0xFFFF becomes 255.
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
      *error = "malformed TIFF file (palette image without a colour map)";
      return false;
    }
    for (int i = 0; i < (1 << bits); ++i)
      colours.push_back({static_cast<unsigned char>(r[i] >> 8),
                         static_cast<unsigned char>(g[i] >> 8),
                         static_cast<unsigned char>(b[i] >> 8)});
  }
  // For a palette image the map picks the output depth and converts the rows. For the others the
  // colour list is empty and the map is not consulted.
  const PaletteMap map(colours, bits);
  const int bpp = rgb ? 24 : palette ? map.bpp() : bits;
  if (!AllocateRaster(static_cast<int>(width), static_cast<int>(height), bpp,
                      image, error))
    return false;
  image->xdpi = ResolutionDpi(tif, TIFFTAG_XRESOLUTION, unit);
  image->ydpi = ResolutionDpi(tif, TIFFTAG_YRESOLUTION, unit);

  std::vector<unsigned char> line(
      static_cast<std::size_t>(TIFFScanlineSize(tif)));
  std::vector<unsigned char> indices(palette ? width : 0);
  const int w = static_cast<int>(width);
  for (int y = 0; y < image->height; ++y) {
    if (TIFFReadScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) <
        0) {
      *error = TiffFailure(("cannot decode row " + std::to_string(y)).c_str());
      return false;
    }
    unsigned char* dst = image->row(y);
    if (palette) {
      // Indices are spread to one byte per pixel at either depth, so StoreRow sees a single
      // layout. At 1 bit the leftmost pixel is the top bit: pixel 10 is bit 5 of byte 1.
      for (int x = 0; x < w; ++x)
        indices[x] = bits == 8 ? line[x] : (line[x >> 3] >> (7 - (x & 7))) & 1;
      map.StoreRow(indices.data(), w, dst);
    } else if (rgb) {
      // Samples past the third, such as alpha, are skipped: with four samples, pixel 2 is copied
      // from byte 8 of the line to byte 6 of the row.
      for (int x = 0; x < w; ++x)
        std::memcpy(dst + 3 * x, line.data() + std::size_t{samples} * x, 3);
    } else {
      std::memcpy(dst, line.data(), static_cast<std::size_t>(image->rowbytes));
      // The library's bilevel images have black set, its grey images black 0.
      const bool invert =
          (bits == 1) == (photometric == PHOTOMETRIC_MINISBLACK);
      // True for 1-bit MinIsBlack and 8-bit MinIsWhite, the two cases stored the other way round.
      if (invert)
        for (int i = 0; i < image->rowbytes; ++i) dst[i] = ~dst[i];
      // After the inversion, because that flips the padding bits as well: a row 10 pixels wide has
      // 6 of them in its second byte.
      if (bits == 1) ClearRowTail(dst, w);
    }
  }
  return true;
}

// An existing file at path is truncated on opening, and a failure later on does not remove what
// was written.
bool WriteTiff(const std::string& path, const Raster& image,
               std::string* error) {
  InstallTiffHandlers();
  TiffCloser file{TIFFOpen(path.c_str(), "w")};
  TIFF* tif = file.tif;
  if (tif == nullptr) {
    *error = TiffFailure("cannot create");
    return false;
  }
  const bool bilevel = image.bpp == 1;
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
  TIFFSetField(tif, TIFFTAG_COMPRESSION,
               bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW);
  // Comes after the size, depth and sample tags, from which libtiff works out its default strip. A
  // bilevel page becomes one strip.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP,
               bilevel ? static_cast<std::uint32_t>(image.height)
                       : TIFFDefaultStripSize(tif, 0));
  // Written only when both are known; otherwise the tags stay absent and ReadTiff gives 0 for them
  // again.
  if (image.xdpi > 0 && image.ydpi > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(image.xdpi));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(image.ydpi));
  }
  std::vector<unsigned char> line(static_cast<std::size_t>(image.rowbytes));
  for (int y = 0; y < image.height; ++y) {
    // libtiff takes a writable buffer and may alter it, so each row goes through a copy and the
    // caller's image stays as it was.
    std::memcpy(line.data(), image.row(y), line.size());
    if (TIFFWriteScanline(tif, line.data(), static_cast<std::uint32_t>(y), 0) <
        0) {
      *error = TiffFailure("write error");
      return false;
    }
  }
  // Closing flushes the last data and writes the directory, and TIFFClose returns nothing, so an
  // error there shows only in the handler's message. Hence the explicit close before the check,
  // with the closer disarmed first.
  file.tif = nullptr;
  TIFFClose(tif);
  if (g_tiff_message[0]) {
    *error = TiffFailure("write error");
    return false;
  }
  return true;
}

}  // namespace skewmend::tool
