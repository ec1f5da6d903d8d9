// JPEG through libjpeg-turbo: 8-bit grey and 24-bit colour, read and written
// with the JFIF resolution and the colour profile (APP2 markers).  CMYK
// files are refused: the library has no four-channel pages.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "image_file.h"

namespace skewmend::tool {

namespace {

// libjpeg reports errors by longjmp; everything the jump must not lose lives
// here, outside the function that calls setjmp.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
};

void OnJpegError(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void OnJpegMessage(j_common_ptr, int) {}  // warnings are not failures

struct JpegRead {
  jpeg_decompress_struct info;
  JpegErrors errors;
  unsigned char* icc = nullptr;
  unsigned icc_size = 0;
};

// The claims small enough to take from any file, and how many raw bytes a
// compressed byte may stand for beyond them.
constexpr double kMinClaimChecked = 16.0 * 1024 * 1024;
constexpr double kMaxCompression = 4096;

// The file's size from where it stands to its end, or -1 when it cannot be
// told (a pipe).
long RemainingBytes(std::FILE* file) {
  const long at = std::ftell(file);
  if (at < 0 || std::fseek(file, 0, SEEK_END) != 0) return -1;
  const long end = std::ftell(file);
  if (std::fseek(file, at, SEEK_SET) != 0) return -1;
  return end < at ? -1 : end - at;
}

bool DecodeJpeg(JpegRead* r, std::FILE* file, Page* page, std::string* error) {
  Raster* image = &page->raster;
  const long file_size = RemainingBytes(file);
  if (setjmp(r->errors.jump)) {
    *error = std::string("malformed JPEG file: ") + r->errors.message;
    return false;
  }
  jpeg_stdio_src(&r->info, file);
  jpeg_save_markers(&r->info, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&r->info, TRUE);
  const J_COLOR_SPACE space = r->info.jpeg_color_space;
  if (space == JCS_CMYK || space == JCS_YCCK) {
    *error = "CMYK JPEG is not supported (grey or colour are)";
    return false;
  }
  if (r->info.image_width > static_cast<unsigned>(kMaxSide) ||
      r->info.image_height > static_cast<unsigned>(kMaxSide)) {
    *error = "unsupported image size " + std::to_string(r->info.image_width) +
             "x" + std::to_string(r->info.image_height);
    return false;
  }
  const bool grey = r->info.num_components == 1;
  // A few bytes may claim a huge image, which libjpeg would decode as grey
  // where the data runs out: refuse a claim the file is far too small for
  // (a blank page compresses about 200 times; 4096 leaves room to spare).
  const double claimed = static_cast<double>(r->info.image_width) *
                         r->info.image_height * (grey ? 1 : 3);
  if (file_size > 0 && claimed > kMinClaimChecked &&
      claimed > kMaxCompression * static_cast<double>(file_size)) {
    *error = "a JPEG image of " + std::to_string(r->info.image_width) + "x" +
             std::to_string(r->info.image_height) + " pixels cannot be in " +
             std::to_string(file_size) + " bytes";
    return false;
  }
  r->info.mem->max_memory_to_use = static_cast<long>(kMaxPixelBytes);
  r->info.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  if (jpeg_read_icc_profile(&r->info, &r->icc, &r->icc_size))
    page->icc.assign(r->icc, r->icc + r->icc_size);
  if (r->info.saw_JFIF_marker && r->info.X_density > 0 &&
      r->info.Y_density > 0) {
    if (r->info.density_unit == 1) {
      image->xdpi = r->info.X_density;
      image->ydpi = r->info.Y_density;
    } else if (r->info.density_unit == 2) {  // dots per centimetre
      image->xdpi = (r->info.X_density * 254 + 50) / 100;
      image->ydpi = (r->info.Y_density * 254 + 50) / 100;
    }
  }
  const int xdpi = image->xdpi, ydpi = image->ydpi;
  jpeg_start_decompress(&r->info);
  if (!AllocateRasterForOverwrite(static_cast<int>(r->info.output_width),
                                  static_cast<int>(r->info.output_height),
                                  grey ? 8 : 24, image, error))
    return false;
  image->xdpi = xdpi;
  image->ydpi = ydpi;
  while (r->info.output_scanline < r->info.output_height) {
    JSAMPROW row = image->row(static_cast<int>(r->info.output_scanline));
    jpeg_read_scanlines(&r->info, &row, 1);
  }
  jpeg_finish_decompress(&r->info);
  return true;
}

struct JpegWrite {
  jpeg_compress_struct info;
  JpegErrors errors;
};

bool EncodeJpeg(JpegWrite* w, std::FILE* file, const Page& page, int quality,
                std::string* error) {
  const Raster& image = page.raster;
  if (setjmp(w->errors.jump)) {
    *error = std::string("JPEG write failed: ") + w->errors.message;
    return false;
  }
  jpeg_stdio_dest(&w->info, file);
  w->info.image_width = static_cast<JDIMENSION>(image.width);
  w->info.image_height = static_cast<JDIMENSION>(image.height);
  w->info.input_components = image.bpp == 24 ? 3 : 1;
  w->info.in_color_space = image.bpp == 24 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&w->info);
  jpeg_set_quality(&w->info, quality, TRUE);
  if (image.xdpi > 0 && image.ydpi > 0) {
    w->info.write_JFIF_header = TRUE;
    w->info.density_unit = 1;
    w->info.X_density = static_cast<UINT16>(image.xdpi);
    w->info.Y_density = static_cast<UINT16>(image.ydpi);
  }
  jpeg_start_compress(&w->info, TRUE);
  if (!page.icc.empty())
    jpeg_write_icc_profile(&w->info, page.icc.data(),
                           static_cast<unsigned>(page.icc.size()));
  while (w->info.next_scanline < w->info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        image.row(static_cast<int>(w->info.next_scanline)));
    jpeg_write_scanlines(&w->info, &row, 1);
  }
  jpeg_finish_compress(&w->info);
  return true;
}

}  // namespace

bool ReadJpeg(std::FILE* file, Page* page, std::string* error) {
  JpegRead r;
  r.info.err = jpeg_std_error(&r.errors.manager);
  r.errors.manager.error_exit = OnJpegError;
  r.errors.manager.emit_message = OnJpegMessage;
  jpeg_create_decompress(&r.info);
  const bool ok = DecodeJpeg(&r, file, page, error);
  jpeg_destroy_decompress(&r.info);
  std::free(r.icc);
  return ok;
}

bool WriteJpeg(int fd, const Page& page, int quality, std::string* error) {
  if (page.raster.bpp != 8 && page.raster.bpp != 24) {
    *error = "JPEG holds 8-bit grey or 24-bit colour only";
    return false;
  }
  std::FILE* file = fdopen(dup(fd), "wb");
  if (file == nullptr) {
    *error = "cannot write";
    return false;
  }
  JpegWrite w;
  w.info.err = jpeg_std_error(&w.errors.manager);
  w.errors.manager.error_exit = OnJpegError;
  w.errors.manager.emit_message = OnJpegMessage;
  jpeg_create_compress(&w.info);
  bool ok = EncodeJpeg(&w, file, page, quality, error);
  jpeg_destroy_compress(&w.info);
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    *error = "write error";
  }
  return ok;
}

}  // namespace skewmend::tool
