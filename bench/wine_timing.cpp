// Times each kernel on an A4 page of text at 300 dpi turned by 2.5, 45 and
// 90 degrees into a destination of the turned page's size, through the
// library as a host loads it: the 32-bit DLL under Wine, or the native
// shared library.  scripts/wine-timing.sh runs both and prints the ratio.
// Prints one line per kernel and angle, its name and the median in ms, and
// last the cost of one call that draws nothing (a 1 x 1 page) in ms, so
// that the loader's and the calling convention's share is seen apart.
//
//   skewmend_timing [repeats]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "skewmend.h"
#include "text_page.h"

namespace {

using skewmend::bench::AlignedRowBytes;

// The median over `repeats` timed groups of `calls` calls, per call.
double MedianMs(SKEWMEND* rec, int repeats, int calls = 1) {
  std::vector<double> ms;
  fnSkewmend(rec);  // the first call brings the pages in
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < calls; ++c) fnSkewmend(rec);
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(
        std::chrono::duration<double, std::milli>(end - start).count() / calls);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

SKEWMEND Record(unsigned char* source, int width, int height, int src_rowbytes,
                unsigned char* destination, int dst_width, int dst_height,
                int dst_rowbytes, int bpp, double radian, bool bilinear) {
  SKEWMEND rec{};
  rec.cbSize = sizeof rec;
  rec.srcimg =
      IMAGEDESC{source, src_rowbytes, height, IMAGERECT{0, 0, width, height}};
  rec.dstimg = IMAGEDESC{destination, dst_rowbytes, dst_height,
                         IMAGERECT{0, 0, dst_width, dst_height}};
  rec.pos1 = IMAGEPOINT{width / 2, height / 2};
  rec.pos2 = IMAGEPOINT{dst_width / 2, dst_height / 2};
  rec.bpp = bpp;
  rec.radian = radian;
  rec.correct = bilinear ? 1 : 0;
  return rec;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int dpi = 300;
  const int width = skewmend::bench::A4Width(dpi);
  const int height = skewmend::bench::A4Height(dpi);
  const double pi = 3.14159265358979323846;

  for (int bpp : {24, 8, 1}) {
    const int src_rowbytes = AlignedRowBytes(width, bpp);
    std::vector<unsigned char> source =
        skewmend::bench::RenderTextPage(width, height, dpi, bpp, src_rowbytes);
    for (double degrees : {2.5, 45.0, 90.0}) {
      const double radian = degrees * pi / 180;
      // The turned page's size; exact at the quarter turn, where the sine
      // and cosine are not.
      const double c = std::fabs(std::cos(radian)),
                   s = std::fabs(std::sin(radian));
      const bool quarter = degrees == 90.0;
      const int dst_width =
          quarter ? height
                  : static_cast<int>(std::ceil(width * c + height * s));
      const int dst_height =
          quarter ? width : static_cast<int>(std::ceil(width * s + height * c));
      const int dst_rowbytes = AlignedRowBytes(dst_width, bpp);
      std::vector<unsigned char> destination(
          static_cast<std::size_t>(dst_rowbytes) * dst_height);
      for (bool bilinear : {false, true}) {
        SKEWMEND rec = Record(source.data(), width, height, src_rowbytes,
                              destination.data(), dst_width, dst_height,
                              dst_rowbytes, bpp, radian, bilinear);
        if (fnSkewmend(&rec) != 0) {
          std::fprintf(stderr, "fnSkewmend refused the %d-bit rotation\n", bpp);
          return 1;
        }
        std::printf("%s%d@%g %.3f\n", bilinear ? "bilinear" : "nearest", bpp,
                    degrees, MedianMs(&rec, repeats));
      }
    }
  }

  unsigned char pixel[4] = {}, out[4] = {};
  SKEWMEND rec = Record(pixel, 1, 1, 4, out, 1, 1, 4, 8, 2.5 * pi / 180, false);
  std::printf("empty-call %.6f\n", MedianMs(&rec, repeats, 1000));
  return 0;
}
