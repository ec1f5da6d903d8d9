// libFuzzer target of the deskew exports fnSkewmend2 and fnSkewmend3: a
// SKEWMEND2 record of any version decoded from the input, over a source and
// a destination whose buffers hold exactly the rows the record claims, with
// the log and the dump on or off.  The record is held in a block of exactly
// the bytes its cbSize declares (at most the newest version's), so a read of
// a field it does not hold is caught.  Checked on every input:
//   - the result is 0 or -1, the record and the source are unchanged, and
//     nothing around the destination buffer is read or written;
//   - the destination and the result are the same with the diagnostics on
//     as with them off;
//   - a refused call leaves the destination as the fill alone makes it;
//   - the diagnostics' files keep their promises (fuzz_env.h).
// Build and run as the top of fuzz_fnskewmend.cpp shows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/boundary_check.h"
#include "fuzz/fuzz_env.h"
#include "fuzz/fuzz_input.h"
#include "skewmend.h"

namespace {

using skewmend::check::GuardedImage;
using skewmend::fuzz::FuzzBytes;
using skewmend::fuzz::kIntMax;
using skewmend::fuzz::kIntMin;

constexpr int kSizes[] = {0,   4,   60,  92,         100,     104, 105,
                          106, 112, 115, 116,        117,     120, 135,
                          136, 137, 200, 0x7FFFFFFF, kIntMin, -1};
constexpr int kWild[] = {kIntMin, kIntMin + 1, -65537, -65536, -32769,
                         -1,      0,           1,      32767,  65535,
                         65536,   1 << 30,     kIntMax};
constexpr int kSlants[] = {0, 1, -1, 17, 500, 1000, kIntMin, kIntMax};
constexpr int kFillModes[] = {0, 1, 2, 3};
constexpr int kThresholds[] = {0, 128, 129, 200, 254, 255, 256, 0x00646464};
constexpr int kResolutions[] = {0,    1,       200,     254,      300,
                                -300, kIntMax, kIntMin, 107374183};
constexpr int kCounters[] = {1, 7, 999, 1000, kIntMax, kIntMin, -1};

// The export under test, by its alignment.
int Deskew(bool right, SKEWMEND2* rec) {
  return right ? fnSkewmend2(rec) : fnSkewmend3(rec);
}

// A width as a host would give it: the image's own, one a little off, or
// any value.
int TakeWidth(FuzzBytes& in, const GuardedImage& image) {
  const int own = skewmend::fuzz::Clamp(image.RowPixels());
  const int edges[] = {own, own - 1, own + 1, 0, -1, kIntMin, kIntMax};
  return in.TakeFrom(edges);
}

// The four corners: a page near a rectangle, tilted by a few pixels; any
// 32-bit points; or points at the integer edges.
void TakeCorners(FuzzBytes& in, SKEWMEND2* rec) {
  IMAGEPOINT* corners[] = {&rec->leftTop, &rec->leftBottom, &rec->rightTop,
                           &rec->rightBottom};
  switch (in.Take<std::uint8_t>() % 3) {
    case 0: {
      const int x = in.Take<std::int16_t>(), y = in.Take<std::int16_t>();
      const int w = in.Take<std::int16_t>(), h = in.Take<std::int16_t>();
      const int t = in.Take<std::int8_t>();
      rec->leftTop = {x, y};
      rec->rightTop = {x + w, y + t};
      rec->leftBottom = {x - t, y + h};
      rec->rightBottom = {x + w - t, y + h + t};
      break;
    }
    case 1:
      for (IMAGEPOINT* c : corners)
        *c = {in.Take<std::int32_t>(), in.Take<std::int32_t>()};
      break;
    default:
      for (IMAGEPOINT* c : corners)
        *c = {in.TakeFrom(kWild), in.TakeFrom(kWild)};
  }
}

// What the fill alone makes of the destination `before`, for a call whose
// rotation was refused.  Empty when the fill estimates the background, whose
// value this cannot know; CheckAutoFill covers that case.
bool ModelFill(const SKEWMEND2& rec, const GuardedImage& dst,
               std::vector<unsigned char>* pixels) {
  const std::uint32_t size = static_cast<std::uint32_t>(rec.cbSize);
  if (size < SKEWMEND2_V136_SIZE || (rec.fillMode != 1 && rec.fillMode != 2))
    return true;
  if (rec.bpp != 8 && rec.bpp != 24) return true;
  if (rec.fillMode == 1) return false;
  const IMAGEDESC& d = rec.dstimg;
  if (d.addr == nullptr || d.rowbytes <= 0 || d.im_h <= 0) return true;
  unsigned char* base = pixels->data() + (d.addr - dst.begin());
  const int pixels_per_row = rec.bpp == 8 ? d.rowbytes : d.rowbytes / 3;
  for (int y = 0; y < d.im_h; ++y)
    for (int x = 0; x < pixels_per_row; ++x)
      for (int b = 0; b < rec.bpp / 8; ++b)
        base[static_cast<std::size_t>(y) * d.rowbytes + (rec.bpp / 8) * x + b] =
            static_cast<unsigned char>(rec.fillColor >> 8 * b);
  return true;
}

// The estimated background: either nothing was filled, or every whole pixel
// holds one value brighter than the thresholds and the rest is unchanged.
std::string CheckAutoFill(const SKEWMEND2& rec, const GuardedImage& dst,
                          const std::vector<unsigned char>& before,
                          const std::vector<unsigned char>& after) {
  if (after == before) return "";
  const IMAGEDESC& d = rec.dstimg;
  const int bytes = rec.bpp / 8;
  const std::size_t start = d.addr - dst.begin();
  const int pixels_per_row = d.rowbytes / bytes;
  std::vector<unsigned char> model = before;
  for (int y = 0; y < d.im_h; ++y)
    for (int x = 0; x < pixels_per_row; ++x)
      for (int b = 0; b < bytes; ++b) {
        const std::size_t i =
            start + static_cast<std::size_t>(y) * d.rowbytes + bytes * x + b;
        model[i] = after[start + b];
      }
  if (model != after) return "filled with more than one value";
  for (int b = 0; b < bytes; ++b)
    if (after[start + b] <= (rec.bgThreshold >> 8 * b & 0xFF))
      return "filled with a background no brighter than its threshold";
  return "";
}

void Fail(const char* what, const std::string& broken, const SKEWMEND2& rec) {
  std::fprintf(
      stderr,
      "%s %s\n  cbSize %d bpp %d correct %d slant (%d,%d) lt (%d,%d) "
      "lb (%d,%d) rt (%d,%d) rb (%d,%d) widths %d %d fill %d "
      "threshold %u resolution %d %d\n"
      "  src rowbytes %d im_h %d, dst rowbytes %d im_h %d srect "
      "{%d,%d,%d,%d}\n",
      what, broken.c_str(), rec.cbSize, rec.bpp, rec.correct, rec.slant.x,
      rec.slant.y, rec.leftTop.x, rec.leftTop.y, rec.leftBottom.x,
      rec.leftBottom.y, rec.rightTop.x, rec.rightTop.y, rec.rightBottom.x,
      rec.rightBottom.y, rec.srcWidth, rec.dstWidth, rec.fillMode,
      rec.bgThreshold, rec.xResolution, rec.yResolution, rec.srcimg.rowbytes,
      rec.srcimg.im_h, rec.dstimg.rowbytes, rec.dstimg.im_h, rec.dstimg.srect.x,
      rec.dstimg.srect.y, rec.dstimg.srect.width, rec.dstimg.srect.height);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  skewmend::fuzz::IsolateDiagnostics();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzBytes in(data, size);
  const auto flags = in.Take<std::uint8_t>();
  const bool right = flags & 1;
  skewmend::fuzz::Diagnostics diagnostics;
  diagnostics.log = flags & 2;
  if (flags & 4)
    diagnostics.dump_counter =
        static_cast<std::uint32_t>(in.TakeFrom(kCounters));

  const auto depth = in.Take<std::uint8_t>();
  const int bpps[] = {1, 8, 24};
  const int bpp = bpps[depth % 3];
  const auto seed = in.Take<std::uint32_t>();
  GuardedImage src(skewmend::fuzz::TakeLayout(in, bpp), seed);
  GuardedImage dst(skewmend::fuzz::TakeLayout(in, bpp), seed ^ 0x5EED);

  SKEWMEND2 rec;
  std::memset(&rec, 0, sizeof rec);
  rec.cbSize = in.TakeFrom(kSizes);
  rec.srcimg = src.desc;
  rec.srcimg.srect = skewmend::fuzz::TakeRect(in, src);  // not read
  rec.dstimg = dst.desc;
  rec.dstimg.srect = skewmend::fuzz::TakeRect(in, dst);
  if (src.layout().rows == 0 && (flags & 8))
    rec.srcimg.im_h = -in.Take<std::uint8_t>();
  rec.slant = {in.TakeFrom(kSlants), in.TakeFrom(kSlants)};
  TakeCorners(in, &rec);
  rec.bpp = bpp;
  if (depth >= 250) {  // depths the library has no kernel for
    const int unsupported[] = {0, 2, 16, 32, -8, 25};
    rec.bpp = unsupported[depth - 250];
  }
  rec.correct = in.Take<std::uint8_t>();
  for (unsigned char& p : rec.padding) p = in.Take<std::uint8_t>();
  rec.srcWidth = TakeWidth(in, src);
  rec.dstWidth = TakeWidth(in, dst);
  rec.fillMode = in.TakeFrom(kFillModes);
  rec.bgThreshold = static_cast<unsigned>(in.TakeFrom(kThresholds));
  rec.xResolution = in.TakeFrom(kResolutions);
  rec.yResolution = in.TakeFrom(kResolutions);
  rec.fillColor = in.Take<std::int32_t>();

  // The block the host holds: the bytes its cbSize declares (0 declares the
  // oldest version), the cbSize field at least, the newest version at most.
  std::uint32_t declared = static_cast<std::uint32_t>(rec.cbSize);
  if (declared == 0) declared = SKEWMEND2_V105_SIZE;
  const std::size_t block_size = declared < 4            ? 4
                                 : declared > sizeof rec ? sizeof rec
                                                         : declared;
  std::unique_ptr<unsigned char[]> block(new unsigned char[block_size]);
  std::memcpy(block.get(), &rec, block_size);
  SKEWMEND2* caller = reinterpret_cast<SKEWMEND2*>(block.get());
  // The fields as the library may see them: nothing beyond the block.
  SKEWMEND2 held;
  std::memset(&held, 0, sizeof held);
  std::memcpy(&held, block.get(), block_size);

  const std::vector<unsigned char> src_before = src.Pixels();
  const std::vector<unsigned char> dst_before = dst.Pixels();

  skewmend::fuzz::SetDiagnostics({});
  const int result = Deskew(right, caller);
  const std::vector<unsigned char> dst_after = dst.Pixels();
  const char* what = right ? "fnSkewmend2" : "fnSkewmend3";
  std::string broken;
  if (result != 0 && result != -1)
    broken = "returned " + std::to_string(result);
  else if (std::memcmp(block.get(), &rec, block_size) != 0)
    broken = "changed the record";
  else if (!src.GuardsIntact())
    broken = "wrote around the source buffer";
  else if (!dst.GuardsIntact())
    broken = "wrote around the destination buffer";
  else if (src.Pixels() != src_before)
    broken = "wrote into the source buffer";
  if (!broken.empty()) Fail(what, broken, rec);

  if (result == -1) {
    std::vector<unsigned char> filled = dst_before;
    if (ModelFill(held, dst, &filled)) {
      if (dst_after != filled)
        Fail(what, "refused the rotation but wrote beyond the fill", rec);
    } else {
      broken = CheckAutoFill(held, dst, dst_before, dst_after);
      if (!broken.empty()) Fail(what, broken, rec);
    }
  }

  if (diagnostics.log || diagnostics.dump_counter != 0) {
    dst.Restore(dst_before);
    skewmend::fuzz::SetDiagnostics(diagnostics);
    const int traced = Deskew(right, caller);
    if (traced != result)
      Fail(what,
           "returned " + std::to_string(traced) + " with the diagnostics on, " +
               std::to_string(result) + " with them off",
           rec);
    if (dst.Pixels() != dst_after)
      Fail(what, "drew another destination with the diagnostics on", rec);
    if (std::memcmp(block.get(), &rec, block_size) != 0 ||
        src.Pixels() != src_before || !src.GuardsIntact() ||
        !dst.GuardsIntact())
      Fail(what, "changed the record or wrote outside with the diagnostics on",
           rec);
    broken = skewmend::fuzz::CheckDiagnostics(diagnostics);
    if (!broken.empty()) Fail(what, broken, rec);
  }
  return 0;
}
