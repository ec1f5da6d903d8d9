/*
 * skewmend.h - rotate and deskew raster images in the caller's memory.
 *
 * The library copies a rectangle of a source image, rotated about a point,
 * into a destination image.  A scanner driver uses it to put a scanned page
 * upright: it describes where the page's corners lie and how far its edge
 * is slanted, and the library fills the destination background and draws
 * the page onto it.
 *
 * Images are uncompressed and owned by the caller.  Row y of an image starts
 * at addr + y * rowbytes; pixels are packed left to right:
 *   24 bits: three bytes per pixel, copied in their stored order
 *            (R, G, B as the bitmap dump shows them);
 *    8 bits: one byte per pixel;
 *    1 bit:  eight pixels per byte, the most significant bit leftmost.
 *
 * The library keeps no pointer after a call returns and allocates nothing
 * that outlives a call.  All functions run on the caller's thread; calls on
 * different destination images may overlap.
 *
 * The records below are a binary interface: on 32-bit targets every offset
 * and size is fixed (checked at the end of this file).  On 64-bit targets the
 * same fields appear in the same order with their natural alignment; use the
 * SKEWMEND2_V*_SIZE constants rather than numbers when filling cbSize.
 *
 * skewmend_version.h, included here, gives the version of this header as
 * SKEWMEND_VERSION_MAJOR, _MINOR, _PATCH, _STRING and _NUMBER.
 */
#ifndef SKEWMEND_H
#define SKEWMEND_H

#include <stddef.h>

#include "skewmend_version.h"

/* SKEWMEND_API marks an exported function, SKEWMEND_CALL its calling
 * convention: stdcall on 32-bit Windows, the platform default elsewhere.
 * Define SKEWMEND_STATIC when linking the library's objects directly. */
#if defined(_WIN32)
#define SKEWMEND_CALL __stdcall
#if defined(SKEWMEND_STATIC)
#define SKEWMEND_API
#elif defined(SKEWMEND_BUILDING_DLL)
#define SKEWMEND_API __declspec(dllexport)
#else
#define SKEWMEND_API __declspec(dllimport)
#endif
#else
#define SKEWMEND_CALL
#if defined(__GNUC__)
#define SKEWMEND_API __attribute__((visibility("default")))
#else
#define SKEWMEND_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A rectangle in the pixel coordinates of its image. */
typedef struct IMAGERECT {
  int x;      /* first column */
  int y;      /* first row */
  int width;  /* number of columns; 0 or less: an empty rectangle */
  int height; /* number of rows; 0 or less: an empty rectangle */
} IMAGERECT;

/* A pixel position: column x, row y. */
typedef struct IMAGEPOINT {
  int x;
  int y;
} IMAGEPOINT;

/* An uncompressed image in the caller's memory. */
typedef struct IMAGEDESC {
  unsigned char* addr; /* first byte of row 0 */
  int rowbytes;        /* bytes from one row to the next; negative for a
                          bottom-up buffer whose addr is its top row */
  int im_h;            /* rows in the buffer */
  IMAGERECT srect;     /* source: the rectangle to rotate;
                          destination: the rectangle that may be written */
} IMAGEDESC;

/* The record of fnSkewmend: one rotation. */
typedef struct SKEWMEND {
  int cbSize;                /* sizeof(SKEWMEND); not read */
  IMAGEDESC srcimg;          /* source image and the rectangle to rotate */
  IMAGEDESC dstimg;          /* destination image and the rectangle that may be
                                written */
  IMAGEPOINT pos1;           /* rotation centre, source coordinates */
  IMAGEPOINT pos2;           /* where pos1 lands, destination coordinates */
  int reserved;              /* not read */
  int bpp;                   /* bits per pixel of both images: 1, 8 or 24 */
  unsigned char padding1[4]; /* aligns radian; not read */
  double radian;         /* angle; positive turns the picture counter-clockwise
                            as seen with row 0 at the top */
  unsigned char correct; /* 0: nearest neighbour; other: bilinear */
  unsigned char padding2[7]; /* not read */
} SKEWMEND;

/* The record of fnSkewmend2, fnSkewmend3 and fnGetPaperSize: a scanned page.
 * Three versions exist, told by cbSize (compared unsigned):
 *   below SKEWMEND2_V116_SIZE: the fields up to correct;
 *   below SKEWMEND2_V136_SIZE: adds srcWidth and dstWidth;
 *   SKEWMEND2_V136_SIZE or more: adds the destination fill fields.
 * fnSkewmend2 and fnSkewmend3 read exactly the first cbSize bytes of the
 * record (SKEWMEND2_V105_SIZE when cbSize is 0, never more than the whole
 * record) and take every byte beyond them as 0.  A cbSize below
 * SKEWMEND2_V105_SIZE therefore loses the fields it cuts off: with 60, the
 * slant, the corners, bpp and correct all read as 0, and the call returns
 * -1 without drawing.  A record of version 105 has its widths derived from
 * the row pitches, and one older than version 136 gets no fill.
 * fnGetPaperSize reads the slant and the corners whatever cbSize says. */
typedef struct SKEWMEND2 {
  int cbSize;         /* the size the caller filled in */
  IMAGEDESC srcimg;   /* scanned image; its srect is derived, not read */
  IMAGEDESC dstimg;   /* destination image and rectangle */
  IMAGEPOINT slant;   /* direction of a page edge running down and to the
                         right; both non-zero: the page is tilted */
  IMAGEPOINT leftTop; /* page corners in the scanned image */
  IMAGEPOINT leftBottom;
  IMAGEPOINT rightTop;
  IMAGEPOINT rightBottom;
  int bpp;                  /* bits per pixel of both images: 1, 8 or 24 */
  unsigned char correct;    /* 0: nearest neighbour; other: bilinear */
  unsigned char padding[3]; /* not read */
  /* version 116 */
  int srcWidth; /* source width in pixels */
  int dstWidth; /* destination width in pixels */
  /* version 136 */
  int fillMode;             /* 1: estimate the background from the scan's
                               border; 2: fill with fillColor; other: no fill */
  unsigned int bgThreshold; /* bytes 0..2: per-byte brightness thresholds of
                               the estimate; the whole value must exceed 128
                               for an estimate to be made */
  int xResolution;          /* source resolution in dots per inch */
  int yResolution;
  int fillColor; /* 8 bits: low byte; 24 bits: bytes 0, 1, 2 in
                    pixel byte order */
} SKEWMEND2;

/* Version boundaries of SKEWMEND2: the end of correct, of dstWidth, and the
 * whole record (105, 116 and 136 on 32-bit targets). */
#define SKEWMEND2_V105_SIZE (offsetof(SKEWMEND2, correct) + 1)
#define SKEWMEND2_V116_SIZE (offsetof(SKEWMEND2, dstWidth) + sizeof(int))
#define SKEWMEND2_V136_SIZE (sizeof(SKEWMEND2))

/* Rotates rec->srcimg.srect about pos1 by radian onto the destination so that
 * pos1 lands on pos2, sampling by rec->correct.  Writes only destination
 * pixels inside dstimg.srect whose source position lies in srcimg.srect;
 * every other byte keeps its content.
 * Returns 0, or -1 without writing when bpp is not 1, 8 or 24, when rec is
 * null, or when the call lies outside what the rotation can do safely: a
 * non-finite angle, a non-empty rectangle reaching outside its buffer (or
 * with a null addr), or coordinates too large for 32-bit fixed point. */
SKEWMEND_API int SKEWMEND_CALL fnSkewmend(SKEWMEND* rec);

/* Deskews a scanned page into the destination: fills the destination
 * background as rec->fillMode asks (version 136 records only), then rotates
 * the page upright about the middle of its corners, placed at the right end
 * of the destination rows (fnSkewmend2) or at the left (fnSkewmend3), from
 * row 0 down.  Returns what fnSkewmend returns for the rotation it builds. */
SKEWMEND_API int SKEWMEND_CALL fnSkewmend2(SKEWMEND2* rec);
SKEWMEND_API int SKEWMEND_CALL fnSkewmend3(SKEWMEND2* rec);

/* Measures the page in pixels: size[0] its width, size[1] its height.  For a
 * tilted page (both slant components non-zero) the lengths of its top and
 * left edges, truncated; otherwise rightTop.x - leftTop.x and
 * leftBottom.y - leftTop.y as they are.  Reads no field beyond the corners
 * and slant, so every version of the record measures the same. */
SKEWMEND_API void SKEWMEND_CALL fnGetPaperSize(SKEWMEND2* rec, int* size);

#ifdef __cplusplus
}
#endif

/* The binary layout on 32-bit targets. */
#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4 || \
    defined(_WIN32) && !defined(_WIN64)
#if defined(__cplusplus)
#define SKEWMEND_LAYOUT(cond) static_assert(cond, #cond)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define SKEWMEND_LAYOUT(cond) _Static_assert(cond, #cond)
#else /* C89 and C99: an array whose size is negative when cond fails */
#define SKEWMEND_LAYOUT_NAME2(line) skewmend_layout_check_##line
#define SKEWMEND_LAYOUT_NAME(line) SKEWMEND_LAYOUT_NAME2(line)
#define SKEWMEND_LAYOUT(cond) \
  typedef char SKEWMEND_LAYOUT_NAME(__LINE__)[(cond) ? 1 : -1]
#endif
SKEWMEND_LAYOUT(sizeof(IMAGERECT) == 16);
SKEWMEND_LAYOUT(sizeof(IMAGEPOINT) == 8);
SKEWMEND_LAYOUT(sizeof(IMAGEDESC) == 28);
SKEWMEND_LAYOUT(offsetof(IMAGEDESC, rowbytes) == 4);
SKEWMEND_LAYOUT(offsetof(IMAGEDESC, im_h) == 8);
SKEWMEND_LAYOUT(offsetof(IMAGEDESC, srect) == 12);
SKEWMEND_LAYOUT(sizeof(SKEWMEND) == 104);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, srcimg) == 4);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, dstimg) == 32);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, pos1) == 60);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, pos2) == 68);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, reserved) == 76);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, bpp) == 80);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, radian) == 88);
SKEWMEND_LAYOUT(offsetof(SKEWMEND, correct) == 96);
SKEWMEND_LAYOUT(sizeof(SKEWMEND2) == 136);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, srcimg) == 4);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, dstimg) == 32);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, slant) == 60);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, leftTop) == 68);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, leftBottom) == 76);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, rightTop) == 84);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, rightBottom) == 92);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, bpp) == 100);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, correct) == 104);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, srcWidth) == 108);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, dstWidth) == 112);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, fillMode) == 116);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, bgThreshold) == 120);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, xResolution) == 124);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, yResolution) == 128);
SKEWMEND_LAYOUT(offsetof(SKEWMEND2, fillColor) == 132);
SKEWMEND_LAYOUT(SKEWMEND2_V105_SIZE == 105);
SKEWMEND_LAYOUT(SKEWMEND2_V116_SIZE == 116);
SKEWMEND_LAYOUT(SKEWMEND2_V136_SIZE == 136);
#undef SKEWMEND_LAYOUT
#undef SKEWMEND_LAYOUT_NAME
#undef SKEWMEND_LAYOUT_NAME2
#endif

#endif /* SKEWMEND_H */
