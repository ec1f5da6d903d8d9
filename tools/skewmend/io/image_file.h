// Reading and writing image files: BMP always; PNG, TIFF and JPEG where the
// tool was built with libpng, libtiff and libjpeg.  An input's format is
// told by its first bytes, an output's by --format or its extension.  Each
// format lives in its own file behind the reader and writer below; every
// output reaches the disk through SafeOutput.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "io/raster.h"
#include "io/safe_output.h"

namespace skewmend::tool {

enum class FileFormat { kBmp, kPng, kTiff, kJpeg };

// One page and what its file said about it beside the pixels.
struct Page {
  Raster raster;                   // with its resolution, 0 when none given
  std::vector<unsigned char> icc;  // the colour profile, passed through
  int tiff_compression = 0;        // the TIFF page's compression, 0 if none
  // What the reader changed so that the library can take the page ("16-bit
  // samples reduced to 8 bits"); empty when the page is as stored.
  std::vector<std::string> conversions;
};

const char* FormatName(FileFormat format);
bool FormatBuiltIn(FileFormat format);
// .bmp, .png, .tif/.tiff, .jpg/.jpeg (any case).  False with a message
// naming the file for another extension or a format this build lacks.
bool FormatOfPath(const std::string& path, FileFormat* format,
                  std::string* error);
// "bmp", "png", "tiff" (or "tif"), "jpeg" (or "jpg").
bool FormatOfName(const std::string& name, FileFormat* format);
// From a file's first bytes (at least 12 of them, fewer for a short file).
bool FormatOfContent(const unsigned char* bytes, std::size_t size,
                     FileFormat* format);
// TIFF holds any number of pages; the others one.
bool FormatHoldsManyPages(FileFormat format);

class ImageReader {
 public:
  virtual ~ImageReader() = default;
  virtual FileFormat format() const = 0;
  virtual int pages() const = 0;
  // Pages are read in any order; messages do not name the file.
  virtual bool Read(int index, Page* page, std::string* error) = 0;
};

struct ReadSettings {
  // A cut-off or damaged file (a JPEG whose data ends early or does not
  // decode, a PNG or TIFF that stops in its rows) is refused; with this set
  // its page is what decodes, the rest left as the decoder fills it (grey
  // in a JPEG, white paper in the others), and a note says so.  No bound on
  // memory is relaxed.
  bool keep_damaged = false;
};

// What a refusal of a damaged file adds to say what the user can do.
extern const char kKeepDamagedHint[];

// `path` "-" is standard input.  Null with a message naming the file for a
// folder, a file that cannot be opened or one of no known format.
std::unique_ptr<ImageReader> OpenImage(const std::string& path,
                                       const ReadSettings& settings,
                                       std::string* error);
std::unique_ptr<ImageReader> OpenImage(const std::string& path,
                                       std::string* error);

// How hard PNG is compressed: fast (the default: about the size libpng's
// default gives, in a third of its time), or small (libpng at zlib's
// highest level and every row filter tried).
enum class PngCompression { kFast, kSmall };

struct WriteSettings {
  int jpeg_quality = 90;
  PngCompression png = PngCompression::kFast;
  // A picture for people to look at (an overlay, a report's thumbnail): PNG
  // compressed quickly and without row filters, which these drawn and dimmed
  // pictures do not need.
  bool review_picture = false;
};

class ImageWriter {
 public:
  virtual ~ImageWriter() = default;
  // Pages in order; a single-page format refuses a second one.
  virtual bool Add(const Page& page, std::string* error) = 0;
  virtual bool Finish(std::string* error) = 0;
};

// Writes to `fd`, which stays the caller's.
std::unique_ptr<ImageWriter> MakeImageWriter(FileFormat format, int fd,
                                             const WriteSettings& settings);

// The page as `format` can store it: JPEG has no 1-bit pages (written as
// 8-bit grey).  Each change is added to `changes`.  A page moved in is
// returned without a copy of its pixels when it needs no change.
Page FitPageToFormat(Page page, FileFormat format,
                     std::vector<std::string>* changes);

// One page to `path`, its format told by the extension, through SafeOutput
// under `policy` (`inputs` are the files the run read); what the format
// needed changed is added to `changes`.  False with a message naming the
// file.
bool WritePageFile(const std::string& path, Page page,
                   const WriteSettings& settings,
                   const std::vector<std::string>& inputs,
                   const OutputPolicy& policy,
                   std::vector<std::string>* changes, std::string* error);

// A whole single-page file, for tests.  WriteImageFile replaces `path` if it
// exists.
bool ReadImageFile(const std::string& path, Raster* image, std::string* error);
bool WriteImageFile(const std::string& path, const Raster& image,
                    std::string* error);

// The format readers and writers; messages do not name the file.  Readers
// take a file open at its start, writers a descriptor they duplicate.
bool ReadBmp(std::FILE* file, const ReadSettings& settings, Page* page,
             std::string* error);
bool WriteBmp(int fd, const Page& page, std::string* error);
bool ReadPng(std::FILE* file, const ReadSettings& settings, Page* page,
             std::string* error);
bool WritePng(int fd, const Page& page, const WriteSettings& settings,
              std::string* error);
bool ReadJpeg(std::FILE* file, const ReadSettings& settings, Page* page,
              std::string* error);
bool WriteJpeg(int fd, const Page& page, int quality, std::string* error);
std::unique_ptr<ImageReader> OpenTiff(int fd, const ReadSettings& settings,
                                      std::string* error);
std::unique_ptr<ImageWriter> MakeTiffWriter(int fd);

// Pixels per metre from dots per inch and back, rounded.
int DpiToPixelsPerMetre(int dpi);
int PixelsPerMetreToDpi(long long ppm);

}  // namespace skewmend::tool
