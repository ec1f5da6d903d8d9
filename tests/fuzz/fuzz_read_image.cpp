// libFuzzer target of one of the tool's image readers (the format chosen at
// build time by SKEWMEND_FUZZ_FORMAT: 0 BMP, 1 PNG, 2 TIFF, 3 JPEG): the input
// is written to a file of that type and read back.  Checked on every input: a
// refusal says why, and an accepted image has a supported depth, a size
// within the tool's limits and exactly the pixel bytes that size needs.
// The PNG target repairs every chunk's checksum after each mutation, or
// libpng would refuse nearly every mutated input at its first chunk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "io/image_file.h"
#include "support/test_env.h"

#ifndef SKEWMEND_FUZZ_FORMAT
#error "SKEWMEND_FUZZ_FORMAT selects the reader"
#endif

namespace {

std::string g_root, g_path;

void RemoveRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(g_root, ignored);
}

#if SKEWMEND_FUZZ_FORMAT == 1 && defined(SKEWMEND_LIBFUZZER)
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k)
      crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
}

// Rewrites the checksum of every whole chunk after the signature.
void RepairChecksums(std::uint8_t* data, std::size_t size) {
  std::size_t at = 8;
  while (at + 12 <= size) {
    const std::uint32_t length = BigEndian32(data + at);
    if (length > size - at - 12) break;
    const std::uint32_t crc = Crc32(data + at + 4, length + 4);
    std::uint8_t* out = data + at + 8 + length;
    for (int i = 0; i < 4; ++i)
      out[i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    at += 12 + length;
  }
}
#endif

}  // namespace

#if SKEWMEND_FUZZ_FORMAT == 1 && defined(SKEWMEND_LIBFUZZER)
extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t max_size);
extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data,
                                               std::size_t size,
                                               std::size_t max_size,
                                               unsigned int) {
  size = LLVMFuzzerMutate(data, size, max_size);
  RepairChecksums(data, size);
  return size;
}
#endif

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static const char* const kNames[] = {"input.bmp", "input.png", "input.tif",
                                       "input.jpg"};
  g_root = skewmend::test::IsolateEnvironment();
  std::atexit(RemoveRoot);
  g_path = skewmend::test::TempFolder() + kNames[SKEWMEND_FUZZ_FORMAT];
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  std::FILE* file = std::fopen(g_path.c_str(), "wb");
  if (file == nullptr || std::fwrite(data, 1, size, file) != size ||
      std::fclose(file) != 0)
    std::abort();
  skewmend::tool::Raster image;
  std::string error;
  const char* broken = nullptr;
  if (!skewmend::tool::ReadImageFile(g_path, &image, &error)) {
    if (error.empty()) broken = "refused without a message";
  } else if (!skewmend::tool::DepthSupported(image.bpp)) {
    broken = "gave an unsupported depth";
  } else if (image.width <= 0 || image.height <= 0 ||
             image.width > skewmend::tool::kMaxSide ||
             image.height > skewmend::tool::kMaxSide) {
    broken = "gave a size out of range";
  } else if (image.rowbytes !=
                 skewmend::tool::PackedRowBytes(image.width, image.bpp) ||
             image.pixels.size() !=
                 static_cast<std::size_t>(image.rowbytes) *
                     static_cast<std::size_t>(image.height)) {
    broken = "gave pixels of another size than the image's";
  }
  if (broken != nullptr) {
    std::fprintf(stderr, "reader %s: %dx%d at %d bits, %zu bytes; %s\n", broken,
                 image.width, image.height, image.bpp, image.pixels.size(),
                 error.c_str());
    std::abort();
  }
  return 0;
}
