// Leptonica beside our kernels: rotation by sampling, by area mapping (its
// interpolating rotation: pixRotateAMGray at 8 bits, pixRotateAMColor on its
// 32-bit colour pixels for our 24), by shear at 1 bit, and pixRotate90.
// Leptonica rotates within the image's own size, so the page is first
// embedded, outside the timing, centred in a white canvas of the rotated
// page's size, which is then the size it writes, as ours.  Each call returns
// a new image; freed pixel buffers are kept and handed out again, so the
// rows measure the rotation and not the allocator's fresh pages.
#include "bench_rows.h"

#ifdef SKEWMEND_BENCH_WITH_LEPTONICA

#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace skewmend::bench {

namespace {

// Buffers released by Leptonica, kept by size for its next image.
class BufferPool {
 public:
  void* Take(std::size_t size) {
    for (std::size_t i = 0; i < spare_.size(); ++i) {
      if (spare_[i].second == size) {
        void* p = spare_[i].first;
        spare_.erase(spare_.begin() + i);
        live_[p] = size;
        return p;
      }
    }
    void* p = std::malloc(size);
    if (p != nullptr) live_[p] = size;
    return p;
  }
  void Give(void* p) {
    auto it = live_.find(p);
    if (it == live_.end()) return std::free(p);
    spare_.emplace_back(p, it->second);
    live_.erase(it);
    if (spare_.size() > 4) {
      std::free(spare_.front().first);
      spare_.erase(spare_.begin());
    }
  }

 private:
  std::unordered_map<void*, std::size_t> live_;
  std::vector<std::pair<void*, std::size_t>> spare_;
};

BufferPool& Pool() {
  static BufferPool pool;
  return pool;
}
void* PoolAlloc(std::size_t size) { return Pool().Take(size); }
void PoolFree(void* p) { Pool().Give(p); }

void UseThePool() {
  static std::once_flag once;
  std::call_once(once, [] {
    setPixMemoryManager(PoolAlloc, PoolFree);
    setMsgSeverity(L_SEVERITY_ERROR);
  });
}

// Our page in Leptonica's layout (1 bit: 1 is ink; 32 bits: RGBA words),
// placed at (x0, y0) of a white w x h canvas.
PIX* ToPix(const Image& page, int w, int h, int x0, int y0) {
  const int depth = page.bpp == 24 ? 32 : page.bpp;
  PIX* pix = pixCreate(w, h, depth);
  if (depth != 1) pixSetAll(pix);
  const int wpl = pixGetWpl(pix);
  l_uint32* data = pixGetData(pix);
  for (int y = 0; y < page.height; ++y) {
    const std::uint8_t* in = &page.bytes[std::size_t(y) * page.rowbytes];
    l_uint32* line = data + std::size_t(y + y0) * wpl;
    for (int x = 0; x < page.width; ++x) {
      if (depth == 32) {
        line[x + x0] = (l_uint32{in[3 * x]} << 24) |
                       (l_uint32{in[3 * x + 1]} << 16) |
                       (l_uint32{in[3 * x + 2]} << 8);
      } else if (depth == 8) {
        SET_DATA_BYTE(line, x + x0, in[x]);
      } else if (in[x / 8] & (0x80 >> (x % 8))) {
        SET_DATA_BIT(line, x + x0);
      }
    }
  }
  return pix;
}

enum class Method { kSampling, kAreaMap, kShear, kRotate90 };

void AddLeptonicaRow(const Case& c, const char* label, Method method) {
  const Placement p = PlaceRotation(c);
  AddRow(GroupName(c), label,
         std::int64_t{p.destination.width} * p.destination.height *
             (c.bpp == 24 ? 32 : c.bpp) / 8,
         [c, p, method](benchmark::State& state) {
           UseThePool();
           const Image& page = SourcePage(c.dpi, c.bpp);
           PIX* source =
               method == Method::kRotate90
                   ? ToPix(page, page.width, page.height, 0, 0)
                   : ToPix(page, p.destination.width, p.destination.height,
                           p.pos2.x - p.pos1.x, p.pos2.y - p.pos1.y);
           // Leptonica turns clockwise for a positive angle.
           const float angle = static_cast<float>(-p.radian);
           auto rotate = [&]() -> PIX* {
             switch (method) {
               case Method::kSampling:
                 return pixRotateBySampling(source, p.pos2.x, p.pos2.y, angle,
                                            L_BRING_IN_WHITE);
               case Method::kAreaMap:
                 return c.bpp == 8
                            ? pixRotateAMGray(source, angle, 255)
                            : pixRotateAMColor(source, angle, 0xffffff00);
               case Method::kShear:
                 return pixRotateShear(source, p.pos2.x, p.pos2.y, angle,
                                       L_BRING_IN_WHITE);
               case Method::kRotate90:
                 return pixRotate90(source, -1);
             }
             return nullptr;
           };
           PIX* first = rotate();
           if (first == nullptr) state.SkipWithError("Leptonica refused");
           pixDestroy(&first);
           for (auto _ : state) {
             PIX* rotated = rotate();
             benchmark::DoNotOptimize(rotated);
             pixDestroy(&rotated);
           }
           pixDestroy(&source);
         });
}

}  // namespace

void AddLeptonicaRows(const Case& c) {
  if (c.degrees == 90) {
    AddLeptonicaRow(c, "leptonica_rotate90", Method::kRotate90);
    return;
  }
  AddLeptonicaRow(c, "leptonica_sampling", Method::kSampling);
  if (c.bpp != 1)
    AddLeptonicaRow(c, "leptonica_areamap", Method::kAreaMap);
  else if (std::fabs(c.degrees) <= 20)  // it refuses to shear by half a radian
    AddLeptonicaRow(c, "leptonica_shear", Method::kShear);
}

std::string LeptonicaDescription() {
  char* version = getLeptonicaVersion();
  std::string text = version != nullptr ? version : "unknown version";
  lept_free(version);
  return text + "; 24-bit pages as its 32-bit colour";
}

}  // namespace skewmend::bench

#else

namespace skewmend::bench {
void AddLeptonicaRows(const Case&) {}
std::string LeptonicaDescription() {
  return "not found when this benchmark was configured: its rows are skipped";
}
}  // namespace skewmend::bench

#endif
