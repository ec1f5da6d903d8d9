/*
 * deskew.c - puts a tilted page upright with fnSkewmend2, as a scanner
 * driver does after a scan.
 *
 * The "scan" is drawn here: a white page with a black line of "text" across
 * it, turned 2 degrees clockwise on a grey scanner background.  The driver
 * knows the page's four corners and the slant of its top edge; the library
 * copies the page upright into a destination of the page's size.  The
 * program then checks that the line of text runs level, and with a file
 * name as its argument writes the upright page there as a PGM image.
 *
 * Build (Linux):    cc deskew.c $(pkg-config --cflags --libs skewmend) -lm
 * Build (MinGW):    gcc deskew.c -Iinclude -Llib -lskewmend
 * Build (MSVC):     cl deskew.c /Iinclude lib\skewmend.lib
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "skewmend.h"

enum {
  kScanWidth = 480,
  kScanHeight = 560,
  kPageWidth = 300,
  kPageHeight = 400,
  kBackground = 90, /* the scanner's lid */
  kPaper = 250,
  kInk = 10,
  kTextTop = 60, /* the line of text, in page coordinates */
  kTextBottom = 72,
  kTextLeft = 30,
  kTextRight = 270
};

/* The page value at page coordinates (u, v), or -1 outside the page. */
static int PageAt(double u, double v) {
  if (u < 0 || v < 0 || u >= kPageWidth || v >= kPageHeight) return -1;
  if (v >= kTextTop && v < kTextBottom && u >= kTextLeft && u < kTextRight)
    return kInk;
  return kPaper;
}

static int WritePgm(const char* path, const unsigned char* pixels, int width,
                    int height) {
  FILE* f = fopen(path, "wb");
  if (!f) return 0;
  fprintf(f, "P5\n%d %d\n255\n", width, height);
  fwrite(pixels, 1, (size_t)width * height, f);
  return fclose(f) == 0;
}

int main(int argc, char** argv) {
  /* The slant of the top edge: 1000 columns right, 35 rows down (2 degrees,
   * turned clockwise).  The page's left-top corner lies at (100, 60). */
  const double dx = 1000, dy = 35, len = sqrt(dx * dx + dy * dy);
  const double c = dx / len, s = dy / len;
  const double ltx = 100, lty = 60;
  unsigned char* scan = malloc((size_t)kScanWidth * kScanHeight);
  unsigned char* page = NULL;
  SKEWMEND2 rec;
  int size[2], x, y, failures = 0, result;

  if (!scan) return 1;
  for (y = 0; y < kScanHeight; ++y)
    for (x = 0; x < kScanWidth; ++x) {
      /* Back from the scan to the page: the inverse of the tilt. */
      const double ex = x + 0.5 - ltx, ey = y + 0.5 - lty;
      const int v = PageAt(ex * c + ey * s, -ex * s + ey * c);
      scan[(size_t)y * kScanWidth + x] =
          (unsigned char)(v < 0 ? kBackground : v);
    }

  memset(&rec, 0, sizeof rec);
  rec.cbSize = (int)SKEWMEND2_V136_SIZE;
  rec.srcimg.addr = scan;
  rec.srcimg.rowbytes = kScanWidth;
  rec.srcimg.im_h = kScanHeight;
  rec.slant.x = (int)dx;
  rec.slant.y = (int)dy;
  rec.leftTop.x = (int)ltx;
  rec.leftTop.y = (int)lty;
  rec.rightTop.x = (int)(ltx + kPageWidth * c);
  rec.rightTop.y = (int)(lty + kPageWidth * s);
  rec.leftBottom.x = (int)(ltx - kPageHeight * s);
  rec.leftBottom.y = (int)(lty + kPageHeight * c);
  rec.rightBottom.x = (int)(ltx + kPageWidth * c - kPageHeight * s);
  rec.rightBottom.y = (int)(lty + kPageWidth * s + kPageHeight * c);
  rec.bpp = 8;
  rec.correct = 1; /* bilinear */
  rec.srcWidth = kScanWidth;

  /* The destination: exactly the page, filled white where the page does
   * not reach. */
  fnGetPaperSize(&rec, size);
  printf("page: %d x %d pixels\n", size[0], size[1]);
  page = malloc((size_t)size[0] * size[1]);
  if (!page) return 1;
  rec.dstimg.addr = page;
  rec.dstimg.rowbytes = size[0];
  rec.dstimg.im_h = size[1];
  rec.dstimg.srect.width = size[0];
  rec.dstimg.srect.height = size[1];
  rec.dstWidth = size[0];
  rec.fillMode = 2; /* fill with fillColor */
  rec.fillColor = 255;

  result = fnSkewmend2(&rec);
  printf("fnSkewmend2: %d\n", result);
  if (result != 0) return 1;

  /* Upright, the line of text fills its rows from end to end and the paper
   * above and below it is blank, a pixel or two of placement aside. */
  for (x = kTextLeft + 4; x < kTextRight - 4; ++x) {
    for (y = kTextTop + 2; y < kTextBottom - 2; ++y)
      failures += page[(size_t)y * size[0] + x] > 64;
    for (y = kTextTop - 12; y < kTextTop - 4; ++y)
      failures += page[(size_t)y * size[0] + x] < 192;
    for (y = kTextBottom + 4; y < kTextBottom + 12; ++y)
      failures += page[(size_t)y * size[0] + x] < 192;
  }
  printf("%s (%d pixels off)\n", failures ? "not level" : "level", failures);

  if (argc > 1 && !WritePgm(argv[1], page, size[0], size[1])) {
    fprintf(stderr, "cannot write %s\n", argv[1]);
    failures = 1;
  }
  free(page);
  free(scan);
  return failures ? 1 : 0;
}
