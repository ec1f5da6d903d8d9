/*
 * Chooses a codec from a path's extension and runs it. Reading and writing both pass through
 * FormatOfPath first, so an unknown or unbuilt format fails before any codec is called. The codecs
 * leave their message in `why` without the file's name, and the callers here put the path in
 * front. The two resolution helpers convert between dots per inch and the pixels per metre that
 * BMP headers hold.
 */
#include "image_file.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace skewmend::tool {

namespace {

std::string LowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
  // char can hold in a non-ASCII name.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ext;
}

const char* FormatName(FileFormat format) {
  switch (format) {
    case FileFormat::kBmp:
      return "BMP";
    case FileFormat::kPng:
      return "PNG";
    default:
      return "TIFF";
  }
}

}  // namespace

// TIFF is the default case here and in FormatName, so a new format would pass for TIFF until it
// gets its own case.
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
    default:
#ifdef SKEWMEND_TOOL_TIFF
      return true;
#else
      return false;
#endif
  }
}

bool FormatOfPath(const std::string& path, FileFormat* format,
                  std::string* error) {
  const std::string ext = LowerExtension(path);
  if (ext == ".bmp" || ext == ".dib") {
    *format = FileFormat::kBmp;
  } else if (ext == ".png") {
    *format = FileFormat::kPng;
  } else if (ext == ".tif" || ext == ".tiff") {
    *format = FileFormat::kTiff;
  } else {
    *error = path + ": unknown image file type '" + ext +
             "' (use .bmp, .png, .tif or .tiff)";
    return false;
  }
  if (!FormatBuiltIn(*format)) {
    *error = path + ": this build of skewmend has no " + FormatName(*format) +
             " support (only BMP)";
    return false;
  }
  return true;
}

bool ReadImageFile(const std::string& path, Raster* image, std::string* error) {
  FileFormat format;
  if (!FormatOfPath(path, &format, error)) return false;
  std::string why;
  bool ok = false;
  switch (format) {
    case FileFormat::kBmp:
      ok = ReadBmp(path, image, &why);
      break;
    case FileFormat::kPng:
      ok = ReadPng(path, image, &why);
      break;
    case FileFormat::kTiff:
      ok = ReadTiff(path, image, &why);
      break;
  }
  if (!ok) *error = path + ": " + why;
  return ok;
}

bool WriteImageFile(const std::string& path, const Raster& image,
                    std::string* error) {
  FileFormat format;
  if (!FormatOfPath(path, &format, error)) return false;
  // The format was taken from `path` above, since this name ends in .partial. Staying in the same
  // directory lets the rename work within one file system.
  const std::string partial = path + ".partial";
  std::string why;
  bool ok = false;
  std::error_code ec;
  try {
    switch (format) {
      case FileFormat::kBmp:
        ok = WriteBmp(partial, image, &why);
        break;
      case FileFormat::kPng:
        ok = WritePng(partial, image, &why);
        break;
      case FileFormat::kTiff:
        ok = WriteTiff(partial, image, &why);
        break;
    }
  } catch (...) {
    std::filesystem::remove(partial, ec);
    throw;
  }
  if (ok) {
    std::filesystem::rename(partial, path, ec);
    if (ec) {
      ok = false;
      // The message is built before the cleanup below, which reuses `ec`.
      why = "cannot put the file in place: " + ec.message();
    }
  }
  if (!ok) {
    std::filesystem::remove(partial, ec);
    *error = path + ": " + why;
  }
  return ok;
}

int DpiToPixelsPerMetre(int dpi) {
  // Rounded up, as the library's bitmap dump writes it.
  return dpi > 0 ? static_cast<int>((dpi * 10000LL + 253) / 254) : 0;
}

int PixelsPerMetreToDpi(long long ppm) {
  // Rounds to nearest, so 11812 comes back as 3005248 / 10000 = 300. Zero, negative or huge values
  // give 0, and the upper bound keeps the result within an int.
  return ppm > 0 && ppm < 100000000
             ? static_cast<int>((ppm * 254 + 5000) / 10000)
             : 0;
}

}  // namespace skewmend::tool
