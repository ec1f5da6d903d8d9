/*
 * skewmend_bands.h - one page drawn on several threads: a deskew or a
 * rotation planned once, then drawn in bands of destination rows, each by
 * its own call.
 *
 * The library starts no thread.  A host that wants one page on several
 * cores plans the request on one thread and lets its threads draw the
 * bands, at once and in any order:
 *
 *   skewmend_plan plan;
 *   if (skewmend_plan_deskew(&rec, 0, &plan) == 0) {
 *     int rows = rec.dstimg.im_h;
 *     for each band b of n, on its own thread:
 *       int first = b * rows / n;
 *       skewmend_draw_band(&plan, first, (b + 1) * rows / n - first);
 *   }
 *
 * Together the bands write exactly the bytes of one fnSkewmend3(&rec)
 * (alignment 0; fnSkewmend2 for 1), or of one fnSkewmend for a plan of a
 * rotation, whatever their number and heights, provided they cover every
 * row of the destination buffer, 0 to im_h - 1, once.  Planning logs,
 * traces and dumps the request as the export does; drawing logs nothing.
 * The destination must not overlap the source (as for every export).
 *
 * Part of the Linux shared library and of the static library; skewmend.dll
 * does not export them.
 */
#ifndef SKEWMEND_BANDS_H
#define SKEWMEND_BANDS_H

#include "skewmend.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define SKEWMEND_BANDS_API __attribute__((visibility("default")))
#else
#define SKEWMEND_BANDS_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A request planned for drawing in bands.  Filled by the planning calls;
 * the host only passes it on. */
typedef struct skewmend_plan {
  SKEWMEND rotation; /* what the kernel draws, as fnSkewmend takes it */
  int fillBpp;       /* the destination's fill: 8 or 24 bits, 0 for none */
  int fillValue;     /* its value, as SKEWMEND2::fillColor packs it */
  int result;        /* what the whole call returns: 0, or -1 when the
                        rotation is refused (the fill is written anyway) */
} skewmend_plan;

/* Plans what fnSkewmend3 (alignment 0) or fnSkewmend2 (alignment 1) does
 * with `rec`: the destination fill, its background estimate and the fit-to
 * driver's rotation.  Returns 0 with *plan filled in (its result says
 * whether the rotation will be drawn), or -1 for a null pointer or another
 * alignment, with *plan untouched.  The record is read here and not kept. */
SKEWMEND_BANDS_API int skewmend_plan_deskew(const SKEWMEND2* rec, int alignment,
                                            skewmend_plan* plan);

/* Plans what fnSkewmend does with `rec`: no fill, the rotation as given.
 * Returns 0 with *plan filled in, or -1 for a null pointer. */
SKEWMEND_BANDS_API int skewmend_plan_rotation(const SKEWMEND* rec,
                                              skewmend_plan* plan);

/* Draws rows first_row to first_row + rows - 1 of the destination: the
 * plan's fill over those rows of the buffer, then what the rotation draws
 * there.  Returns the plan's result, or -1 without writing anything for a
 * null plan or a band outside the buffer's rows.  Calls on different bands
 * of one plan may run at the same time. */
SKEWMEND_BANDS_API int skewmend_draw_band(const skewmend_plan* plan,
                                          int first_row, int rows);

#ifdef __cplusplus
}
#endif

#endif /* SKEWMEND_BANDS_H */
