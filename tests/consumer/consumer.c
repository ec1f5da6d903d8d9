/* Uses the installed library as another project would: turns a small 8-bit
 * image a quarter turn with fnSkewmend and checks every destination pixel,
 * and where the library has the version query (not skewmend.dll) checks
 * that the library it runs with is the one its headers came with.  Exits 0
 * when the rotation is exact and the versions agree. */
#include <stdio.h>
#include <string.h>

#include "skewmend.h"
#if !defined(_WIN32) || defined(SKEWMEND_STATIC)
#include "skewmend_runtime_version.h"
#define HAVE_VERSION_QUERY 1
#endif

#if SKEWMEND_VERSION_NUMBER < 10000
#error "skewmend 1.0 or later is needed"
#endif

enum { kSrcW = 6, kSrcH = 4, kDstW = 9, kDstH = 9, kUnwritten = 0xEE };

int main(void) {
  unsigned char src[kSrcH][kSrcW], dst[kDstH][kDstW];
  SKEWMEND rec;
  int x, y, wrong = 0, result, same_version = 1;

  for (y = 0; y < kSrcH; ++y)
    for (x = 0; x < kSrcW; ++x) src[y][x] = (unsigned char)(1 + y * kSrcW + x);
  memset(dst, kUnwritten, sizeof dst);

  memset(&rec, 0, sizeof rec);
  rec.cbSize = (int)sizeof rec;
  rec.srcimg.addr = &src[0][0];
  rec.srcimg.rowbytes = kSrcW;
  rec.srcimg.im_h = kSrcH;
  rec.srcimg.srect.width = kSrcW;
  rec.srcimg.srect.height = kSrcH;
  rec.dstimg.addr = &dst[0][0];
  rec.dstimg.rowbytes = kDstW;
  rec.dstimg.im_h = kDstH;
  rec.dstimg.srect.width = kDstW;
  rec.dstimg.srect.height = kDstH;
  rec.pos1.x = 2;
  rec.pos1.y = 1;
  rec.pos2.x = 4;
  rec.pos2.y = 4;
  rec.bpp = 8;
  rec.radian = 1.57079632679489661923; /* a quarter turn */
  rec.correct = 0;                     /* nearest neighbour */

  result = fnSkewmend(&rec);
  /* Destination pixel (x, y) shows source pixel
   * (pos1.x - (y - pos2.y), pos1.y + (x - pos2.x)) where that lies in the
   * source, and keeps its old value elsewhere. */
  for (y = 0; y < kDstH; ++y)
    for (x = 0; x < kDstW; ++x) {
      const int sx = rec.pos1.x - (y - rec.pos2.y);
      const int sy = rec.pos1.y + (x - rec.pos2.x);
      const int inside = sx >= 0 && sx < kSrcW && sy >= 0 && sy < kSrcH;
      wrong += dst[y][x] != (inside ? src[sy][sx] : kUnwritten);
    }
  printf("skewmend %s: fnSkewmend %d, %d of %d pixels wrong\n",
         SKEWMEND_VERSION_STRING, result, wrong, kDstW * kDstH);
#ifdef HAVE_VERSION_QUERY
  same_version =
      skewmend_version() == SKEWMEND_VERSION_NUMBER &&
      strcmp(skewmend_version_string(), SKEWMEND_VERSION_STRING) == 0;
  printf("runs with skewmend %s (%d)\n", skewmend_version_string(),
         skewmend_version());
#endif
  return result == 0 && wrong == 0 && same_version ? 0 : 1;
}
