// Times each kernel on an A4 page of text at 300 dpi turned by 2.5 degrees,
// through the library as a host loads it: the 32-bit DLL under Wine, or the
// native shared library.  scripts/wine-timing.sh runs both and prints the
// ratio.  Prints one line per kernel: its name and the median in ms.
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

double MedianMs(SKEWMEND* rec, int repeats) {
  std::vector<double> ms;
  fnSkewmend(rec);  // the first call brings the pages in
  for (int i = 0; i < repeats; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fnSkewmend(rec);
    const auto end = std::chrono::steady_clock::now();
    ms.push_back(
        std::chrono::duration<double, std::milli>(end - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  const int dpi = 300;
  const int width = skewmend::bench::A4Width(dpi);
  const int height = skewmend::bench::A4Height(dpi);
  const double radian = 2.5 * 3.14159265358979323846 / 180;
  const double c = std::cos(radian), s = std::sin(radian);
  const int dst_width = static_cast<int>(std::ceil(width * c + height * s));
  const int dst_height = static_cast<int>(std::ceil(width * s + height * c));

  for (int bpp : {24, 8, 1}) {
    const int src_rowbytes = AlignedRowBytes(width, bpp);
    const int dst_rowbytes = AlignedRowBytes(dst_width, bpp);
    std::vector<unsigned char> source =
        skewmend::bench::RenderTextPage(width, height, dpi, bpp, src_rowbytes);
    std::vector<unsigned char> destination(
        static_cast<std::size_t>(dst_rowbytes) * dst_height);
    for (unsigned char correct : {0, 1}) {
      SKEWMEND rec{};
      rec.cbSize = sizeof rec;
      rec.srcimg = IMAGEDESC{source.data(), src_rowbytes, height,
                             IMAGERECT{0, 0, width, height}};
      rec.dstimg = IMAGEDESC{destination.data(), dst_rowbytes, dst_height,
                             IMAGERECT{0, 0, dst_width, dst_height}};
      rec.pos1 = IMAGEPOINT{width / 2, height / 2};
      rec.pos2 = IMAGEPOINT{dst_width / 2, dst_height / 2};
      rec.bpp = bpp;
      rec.radian = radian;
      rec.correct = correct;
      if (fnSkewmend(&rec) != 0) {
        std::fprintf(stderr, "fnSkewmend refused the %d-bit rotation\n", bpp);
        return 1;
      }
      std::printf("%s%d %.3f\n", correct ? "bilinear" : "nearest", bpp,
                  MedianMs(&rec, repeats));
    }
  }
  return 0;
}
