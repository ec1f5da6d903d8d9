// libFuzzer target of skewmend_find_orientation: a scan drawn from the
// input (fuzz_scan.h), its text lines turned by a quarter turn or not.
// Checked on every input:
//   - a spoilt image is refused as a bad image, any other is read (a scan
//     this small never runs out of memory), and a refusal leaves the result
//     as it was;
//   - the scan and the memory around it are only read;
//   - the result is a quarter turn or unsure, its confidence in [0, 1]:
//     at least 0.5 when decided, below when unsure;
//   - the same page packed without padding, top-down, its bits past the
//     last column cleared and, for a 1-bit page, setBitIsWhite the other
//     way (the ink is the less common value whatever it says), gives the
//     same result, bit for bit.
// Build and run as the top of fuzz_fnskewmend.cpp shows.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_scan.h"
#include "skewmend_find.h"

namespace {

using skewmend::fuzz::FuzzBytes;
using skewmend::fuzz::FuzzScan;

void Fail(const std::string& broken, const skewmend_find_image& view,
          const skewmend_find_orientation_result* found) {
  std::fprintf(stderr,
               "skewmend_find_orientation: %s\n  scan %dx%d, %d bits, "
               "rowbytes %d, %d x %d dpi, setBitIsWhite %d\n",
               broken.c_str(), view.width, view.height, view.bpp, view.rowbytes,
               view.xResolution, view.yResolution, view.setBitIsWhite);
  if (found)
    std::fprintf(stderr, "  found: %d degrees, confidence %.17g\n",
                 found->degrees, found->confidence);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return 0; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzBytes in(data, size);
  FuzzScan scan(in);
  const skewmend_find_image& view = scan.view();

  skewmend_find_orientation_result found;
  std::memset(&found, 0x5A, sizeof found);
  const skewmend_find_orientation_result untouched = found;
  const int status = skewmend_find_orientation(&view, &found);
  if (!scan.Unchanged()) Fail("wrote into or around the scan", view, nullptr);
  if (status != SKEWMEND_FIND_OK) {
    if (std::memcmp(&found, &untouched, sizeof found) != 0)
      Fail("refused with " + std::to_string(status) + " but wrote a result",
           view, nullptr);
    if (!scan.spoilt() || status != SKEWMEND_FIND_BAD_IMAGE)
      Fail("refused with " + std::to_string(status), view, nullptr);
    return 0;
  }
  if (scan.spoilt()) Fail("read a spoilt image", view, &found);

  const int d = found.degrees;
  if (d != 0 && d != 90 && d != 180 && d != 270 && d != SKEWMEND_FIND_UNSURE)
    Fail("no quarter turn", view, &found);
  if (!(found.confidence >= 0 && found.confidence <= 1))
    Fail("confidence out of range", view, &found);
  if ((d == SKEWMEND_FIND_UNSURE) != (found.confidence < 0.5))
    Fail(d == SKEWMEND_FIND_UNSURE ? "unsure with a confidence of 0.5 or more"
                                   : "decided with a confidence below 0.5",
         view, &found);

  skewmend_find_image packed = scan.Packed(false);
  if (packed.bpp == 1) packed.setBitIsWhite = view.setBitIsWhite ? 0 : 1;
  skewmend_find_orientation_result again;
  if (skewmend_find_orientation(&packed, &again) != SKEWMEND_FIND_OK)
    Fail("refused the same page packed", view, &found);
  if (again.degrees != found.degrees ||
      std::memcmp(&again.confidence, &found.confidence,
                  sizeof found.confidence) != 0)
    Fail("the same page packed turns " + std::to_string(again.degrees) +
             " degrees, confidence " + std::to_string(again.confidence),
         view, &found);
  return 0;
}
