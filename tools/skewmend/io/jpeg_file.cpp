// JPEG through libjpeg-turbo: 8-bit grey and 24-bit colour, read and written
// with the JFIF resolution and the colour profile (APP2 markers).  CMYK
// files are refused: the library has no four-channel pages.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "io/image_file.h"

namespace skewmend::tool {

namespace {

// libjpeg reports errors by longjmp; everything the jump must not lose lives
// here, outside the function that calls setjmp.
struct JpegErrors {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = "";
  // Reading: whether a damaged file is read on, and the first fault seen.
  bool keep_damaged = false;
  bool truncated = false;
  // Where the headers themselves are cut off or damaged there is nothing to
  // keep.
  bool past_headers = false;
  char fault[JMSG_LENGTH_MAX] = "";
};

void OnJpegError(j_common_ptr info) {
  const int system_error = errno;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  // libjpeg's own guess ("out of disk space?") gives way to what the system
  // said.
  if (info->err->msg_code == JERR_FILE_WRITE && system_error != 0)
    std::snprintf(errors->message, sizeof errors->message, "cannot write: %s",
                  std::strerror(system_error));
  else
    (*info->err->format_message)(info, errors->message);
  std::longjmp(errors->jump, 1);
}

void IgnoreJpegMessage(j_common_ptr, int) {}

// libjpeg warns, and goes on, where the data ends early or does not decode:
// the rows it then makes up are no part of the picture, so the read fails
// unless a damaged file is to be kept.  A warning about what surrounds the
// pixels (a profile, a colour transform's code, the JFIF version) is not a
// fault.
void OnJpegMessage(j_common_ptr info, int level) {
  if (level >= 0) return;  // libjpeg's traces
  const int code = info->err->msg_code;
  if (code == JWRN_ADOBE_XFORM || code == JWRN_JFIF_MAJOR ||
      code == JWRN_BOGUS_ICC)
    return;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  if (errors->fault[0] == '\0') {
    (*info->err->format_message)(info, errors->fault);
    errors->truncated = code == JWRN_JPEG_EOF;
  }
  if (!errors->keep_damaged) std::longjmp(errors->jump, 1);
}

// Scans beyond which a file is refused: each scan of a progressive file is
// decoded across the whole image, and files from scanners, cameras and
// encoders have at most a few dozen (ten, from libjpeg's own defaults).
constexpr int kMaxJpegScans = 500;

// libjpeg reads every scan of a progressive file at the start, telling
// this before each: the bound holds whatever the markers read before said.
void OnJpegProgress(j_common_ptr info) {
  const auto* d = reinterpret_cast<j_decompress_ptr>(info);
  if (d->input_scan_number <= kMaxJpegScans) return;
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  std::snprintf(errors->message, sizeof errors->message, "more than %d scans",
                kMaxJpegScans);
  std::longjmp(errors->jump, 1);
}

struct JpegRead {
  jpeg_decompress_struct info;
  JpegErrors errors;
  jpeg_progress_mgr progress{};
  unsigned char* icc = nullptr;
  unsigned icc_size = 0;
};

// What a JPEG file's markers say about its frame and scans, read before
// libjpeg decodes it, with the bytes of coded data each scan holds.
struct JpegOutline {
  int frame_marker = 0;  // 0xC0 baseline ... 0xCA progressive arithmetic
  std::uint32_t width = 0, height = 0;
  struct Component {
    int id, h, v;
  };
  std::vector<Component> components;
  struct Scan {
    std::vector<int> components;  // ids
    int ss = 0, ah = 0;
    std::uint64_t bytes = 0;
  };
  std::vector<Scan> scans;
  std::uint64_t file_bytes = 0;
};

// Reads a file a buffer at a time, for OutlineJpeg.
class ByteStream {
 public:
  explicit ByteStream(std::FILE* file) : file_(file) {}
  int Next() {
    if (at_ == end_ && !Fill()) return -1;
    ++position_;
    return buffer_[at_++];
  }
  bool Skip(std::uint64_t count) {
    while (count > 0) {
      if (at_ == end_ && !Fill()) return false;
      const std::size_t step =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at_));
      at_ += step;
      position_ += step;
      count -= step;
    }
    return true;
  }
  // Skips coded data to the next marker that is not a restart, past
  // stuffed bytes; the marker's code, or -1 at the file's end.
  int SkipCodedData() {
    for (;;) {
      if (at_ == end_ && !Fill()) return -1;
      const void* mark = std::memchr(buffer_ + at_, 0xFF, end_ - at_);
      const std::size_t stop =
          mark ? static_cast<std::size_t>(
                     static_cast<unsigned char*>(const_cast<void*>(mark)) -
                     buffer_)
               : end_;
      position_ += stop - at_;
      at_ = stop;
      if (mark == nullptr) continue;
      Next();  // the 0xFF
      int code = Next();
      while (code == 0xFF) code = Next();
      if (code < 0) return -1;
      if (code != 0x00 && (code < 0xD0 || code > 0xD7)) return code;
    }
  }
  std::uint64_t position() const { return position_; }

 private:
  bool Fill() {
    end_ = std::fread(buffer_, 1, sizeof buffer_, file_);
    at_ = 0;
    return end_ > 0;
  }
  std::FILE* file_;
  unsigned char buffer_[1 << 16];
  std::size_t at_ = 0, end_ = 0;
  std::uint64_t position_ = 0;
};

// The file's frame and scans, as far as its markers can be followed; stops
// past kMaxJpegScans.  What it cannot follow libjpeg reports when it
// decodes.
JpegOutline OutlineJpeg(std::FILE* file) {
  JpegOutline outline;
  auto stream = std::make_unique<ByteStream>(file);
  ByteStream& in = *stream;
  if (in.Next() != 0xFF || in.Next() != 0xD8) return outline;
  int pending = -1;  // a marker met at the end of a scan's data
  for (;;) {
    int code = pending;
    pending = -1;
    if (code < 0) {
      int c = in.Next();
      while (c >= 0 && c != 0xFF) c = in.Next();  // bytes outside segments
      while (c == 0xFF) c = in.Next();
      if (c < 0) break;
      code = c;
    }
    if (code == 0xD9) break;  // end of image
    if (code == 0x00 || code == 0x01 || (code >= 0xD0 && code <= 0xD7))
      continue;  // no length follows
    const int high = in.Next(), low = in.Next();
    if (low < 0 || (high << 8 | low) < 2) break;
    std::vector<unsigned char> segment(
        static_cast<std::size_t>((high << 8 | low) - 2));
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 &&
                       code != 0xC8 && code != 0xCC;
    if (frame || code == 0xDA) {
      for (unsigned char& b : segment) {
        const int c = in.Next();
        if (c < 0) return outline;
        b = static_cast<unsigned char>(c);
      }
    } else if (!in.Skip(segment.size())) {
      break;
    }
    if (frame && segment.size() >= 6 && outline.frame_marker == 0) {
      outline.frame_marker = code;
      outline.height = std::uint32_t{segment[1]} << 8 | segment[2];
      outline.width = std::uint32_t{segment[3]} << 8 | segment[4];
      const std::size_t count = segment[5];
      for (std::size_t i = 0; i < count && 6 + 3 * i + 2 < segment.size(); ++i)
        outline.components.push_back({segment[6 + 3 * i],
                                      segment[7 + 3 * i] >> 4,
                                      segment[7 + 3 * i] & 15});
    } else if (code == 0xDA && !segment.empty()) {
      JpegOutline::Scan scan;
      const std::size_t count = segment[0];
      if (segment.size() < 1 + 2 * count + 3) break;
      for (std::size_t i = 0; i < count; ++i)
        scan.components.push_back(segment[1 + 2 * i]);
      scan.ss = segment[1 + 2 * count];
      scan.ah = segment[3 + 2 * count] >> 4;
      const std::uint64_t from = in.position();
      pending = in.SkipCodedData();
      scan.bytes = in.position() - from;
      outline.scans.push_back(std::move(scan));
      if (outline.scans.size() > static_cast<std::size_t>(kMaxJpegScans)) break;
      if (pending < 0) break;
    }
  }
  return outline;
}

// A Huffman code is at least a bit long, and every block of 8x8 samples of
// each component takes at least one in the scan that first codes it (its
// DC coefficient): a file whose scans hold fewer bits than the blocks they
// claim cannot hold the image, and is refused before anything is allocated
// for it.  Arithmetic coding has no such floor (a blank page takes a few
// hundred bytes), only the tool's largest image.
bool CheckOutline(const JpegOutline& o, std::string* error) {
  if (o.scans.size() > static_cast<std::size_t>(kMaxJpegScans)) {
    *error = "a JPEG file of more than " + std::to_string(kMaxJpegScans) +
             " scans is refused: each is decoded over the whole image, and "
             "encoders write a few dozen at most";
    return false;
  }
  const bool huffman = o.frame_marker == 0xC0 || o.frame_marker == 0xC1 ||
                       o.frame_marker == 0xC2;
  if (!huffman || o.components.empty() || o.width == 0 || o.height == 0)
    return true;
  int h_max = 1, v_max = 1;
  for (const auto& c : o.components) {
    h_max = std::max(h_max, c.h);
    v_max = std::max(v_max, c.v);
  }
  auto blocks = [&](const JpegOutline::Component& c) {
    const std::uint64_t across =
        (std::uint64_t{o.width} * c.h + 8 * h_max - 1) / (8 * h_max);
    const std::uint64_t down =
        (std::uint64_t{o.height} * c.v + 8 * v_max - 1) / (8 * v_max);
    return across * down;
  };
  const std::string size =
      std::to_string(o.width) + "x" + std::to_string(o.height);
  const bool progressive = o.frame_marker == 0xC2;
  // The component of the most blocks bounds the image's size in them.
  std::uint64_t most_blocks = 0;
  for (const auto& c : o.components)
    most_blocks = std::max(most_blocks, blocks(c));
  bool largest_coded = false;
  for (std::size_t i = 0; i < o.scans.size(); ++i) {
    const JpegOutline::Scan& scan = o.scans[i];
    if (progressive && (scan.ss != 0 || scan.ah != 0)) continue;
    std::uint64_t claimed = 0;
    for (int id : scan.components)
      for (const auto& c : o.components)
        if (c.id == id) {
          claimed += blocks(c);
          largest_coded |= blocks(c) == most_blocks;
        }
    if (scan.bytes * 8 < claimed) {
      *error = "a " + size + " JPEG image cannot be in " +
               std::to_string(o.file_bytes) + " bytes: its scan " +
               std::to_string(i + 1) + " codes " + std::to_string(claimed) +
               " blocks of 8x8 pixels, each in a bit at least, in " +
               std::to_string(scan.bytes) + " bytes (truncated?)";
      return false;
    }
  }
  if (!largest_coded) {
    *error = "a " + size +
             " JPEG image whose scans code none of its largest component "
             "(truncated?)";
    return false;
  }
  return true;
}

bool DecodeJpeg(JpegRead* r, std::FILE* file, Page* page, std::string* error) {
  Raster* image = &page->raster;
  if (setjmp(r->errors.jump)) {
    if (r->errors.fault[0] != '\0') {
      *error = std::string(r->errors.truncated ? "truncated" : "damaged") +
               " JPEG file (" + r->errors.fault +
               (r->errors.past_headers ? ")" + std::string(kKeepDamagedHint)
                                       : std::string(", in its headers)"));
    } else {
      *error = std::string("malformed JPEG file: ") + r->errors.message;
    }
    return false;
  }
  jpeg_stdio_src(&r->info, file);
  jpeg_save_markers(&r->info, JPEG_APP0 + 2, 0xFFFF);
  r->progress.progress_monitor = OnJpegProgress;
  r->info.progress = &r->progress;
  jpeg_read_header(&r->info, TRUE);
  r->errors.past_headers = true;
  const J_COLOR_SPACE space = r->info.jpeg_color_space;
  if (space == JCS_CMYK || space == JCS_YCCK) {
    *error = "CMYK JPEG is not supported (grey or colour are)";
    return false;
  }
  if (!SidesSupported(r->info.image_width, r->info.image_height, error))
    return false;
  const bool grey = r->info.num_components == 1;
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
  if (r->errors.fault[0] != '\0')
    page->conversions.push_back(
        std::string("kept as far as it decodes: ") +
        (r->errors.truncated ? "truncated" : "damaged") + " JPEG file (" +
        r->errors.fault + "), the rest as libjpeg fills it");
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
    // What the system said stands alone; libjpeg's own words are marked so.
    *error = std::strncmp(w->errors.message, "cannot write", 12) == 0
                 ? std::string(w->errors.message)
                 : std::string("JPEG write failed: ") + w->errors.message;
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

bool ReadJpeg(std::FILE* file, const ReadSettings& settings, Page* page,
              std::string* error) {
  const long start = std::ftell(file);
  JpegOutline outline = OutlineJpeg(file);
  if (start < 0 || std::fseek(file, 0, SEEK_END) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  outline.file_bytes = static_cast<std::uint64_t>(std::ftell(file) - start);
  if (std::fseek(file, start, SEEK_SET) != 0) {
    *error = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  if (!CheckOutline(outline, error)) return false;
  JpegRead r;
  r.errors.keep_damaged = settings.keep_damaged;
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
    *error = std::string("cannot write: ") + std::strerror(errno);
    return false;
  }
  JpegWrite w;
  w.info.err = jpeg_std_error(&w.errors.manager);
  w.errors.manager.error_exit = OnJpegError;
  w.errors.manager.emit_message = IgnoreJpegMessage;
  jpeg_create_compress(&w.info);
  errno = 0;
  bool ok = EncodeJpeg(&w, file, page, quality, error);
  jpeg_destroy_compress(&w.info);
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    *error = std::string("cannot write: ") + std::strerror(errno);
  }
  return ok;
}

}  // namespace skewmend::tool
