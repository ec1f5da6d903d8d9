#include "diag/bitmap.h"

#include <cstring>
#include <memory>
#include <new>

namespace skewmend {

namespace {

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kFileTypeBM = 0x4D42;  // "BM" little-endian

bool IsSupportedDepth(int bpp) { return bpp == 1 || bpp == 8 || bpp == 24; }

int PaletteEntries(int bpp) {
  switch (bpp) {
    case 1:
      return 2;
    case 8:
      return 256;
    default:
      return 0;
  }
}

// In 64 bits, so that no width overflows.
std::int64_t BytesTakenFromRow(int width, int bpp) {
  switch (bpp) {
    case 1:
      return (static_cast<std::int64_t>(width) + 7) / 8;
    case 8:
      return width;
    default:
      return 3 * static_cast<std::int64_t>(width);
  }
}

std::int64_t FileRowSize(std::int64_t bytes_taken) {
  return (bytes_taken + 3) / 4 * 4;
}

// Rounded from dots per inch in 32-bit arithmetic, as a bitmap reader of
// the same kind would compute it.
std::int32_t PixelsPerMetre(int dpi) {
  std::uint32_t scaled = static_cast<std::uint32_t>(dpi) * 10000u + 253u;
  return static_cast<std::int32_t>(scaled) / 254;
}

// Every read stays inside the caller's rows: height rows of at least the
// bytes taken, stride bytes apart.
bool RowsReadable(const DumpImage& image) {
  if (image.width < 0) return false;
  if (image.height <= 0) return true;
  if (image.data == nullptr) return false;
  std::int64_t stride = image.stride;
  std::int64_t magnitude = stride < 0 ? -stride : stride;
  return magnitude >= BytesTakenFromRow(image.width, image.bpp);
}

// A system call that failed without saying why still fails.
BitmapStatus FailedCallStatus() {
  BitmapStatus status = StatusFromSystemError(platform::ThreadLastError());
  return status == kBitmapOk ? kBitmapFail : status;
}

void PutFileHeader(ByteWriter* out, int bpp) {
  std::uint32_t palette_bytes =
      4u * static_cast<std::uint32_t>(PaletteEntries(bpp));
  out->U16(kFileTypeBM);
  out->U32(0);  // file size: left to the reader
  out->U32(0);  // reserved
  out->U32(static_cast<std::uint32_t>(kFileHeaderSize + kInfoHeaderSize) +
           palette_bytes);
}

void PutInfoHeader(ByteWriter* out, const DumpImage& image) {
  out->U32(static_cast<std::uint32_t>(kInfoHeaderSize));
  out->I32(image.width);
  out->I32(image.height);  // positive: rows stored bottom-up
  out->U16(1);             // planes
  out->U16(static_cast<std::uint16_t>(image.bpp));
  out->U32(0);  // uncompressed
  out->U32(0);  // image size: may be 0 when uncompressed
  out->I32(PixelsPerMetre(image.xdpi));
  out->I32(PixelsPerMetre(image.ydpi));
  out->U32(0);  // colours used: all the depth allows
  out->U32(0);  // important colours: all
}

// Blue, green, red, 0 per entry: white and black for 1 bit, a grey ramp for
// 8 bits.
void PutPalette(ByteWriter* out, int bpp) {
  if (bpp == 1) {
    for (int i = 0; i < 3; ++i) out->U8(255);
    out->U8(0);
    out->U32(0);
  } else if (bpp == 8) {
    for (int i = 0; i < 256; ++i) {
      auto grey = static_cast<std::uint8_t>(i);
      out->U8(grey);
      out->U8(grey);
      out->U8(grey);
      out->U8(0);
    }
  }
}

void CopyRow(const unsigned char* src, std::size_t bytes_taken, int bpp,
             unsigned char* row, std::size_t row_size) {
  if (bpp == 24) {
    // Stored R, G, B; the file wants B, G, R.
    for (std::size_t i = 0; i < bytes_taken; i += 3) {
      row[i] = src[i + 2];
      row[i + 1] = src[i + 1];
      row[i + 2] = src[i];
    }
  } else {
    std::memcpy(row, src, bytes_taken);
  }
  std::memset(row + bytes_taken, 0, row_size - bytes_taken);
}

}  // namespace

BitmapStatus StatusFromSystemError(std::uint32_t error) {
  if (static_cast<std::int32_t>(error) > 0)
    return 0x80070000u | (error & 0xFFFFu);
  return error;
}

void ByteWriter::U8(std::uint8_t value) {
  if (capacity_ - length_ < 1) {
    overflowed_ = true;
    return;
  }
  out_[length_++] = value;
}

void ByteWriter::U16(std::uint16_t value) {
  if (capacity_ - length_ < 2) {
    overflowed_ = true;
    return;
  }
  out_[length_++] = static_cast<unsigned char>(value & 0xFF);
  out_[length_++] = static_cast<unsigned char>(value >> 8);
}

void ByteWriter::U32(std::uint32_t value) {
  if (capacity_ - length_ < 4) {
    overflowed_ = true;
    return;
  }
  for (int shift = 0; shift < 32; shift += 8)
    out_[length_++] = static_cast<unsigned char>(value >> shift & 0xFF);
}

BitmapStatus BitmapFile::Create(const char* path) {
  Close();
  file_ = platform::OpenDiagnosticFile(path, platform::FileOpen::kTruncate);
  return file_ != nullptr ? kBitmapOk : FailedCallStatus();
}

BitmapStatus BitmapFile::Write(const void* data, std::size_t size) {
  if (file_ == nullptr) return kBitmapFail;
  if (!platform::WriteDiagnosticFile(file_, data, size))
    return FailedCallStatus();
  return kBitmapOk;
}

void BitmapFile::Close() {
  if (file_ == nullptr) return;
  platform::CloseDiagnosticFile(file_);
  file_ = nullptr;
}

BitmapStatus SaveBitmap(const char* path, const DumpImage* image) {
  if (image == nullptr || path == nullptr) return kBitmapInvalidArg;
  BitmapFile file;
  BitmapStatus status = file.Create(path);
  if (status != kBitmapOk) return status;

  unsigned char headers[kFileHeaderSize + kInfoHeaderSize];
  ByteWriter header_writer(headers, sizeof headers);
  PutFileHeader(&header_writer, image->bpp);
  status = file.Write(headers, kFileHeaderSize);
  if (status != kBitmapOk) return status;
  if (!IsSupportedDepth(image->bpp) || !RowsReadable(*image))
    return kBitmapInvalidArg;
  PutInfoHeader(&header_writer, *image);
  status = file.Write(headers + kFileHeaderSize, kInfoHeaderSize);
  if (status != kBitmapOk) return status;

  unsigned char palette[4 * 256];
  ByteWriter palette_writer(palette, sizeof palette);
  PutPalette(&palette_writer, image->bpp);
  if (palette_writer.length() > 0) {
    status = file.Write(palette, palette_writer.length());
    if (status != kBitmapOk) return status;
  }

  if (image->height <= 0) return kBitmapOk;
  // Rows of no pixels add nothing to the file, however many the image
  // claims: no write for each of them.
  if (image->width == 0) return kBitmapOk;
  // Both fit in size_t: the bytes taken are no more than the stride.
  auto bytes_taken =
      static_cast<std::size_t>(BytesTakenFromRow(image->width, image->bpp));
  auto row_size = static_cast<std::size_t>(
      FileRowSize(static_cast<std::int64_t>(bytes_taken)));
  std::unique_ptr<unsigned char[]> row(
      new (std::nothrow) unsigned char[row_size]);
  if (row == nullptr) return kBitmapOutOfMemory;
  for (int y = image->height - 1; y >= 0; --y) {
    const unsigned char* src =
        image->data + static_cast<std::ptrdiff_t>(y) * image->stride;
    CopyRow(src, bytes_taken, image->bpp, row.get(), row_size);
    status = file.Write(row.get(), row_size);
    if (status != kBitmapOk) return status;
  }
  return kBitmapOk;
}

}  // namespace skewmend
