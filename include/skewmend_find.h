/*
 * skewmend_find.h - find a scanned page: its corners and how far it is
 * tilted, from the pixels alone.
 *
 * A host that does not know where the page lies in a scan (a flatbed
 * without edge sensors, a folder of scans from elsewhere) asks the finder
 * first and passes its answer to fnSkewmend2 or fnSkewmend3 unchanged:
 *
 *   skewmend_find_result found;
 *   if (skewmend_find_page(&image, NULL, &found) == SKEWMEND_FIND_OK) {
 *     skewmend_find_to_record(&found, &rec);   corners and slant
 *     rec.dstimg.srect.width = found.pageWidth;
 *     rec.dstimg.srect.height = found.pageHeight;
 *     fnSkewmend3(&rec);
 *   }
 *
 * The finder reads two kinds of evidence:
 *   edges:   the page's border against a scanner backing darker or lighter
 *            than the paper (also a bilevel scan whose backing came out
 *            black), fitted with sub-pixel accuracy and robustly, so a torn
 *            corner, a staple, a finger or a dark margin does not bend the
 *            edge.  Every side that shows counts: two or three sides give
 *            the tilt and the corners they bound, a side not seen is where
 *            the page runs past the scan's border.  A lid's shadow or a
 *            dark border between the scan's border and the page is walked
 *            past to the page's own edge;
 *   content: the text lines and other straight structure of a page on a
 *            backing like its paper or one that fills the scan.
 * With four sides the edges decide; with fewer, sure text lines check them
 * (and decide where the sides seen are faint).  A blank page, a picture
 * without lines, or a page already straight is reported upright (or at its
 * true tilt) with a low confidence, never turned by noise.
 *
 * Limits, as measured on seeded synthetic scans (bench/find_bench.cpp):
 *   tilts:       to 45 degrees either way from edges, to 30 from text
 *                lines (settings.maxTiltDegrees caps both);
 *   resolution:  the working scale comes from the scan's size in pixels,
 *                taken as a page of A4, the file's resolution only making
 *                it finer where it gives the scan a size a scanner takes
 *                (from an inch to 18 inches); so a scan of 100 to 600 dpi
 *                is found alike whether its file says the right
 *                resolution, 72 or 96 dpi, or nothing.  Text tilts come
 *                within 0.06 degree from 100 dpi on; bilevel pages of 100
 *                dpi, and pages of 75 dpi, are sometimes unsure (reported
 *                upright).  Type far finer than the scan's size suggests is
 *                looked at again more finely, at a cost of time;
 *   backing:     lighter or darker than the paper by 16 grey levels or more
 *                (settings.minEdgeContrast), even or even in parts (a
 *                shadow, then the lid); a bilevel scan shows an edge only
 *                where the backing came out black;
 *   confidence:  0.9 or more means within 0.05 degree: so were all 134
 *                such of 160 seeded pages of every kind above.  It falls
 *                when the lines are few, faint, or give tilts apart
 *                across the page (a photo's perspective, a curled page),
 *                when the sides are few, bent or not a rectangle, and when
 *                the text lines and the edges disagree (result.doubts says
 *                which).
 *
 * The finder only reads the image, keeps no state between calls and is
 * safe to call from several threads at once.  It takes its working images
 * in one block per call and frees it before returning: about 15 bytes a
 * pixel of a scan worked on unreduced (below some 105 pixels an inch, taken
 * as A4), 4 of one reduced by 2 (to some 210), 1 by 4 and less beyond, 20
 * MB at most for a page of A4.  It is part of the Linux shared library and
 * of the static library; skewmend.dll does not export it.
 */
#ifndef SKEWMEND_FIND_H
#define SKEWMEND_FIND_H

#include <stddef.h>

#include "skewmend.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define SKEWMEND_FIND_API __attribute__((visibility("default")))
#else
#define SKEWMEND_FIND_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A read-only image in the caller's memory, laid out as the library rotates
 * them: row y starts at addr + y * rowbytes (any stride, negative for a
 * bottom-up buffer whose addr is its top row); 24 bits are three bytes per
 * pixel (R, G, B), 8 bits one grey byte (0 black), 1 bit eight pixels per
 * byte with the most significant bit leftmost. */
typedef struct skewmend_find_image {
  const unsigned char* addr;
  int rowbytes;
  int width;       /* pixels per row, 1 or more */
  int height;      /* rows, 1 or more */
  int bpp;         /* 1, 8 or 24 */
  int xResolution; /* dots per inch, 0 when unknown: a hint only (see
                      above) */
  int yResolution;
  int setBitIsWhite; /* 1 bit: 0 (the usual) a set bit is black, 1 white */
} skewmend_find_image;

/* Which evidence the result came from. */
#define SKEWMEND_FIND_EDGES 1   /* the page's border against the backing */
#define SKEWMEND_FIND_CONTENT 2 /* text lines and straight structure */

/* The tunables.  skewmend_find_default_settings fills in the values the
 * finder was measured with; change single fields after it. */
typedef struct skewmend_find_settings {
  double maxTiltDegrees; /* tilts searched, each way (default 45, at most
                            45); text lines are searched to 30 at most */
  double uprightDegrees; /* a tilt from edges smaller than this is reported
                            upright (default 0.01) */
  double uprightContentDegrees; /* the same for a tilt from content, which
                                   is measured less finely (default 0.03) */
  int minEdgeContrast;          /* grey levels between backing and paper for the
                                   backing to count as visible (default 16) */
  int minInkContrast;           /* grey levels below the paper for a pixel to
                                   count as ink (default 40) */
  int workDpi;                  /* resolution the evidence is gathered at,
                                   the scan taken as A4 (default 75) */
  double minConfidence; /* below this a result is unsure: from content it
                           is reported upright, from edges as found; hosts
                           had best leave the page unrotated (default 0.5) */
  int alignment;        /* the driver the corners are chosen for:
                           0 fnSkewmend3 (left, default), 1 fnSkewmend2 */
  int correct;          /* its sampling: 0 nearest (default), 1 bilinear */
} skewmend_find_settings;

/* Backing along one border of the scan: the region between the border, from
 * `start` to `end` pixels along it (from its top end for the left and right
 * borders, from its left end for the top and bottom), and the line from
 * `startDepth` pixels in from the border at `start` to `endDepth` pixels in
 * at `end`.  All 0 where the border holds none. */
typedef struct skewmend_find_strip {
  double start, end;
  double startDepth, endDepth;
} skewmend_find_strip;

/* The page found.  Corners, slant and size are exactly what SKEWMEND2 and
 * fnGetPaperSize take:
 *   the corners are chosen so that the fit-to driver, with the alignment and
 *   sampling of the settings and a destination rectangle of pageWidth x
 *   pageHeight, draws the whole page and nothing else: no line of backing
 *   along an edge, no row or column of the page lost;
 *   the slant is a long vector along the top edge (a page turned clockwise)
 *   or the left edge (counter-clockwise), so the angle the driver derives
 *   from it is within 0.0001 degree of tiltDegrees; an upright page gets
 *   (1000000, 0), which the driver leaves unrotated. */
typedef struct skewmend_find_result {
  IMAGEPOINT leftTop, leftBottom, rightTop, rightBottom;
  IMAGEPOINT slant;
  double tiltDegrees; /* positive: the page is turned clockwise on the
                         screen (row 0 at the top); 0 when upright */
  int source;         /* SKEWMEND_FIND_EDGES or SKEWMEND_FIND_CONTENT */
  double confidence;  /* 0 (a guess: blank, no lines) to 1 (four clean edges
                         or many long text lines that agree across the page);
                         0.9 or more: within 0.05 degree (see above) */
  int pageWidth;      /* what fnGetPaperSize gives for these corners */
  int pageHeight;
  /* The corners as measured, before they were chosen for the driver: x, y
   * of leftTop, leftBottom, rightTop, rightBottom, in pixels from the
   * scan's top-left corner (a pixel's centre lies at +0.5). */
  double measuredCorners[8];

  /* The fields below came later; those above keep their places. */
  /* The page's sides measured against the backing (source edges): a bit per
   * side, SKEWMEND_FIND_SIDE_*, named as the page lies once turned back by
   * tiltDegrees (its left side the one toward the scan's left).  A side not
   * seen is where the page runs past the scan's border: its two corners lie as
   * far out as the scan shows the page, and the wedge between the scan's border
   * and that side holds no pixels of the scan (a host fills it with
   * paperColor).  0 for a result from content. */
  int sidesSeen;
  /* Backing the corners still hold, in strips or wedges along the scan's
   * borders (a lid's shadow down a side of a white-backed scan, a dark
   * border along part of one, the bed round a page found from its text):
   * for the left, top, right and bottom border in turn.  To be filled with
   * paperColor before deskewing (or cropped off after). */
  skewmend_find_strip borderBacking[4];
  /* The paper's colour estimated from the page, red, green and blue from 0
   * to 255 (three alike for grey; white for a bilevel scan). */
  int paperColor[3];
  /* Why the confidence is lower than the evidence alone would give: the
   * SKEWMEND_FIND_DOUBT_* bits, 0 when nothing is in doubt. */
  int doubts;
} skewmend_find_result;

/* The page's sides, as bits of sidesSeen. */
#define SKEWMEND_FIND_SIDE_LEFT 1
#define SKEWMEND_FIND_SIDE_TOP 2
#define SKEWMEND_FIND_SIDE_RIGHT 4
#define SKEWMEND_FIND_SIDE_BOTTOM 8

/* Doubts about a result, as bits of doubts:
 *   FEW_LINES           few text lines to measure;
 *   LINES_NOT_PARALLEL  parts of the page give tilts apart (a photo's
 *                       perspective, a curled page, or too little text);
 *   FAINT_LINES         the lines barely stand out from the rest;
 *   EDGES_NOT_STRAIGHT  the sides bend;
 *   EDGES_NOT_PARALLEL  the sides do not make a rectangle;
 *   SIDES_DISAGREE      a side found was left out, its tilt apart;
 *   FEW_SIDES           only two or three sides seen;
 *   EDGES_AND_TEXT      the text lines and the edges give tilts apart. */
#define SKEWMEND_FIND_DOUBT_FEW_LINES 1
#define SKEWMEND_FIND_DOUBT_LINES_NOT_PARALLEL 2
#define SKEWMEND_FIND_DOUBT_FAINT_LINES 4
#define SKEWMEND_FIND_DOUBT_EDGES_NOT_STRAIGHT 8
#define SKEWMEND_FIND_DOUBT_EDGES_NOT_PARALLEL 16
#define SKEWMEND_FIND_DOUBT_SIDES_DISAGREE 32
#define SKEWMEND_FIND_DOUBT_FEW_SIDES 64
#define SKEWMEND_FIND_DOUBT_EDGES_AND_TEXT 128

/* Results of skewmend_find_page. */
#define SKEWMEND_FIND_OK 0
#define SKEWMEND_FIND_BAD_IMAGE (-1)    /* null, empty, bad depth or stride */
#define SKEWMEND_FIND_BAD_SETTINGS (-2) /* a value outside its range */
#define SKEWMEND_FIND_NO_MEMORY (-3)

/* The defaults listed above. */
SKEWMEND_FIND_API void skewmend_find_default_settings(
    skewmend_find_settings* settings);

/* Finds the page in `image`.  `settings` may be null for the defaults.
 * Returns SKEWMEND_FIND_OK with *result filled in, or a negative result
 * with *result untouched.  An image with nothing to measure (blank, a
 * picture) is not a failure: it gives an upright page the size of the scan
 * with confidence 0.
 *
 * skewmend_find_page is a macro that passes the size of the result as this
 * header has it, so that a host keeps working with a later library whose
 * result has grown: the library fills the fields the host knows (as zlib's
 * deflateInit passes the size of its stream).  A size smaller than the
 * result's first form, which ends with measuredCorners, is refused with
 * SKEWMEND_FIND_BAD_SETTINGS.  The function named skewmend_find_page itself
 * stays for hosts built before the macro, and fills that first form. */
SKEWMEND_FIND_API int(skewmend_find_page)(
    const skewmend_find_image* image, const skewmend_find_settings* settings,
    skewmend_find_result* result);
SKEWMEND_FIND_API int skewmend_find_page_sized(
    const skewmend_find_image* image, const skewmend_find_settings* settings,
    skewmend_find_result* result, size_t result_size);
#define skewmend_find_page(image, settings, result)       \
  skewmend_find_page_sized((image), (settings), (result), \
                           sizeof(skewmend_find_result))

/* Copies the corners and slant of `result` into `rec`; nothing else of the
 * record changes. */
SKEWMEND_FIND_API void skewmend_find_to_record(
    const skewmend_find_result* result, SKEWMEND2* rec);

/* "edges" or "content" for a result's source, "unknown" for anything
 * else. */
SKEWMEND_FIND_API const char* skewmend_find_source_name(int source);

/* Which way is up: how far the content of a page is turned clockwise from
 * upright, told from its text lines without reading them: the direction the
 * lines run, then how far the letters reach above and below their x-height
 * band, which Latin script does mostly above.  It decides only where that
 * cue is there: most line pieces shaped like lines of letters, a zone of
 * ascenders or descenders with ink in it, and a clear lean one way.  Pages
 * without it are unsure, never guessed: a blank page, a picture, a few
 * lines, bars or boxes standing for words, tables and forms without
 * letters, noise, rows of symmetric marks, and scripts whose letters reach
 * out as much below as above (as measured: Cyrillic, Greek, Hebrew,
 * Japanese, a Devanagari-like headline script).  The resolution is the
 * image's unless it makes the scan larger than 17 inches either way (files
 * often say 72 dpi, or nothing); then 300 dpi, or, if that does too, that
 * of a scan the size of an A4 page. */
#define SKEWMEND_FIND_UNSURE (-1)

typedef struct skewmend_find_orientation_result {
  int degrees; /* 0, 90, 180 or 270; SKEWMEND_FIND_UNSURE */
  /* The chance that the turn the evidence points to is right, as measured
   * over seeded sets of rendered pages (text of every face and script the
   * tests draw, pages without letters) at the evidence's strength: 0.94 or
   * more for a decided page, under 0.5 for an unsure one (the chance its
   * best guess would have been right). */
  double confidence;
} skewmend_find_orientation_result;

/* A decided page whose confidence is under this was decided near the
 * margin, on evidence less than twice the weakest still decided: worth a
 * look. */
#define SKEWMEND_FIND_ORIENTATION_FIRM 0.97

/* Tells the orientation of the page in `image` (any depth the finder takes;
 * a 1-bit page's ink is its less common value).  Returns SKEWMEND_FIND_OK
 * with *result filled in, or SKEWMEND_FIND_BAD_IMAGE or
 * SKEWMEND_FIND_NO_MEMORY with *result untouched.  About 10 ms for an A4
 * page at 300 dpi. */
SKEWMEND_FIND_API int skewmend_find_orientation(
    const skewmend_find_image* image, skewmend_find_orientation_result* result);

#ifdef __cplusplus
}
#endif

#endif /* SKEWMEND_FIND_H */
