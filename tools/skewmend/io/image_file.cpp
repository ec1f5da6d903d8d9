/*
 * Chooses the reader or writer for an image by its format, and copies input that cannot seek into
 * a temporary file that can. OpenImage gets a descriptor, tells the format from up to 12 bytes at
 * its start, rewinds it and hands it to the format's reader. WritePageFile goes the other way: the
 * format comes from the extension, then the output is opened, the page fitted, added and finished,
 * and Commit comes last, reached only when each step before it succeeded. Readers and single-page
 * writers leave the file's name out of their messages, so the functions here put it in front.
 */
#include "io/image_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "io/bytes.h"
#include "io/safe_output.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

namespace {

// The extension keeps its dot: "scan.TIF" gives ".tif". A name that is nothing but a dot and
// letters, such as ".png", has no extension and gives an empty string.
std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // The lambda takes unsigned char because std::tolower is undefined for the negative values a
  // plain char can hold.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// BMP needs no test, since FormatBuiltIn is true for it in any build. With PNG and JPEG built in
// but not TIFF the list is "BMP, PNG, JPEG".
std::string BuiltInFormats() {
  std::string list = "BMP";
  for (FileFormat f : {FileFormat::kPng, FileFormat::kTiff, FileFormat::kJpeg})
    if (FormatBuiltIn(f)) list += std::string(", ") + FormatName(f);
  return list;
}

// At most eight bytes, so that a message stays short: 0x47 0x49 0x46 gives "47 49 46".
std::string HexStart(const unsigned char* bytes, std::size_t size) {
  std::string hex;
  // Just enough for a space, two digits and the terminating null.
  char b[4];
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 8); ++i) {
    std::snprintf(b, sizeof b, "%s%02x", i ? " " : "", bytes[i]);
    hex += b;
  }
  return hex;
}

// The most of a pipe kept to be read: the largest page the tool takes,
// uncompressed, and room for its headers.  A pipe that goes on past it is
// no image the tool could read (or one that is better named as a file).
constexpr std::uint64_t kMaxSpooledInput =
    kMaxPixelBytes + (std::uint64_t{16} << 20);

// A stream that may be a pipe (standard input, a named pipe, a device),
// kept in an unnamed temporary file so that the readers can seek; `name`
// is the stream's for messages.  Standard input that is a file is read
// where it lies.
int SpoolStream(int source, const std::string& name, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset.
  const bool named = tmp != nullptr && *tmp;
  const std::string folder = named ? tmp : "/tmp";
  // Where a failure is said to lie, so that the user knows what to free or
  // point elsewhere.
  const std::string place =
      named ? "TMPDIR " + folder : "the temporary folder " + folder;
#ifdef _WIN32
  std::FILE* spool = std::tmpfile();
  const int fd = spool != nullptr ? dup(_fileno(spool)) : -1;
  if (spool != nullptr) std::fclose(spool);
  // In text mode the C runtime would change line endings inside the image and take a Ctrl-Z byte
  // for the end.
  _setmode(source, _O_BINARY);
#else
  struct stat st;
  // Only at offset 0, because OpenImage seeks to the start of what it gets. If something has
  // already read part of the file, the copy below holds just what is left, and its start is the
  // right one.
  if (source == 0 && fstat(0, &st) == 0 && S_ISREG(st.st_mode) &&
      lseek(0, 0, SEEK_CUR) == 0) {
    // A duplicate, so that whoever closes the result does not close standard input. If none can be
    // had, the stream is copied after all.
    const int own = fcntl(0, F_DUPFD_CLOEXEC, 0);
    if (own >= 0) return own;
  }
  std::string spool_name = folder + "/.skewmend-stdin.XXXXXX";
  // mkstemp replaces the X's in spool_name itself, so the name must be a writable string and is
  // the real one by the next line.
  const int fd = mkstemp(spool_name.data());
  // The name goes at once and the data stays for as long as a descriptor is open, so no file is
  // left behind however the program ends.
  if (fd >= 0) unlink(spool_name.c_str());
#endif
  if (fd < 0) {
    *error = name + ": cannot make a temporary file in " + place + ": " +
             std::strerror(errno);
    return -1;
  }
  // A stream may never end (/dev/zero): spooling stops as soon as its
  // first bytes are those of no image, and past the largest input the tool
  // takes.
  char buffer[1 << 16];
  unsigned char start[12];
  std::size_t got = 0;
  std::uint64_t total = 0;
  for (;;) {
    const auto n = read(source, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = name + ": cannot read: " + std::strerror(errno);
      close(fd);
      return -1;
    }
    total += static_cast<std::uint64_t>(n);
    // Tested before the write, so the temporary file never grows past the limit; a stream of
    // exactly that size is still taken.
    if (total > kMaxSpooledInput) {
      *error = name + ": more than " + std::to_string(kMaxSpooledInput >> 20) +
               " MiB and not ended, more than the largest page the tool "
               "reads takes uncompressed; give a file that large by its name "
               "instead of '-'";
      close(fd);
      return -1;
    }
    if (!WriteFully(fd, buffer, static_cast<std::size_t>(n))) {
      *error = name + ": cannot keep it in " + place +
               " to read it: " + std::strerror(errno);
      close(fd);
      return -1;
    }
    // A pipe may hand over a few bytes at a time, so the first 12 are gathered over as many rounds
    // as it takes.
    for (auto i = 0; i < n && got < sizeof start; ++i)
      start[got++] = static_cast<unsigned char>(buffer[i]);
    FileFormat format;
    // Waits for all 12 bytes, as a shorter start could still become a known format. Leaving the
    // loop is no failure here: the descriptor is returned, and OpenImage finds the same unknown
    // start and words the refusal.
    if (got == sizeof start && !FormatOfContent(start, got, &format))
      break;  // what was read tells the reader enough to refuse it
  }
  // The offset now lies at the end of the copy, so the caller must seek back before reading. The
  // source is still open and the caller's to close.
  return fd;
}

using SinglePageRead = bool (*)(std::FILE*, const ReadSettings&, Page*,
                                std::string*);

// Adapts a plain read function to ImageReader. It takes over the descriptor and closes it when
// destroyed, so the code that makes one must not close it too.
class SinglePageReader : public ImageReader {
 public:
  SinglePageReader(FileFormat format, int fd, SinglePageRead read,
                   const ReadSettings& settings)
      : format_(format), fd_(fd), read_(read), settings_(settings) {}
  ~SinglePageReader() override { close(fd_); }
  FileFormat format() const override { return format_; }
  int pages() const override { return 1; }
  bool Read(int index, Page* page, std::string* error) override {
    if (index != 0) {
      *error = "has one page only";
      return false;
    }
    // fclose below closes the descriptor under the FILE; the duplicate takes that, and fd_ stays
    // open for the destructor.
    std::FILE* file = fdopen(dup(fd_), "rb");
    if (file == nullptr) {
      *error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    *page = Page{};
    const bool ok = read_(file, settings_, page, error);
    std::fclose(file);
    return ok;
  }

 private:
  FileFormat format_;
  int fd_;
  SinglePageRead read_;
  ReadSettings settings_;
};

// Writes the page within Add and holds nothing back for Finish. The descriptor is only borrowed,
// so there is no destructor to close it.
class SinglePageWriter : public ImageWriter {
 public:
  SinglePageWriter(FileFormat format, int fd, const WriteSettings& settings)
      : format_(format), fd_(fd), settings_(settings) {}
  bool Add(const Page& page, std::string* error) override {
    if (written_) {
      *error = std::string("a ") + FormatName(format_) +
               " file holds one page; write a TIFF file for many, or pick "
               "one with --page N";
      return false;
    }
    // Set before the write, so a page that failed counts too: a second Add is refused and Finish
    // returns true. The caller therefore has to heed what Add returned.
    written_ = true;
    switch (format_) {
      case FileFormat::kBmp:
        return WriteBmp(fd_, page, error);
      case FileFormat::kPng:
        return WritePng(fd_, page, settings_, error);
      // Only JPEG comes here, as MakeImageWriter gives TIFF a writer of its own.
      default:
        return WriteJpeg(fd_, page, settings_.jpeg_quality, error);
    }
  }
  bool Finish(std::string* error) override {
    if (!written_) *error = "no page to write";
    return written_;
  }

 private:
  FileFormat format_;
  int fd_;
  WriteSettings settings_;
  bool written_ = false;
};

}  // namespace

const char* FormatName(FileFormat format) {
  switch (format) {
    case FileFormat::kBmp:
      return "BMP";
    case FileFormat::kPng:
      return "PNG";
    case FileFormat::kJpeg:
      return "JPEG";
    // TIFF is the default here and in FormatBuiltIn, so a format added to the enum would pass for
    // TIFF until it has a case in both.
    default:
      return "TIFF";
  }
}

bool FormatBuiltIn(FileFormat format) {
  switch (format) {
    case FileFormat::kBmp:
      return true;
    case FileFormat::kPng:
#ifdef SKEWMEND_TOOL_PNG
      return true;
#else
      return false;
#endif
    case FileFormat::kJpeg:
#ifdef SKEWMEND_TOOL_JPEG
      return true;
#else
      return false;
#endif
    default:
#ifdef SKEWMEND_TOOL_TIFF
      return true;
#else
      return false;
#endif
  }
}

bool FormatHoldsManyPages(FileFormat format) {
  return format == FileFormat::kTiff;
}

// Takes the name without a dot, in any case, and leaves *format as it was when the name is
// unknown.
bool FormatOfName(const std::string& name, FileFormat* format) {
  std::string n = name;
  std::transform(n.begin(), n.end(), n.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (n == "bmp" || n == "dib")
    *format = FileFormat::kBmp;
  else if (n == "png")
    *format = FileFormat::kPng;
  else if (n == "tif" || n == "tiff")
    *format = FileFormat::kTiff;
  else if (n == "jpg" || n == "jpeg")
    *format = FileFormat::kJpeg;
  else
    return false;
  return true;
}

bool FormatOfPath(const std::string& path, FileFormat* format,
                  std::string* error) {
  const std::string ext = LowerExtension(path);
  // substr(1) drops the dot and is reached only when there is one. A path ending in a bare dot,
  // "scan.", gives an empty name, which is unknown.
  if (ext.empty() || !FormatOfName(ext.substr(1), format)) {
    *error = path + ": cannot tell the image format from " +
             (ext.empty() ? std::string("a name without an extension")
                          : "the extension '" + ext + "'") +
             " (use .bmp, .png, .tif, .tiff, .jpg or .jpeg, or --format)";
    return false;
  }
  // By now *format is set, even where the result is false because the build lacks that format.
  if (!FormatBuiltIn(*format)) {
    *error = path + ": this build of skewmend has no " + FormatName(*format) +
             " support (only " + BuiltInFormats() + ")";
    return false;
  }
  return true;
}

// Each test checks the length before it looks at the bytes, so a start of any size will do, even
// none. 49 49 2a 00 is a little-endian TIFF, 4d 4d 00 2b a big-endian BigTIFF. For BMP two letters
// are enough: a text that begins with "BM" is taken for one.
bool FormatOfContent(const unsigned char* b, std::size_t n,
                     FileFormat* format) {
  if (n >= 2 && b[0] == 'B' && b[1] == 'M')
    *format = FileFormat::kBmp;
  else if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0)
    *format = FileFormat::kPng;
  else if (n >= 4 &&  // classic TIFF (42) or BigTIFF (43)
           ((b[0] == 'I' && b[1] == 'I' && (b[2] == 42 || b[2] == 43) &&
             b[3] == 0) ||
            (b[0] == 'M' && b[1] == 'M' && b[2] == 0 &&
             (b[3] == 42 || b[3] == 43))))
    *format = FileFormat::kTiff;
  else if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF)
    *format = FileFormat::kJpeg;
  else
    return false;
  return true;
}

const char kKeepDamagedHint[] = "; --keep-damaged reads what there is of it";

std::unique_ptr<ImageReader> OpenImage(const std::string& path,
                                       std::string* error) {
  return OpenImage(path, ReadSettings{}, error);
}

std::unique_ptr<ImageReader> OpenImage(const std::string& path,
                                       const ReadSettings& settings,
                                       std::string* error) {
  const std::string name = path == "-" ? "standard input" : path;
  int fd;
  if (path == "-") {
    fd = SpoolStream(0, name, error);
    if (fd < 0) return nullptr;
  } else {
    struct stat st;
    // Asked before opening, because POSIX systems let a folder be opened for reading and fail only
    // at the first read.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      *error = path + ": is a folder, not an image file";
      return nullptr;
    }
#ifdef _WIN32
    fd = _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
#endif
    if (fd < 0) {
      *error = path + ": cannot open: " + std::strerror(errno);
      return nullptr;
    }
    // A named pipe or a device is read as standard input is.
    if (fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) {
      // The copy takes the place of fd, and the original is closed whether or not copying worked.
      const int spool = SpoolStream(fd, name, error);
      close(fd);
      if (spool < 0) return nullptr;
      fd = spool;
    }
  }
  unsigned char start[12] = {};
  std::size_t got = 0;
#ifdef _WIN32
  _lseek(fd, 0, SEEK_SET);
#else
  // Needed after SpoolStream, which leaves the offset behind the last byte it wrote.
  lseek(fd, 0, SEEK_SET);
#endif
  for (;;) {
    // One read may return less than asked, so it goes on until 12 bytes are there or no more come;
    // a 5-byte file ends with got at 5.
    const auto n = read(fd, start + got, static_cast<unsigned>(12 - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == 12) break;
  }
#ifdef _WIN32
  _lseek(fd, 0, SEEK_SET);
#else
  // Back to the start, since the readers expect the whole file, first bytes included.
  lseek(fd, 0, SEEK_SET);
#endif
  FileFormat format;
  if (!FormatOfContent(start, got, &format)) {
    *error = got == 0 ? name + ": is empty"
                      : name + ": is not an image file skewmend reads (" +
                            BuiltInFormats() + "); it starts with " +
                            HexStart(start, got);
    close(fd);
    return nullptr;
  }
  if (!FormatBuiltIn(format)) {
    *error = name + ": is a " + FormatName(format) +
             " file; this build of skewmend reads only " + BuiltInFormats();
    close(fd);
    return nullptr;
  }
  switch (format) {
    case FileFormat::kTiff: {
      std::string why;
      auto reader = OpenTiff(fd, settings, &why);
      // Closed here whether or not a reader came back, unlike in the cases below, where the
      // SinglePageReader keeps fd and closes it.
      close(fd);
      if (!reader) *error = name + ": " + why;
      return reader;
    }
    case FileFormat::kPng:
      return std::make_unique<SinglePageReader>(format, fd, ReadPng, settings);
    case FileFormat::kJpeg:
      return std::make_unique<SinglePageReader>(format, fd, ReadJpeg, settings);
    default:
      return std::make_unique<SinglePageReader>(format, fd, ReadBmp, settings);
  }
}

std::unique_ptr<ImageWriter> MakeImageWriter(FileFormat format, int fd,
                                             const WriteSettings& settings) {
  if (format == FileFormat::kTiff) return MakeTiffWriter(fd);
  return std::make_unique<SinglePageWriter>(format, fd, settings);
}

Page FitPageToFormat(Page page, FileFormat format,
                     std::vector<std::string>* changes) {
  // Only the raster is replaced; the colour profile and the page's other fields go on unchanged.
  // Pages of 8 or 24 bits pass through as they are.
  if (format == FileFormat::kJpeg && page.raster.bpp == 1) {
    page.raster = ConvertDepth(page.raster, 8);
    changes->push_back("written as 8-bit grey (JPEG has no 1-bit pages)");
  }
  return page;
}

// Takes the first page only, even of a file that holds more. *image is left alone on failure.
bool ReadImageFile(const std::string& path, Raster* image, std::string* error) {
  auto reader = OpenImage(path, error);
  if (!reader) return false;
  Page page;
  std::string why;
  // OpenImage's messages name the file already, a reader's do not, hence the separate string.
  if (!reader->Read(0, &page, &why)) {
    *error = path + ": " + why;
    return false;
  }
  *image = std::move(page.raster);
  return true;
}

bool WritePageFile(const std::string& path, Page page,
                   const WriteSettings& settings,
                   const std::vector<std::string>& inputs,
                   const OutputPolicy& policy,
                   std::vector<std::string>* changes, std::string* error) {
  FileFormat format;
  // Comes before the output is opened, so that a name with an unusable extension touches nothing
  // on disk.
  if (!FormatOfPath(path, &format, error)) return false;
  SafeOutput out;
  if (!out.Open(path, inputs, policy, error)) return false;
  auto writer = MakeImageWriter(format, out.fd(), settings);
  std::string why;
  // Finish runs only if Add succeeded, which SinglePageWriter relies on. A failure in either
  // returns without Commit.
  if (!writer->Add(FitPageToFormat(std::move(page), format, changes), &why) ||
      !writer->Finish(&why)) {
    *error = path + ": " + why;
    return false;
  }
  return out.Commit(error);
}

bool WriteImageFile(const std::string& path, const Raster& image,
                    std::string* error) {
  OutputPolicy replace;
  replace.overwrite = true;
  Page page;
  page.raster = image;
  // Dropped at the end: a 1-bit image written to a .jpg name becomes 8-bit grey without the caller
  // being told.
  std::vector<std::string> changes;
  return WritePageFile(path, std::move(page), WriteSettings{}, {}, replace,
                       &changes, error);
}

int DpiToPixelsPerMetre(int dpi) {
  // Rounded up, as the library's bitmap dump writes it.
  return dpi > 0 ? static_cast<int>((dpi * 10000LL + 253) / 254) : 0;
}

// Rounds to the nearest, which undoes the rounding up above: 11812 gives (3000248 + 5000) / 10000
// = 300. Values of 100000000 or more count as no resolution, like zero and negative ones; the
// bound keeps the product within long long and the result within int.
int PixelsPerMetreToDpi(long long ppm) {
  return ppm > 0 && ppm < 100000000
             ? static_cast<int>((ppm * 254 + 5000) / 10000)
             : 0;
}

}  // namespace skewmend::tool
