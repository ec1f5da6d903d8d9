/* A host as Microsoft's toolchain builds it: compiled for the MSVC ABI and
 * linked by an MSVC-compatible linker against skewmend.lib alone, without
 * any C runtime (hence its own entry point, memset and _fltused).  It turns
 * a 3 x 2 image a quarter turn through the DLL and exits 0 when every
 * destination pixel is right. */
#include <stddef.h>

#include "skewmend.h"

__declspec(dllimport) void __stdcall ExitProcess(unsigned int code);

int _fltused = 0;

void* memset(void* dst, int value, size_t count) {
  unsigned char* p = (unsigned char*)dst;
  while (count--) *p++ = (unsigned char)value;
  return dst;
}

void Start(void) {
  /* Source pixel (x, y) holds 1 + y * 3 + x. */
  unsigned char src[2][3] = {{1, 2, 3}, {4, 5, 6}};
  unsigned char dst[3][2];
  /* A quarter turn about source (2, 0) onto destination (0, 0):
   * destination (x, y) shows source (2 - y, x). */
  const unsigned char expected[3][2] = {{3, 6}, {2, 5}, {1, 4}};
  SKEWMEND rec;
  int x, y, wrong = 0;

  memset(dst, 0xEE, sizeof dst);
  memset(&rec, 0, sizeof rec);
  rec.cbSize = (int)sizeof rec;
  rec.srcimg.addr = &src[0][0];
  rec.srcimg.rowbytes = 3;
  rec.srcimg.im_h = 2;
  rec.srcimg.srect.width = 3;
  rec.srcimg.srect.height = 2;
  rec.dstimg.addr = &dst[0][0];
  rec.dstimg.rowbytes = 2;
  rec.dstimg.im_h = 3;
  rec.dstimg.srect.width = 2;
  rec.dstimg.srect.height = 3;
  rec.pos1.x = 2;
  rec.pos1.y = 0;
  rec.pos2.x = 0;
  rec.pos2.y = 0;
  rec.bpp = 8;
  rec.radian = 1.57079632679489661923;
  if (fnSkewmend(&rec) != 0) ExitProcess(2);
  for (y = 0; y < 3; ++y)
    for (x = 0; x < 2; ++x) wrong += dst[y][x] != expected[y][x];
  ExitProcess(wrong ? 1 : 0);
}
