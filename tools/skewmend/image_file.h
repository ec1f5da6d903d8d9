// Reading and writing image files: BMP always, PNG and TIFF where the tool
// was built with libpng and libtiff.  The format follows the file name's
// extension.
#pragma once

#include <string>

#include "raster.h"

namespace skewmend::tool {

enum class FileFormat { kBmp, kPng, kTiff };

// By extension (.bmp, .png, .tif or .tiff, any case).  False with a message
// naming the file for another extension or a format this build lacks.
bool FormatOfPath(const std::string& path, FileFormat* format,
                  std::string* error);
bool FormatBuiltIn(FileFormat format);

// Error messages name the file.
bool ReadImageFile(const std::string& path, Raster* image, std::string* error);

// Writes through a temporary file beside `path` and renames it into place,
// so a failed write leaves no file that looks like a result.
bool WriteImageFile(const std::string& path, const Raster& image,
                    std::string* error);

// The format readers and writers; messages do not name the file.
bool ReadBmp(const std::string& path, Raster* image, std::string* error);
bool WriteBmp(const std::string& path, const Raster& image, std::string* error);
bool ReadPng(const std::string& path, Raster* image, std::string* error);
bool WritePng(const std::string& path, const Raster& image, std::string* error);
bool ReadTiff(const std::string& path, Raster* image, std::string* error);
bool WriteTiff(const std::string& path, const Raster& image,
               std::string* error);

// Pixels per metre from dots per inch and back, rounded.
int DpiToPixelsPerMetre(int dpi);
int PixelsPerMetreToDpi(long long ppm);

}  // namespace skewmend::tool
