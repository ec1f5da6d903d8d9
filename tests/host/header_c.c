/* The public header as a C host includes it: records filled by field,
 * version sizes used as constants.  The other public headers compile as
 * C99 too (this file is built -pedantic -Werror). */
#include "skewmend.h"
#include "skewmend_bands.h"
#include "skewmend_find.h"

int skewmend_header_c_version_sizes(void) {
  SKEWMEND2 rec;
  rec.cbSize = (int)SKEWMEND2_V136_SIZE;
  rec.correct = 1;
  return rec.cbSize > (int)SKEWMEND2_V116_SIZE &&
         SKEWMEND2_V116_SIZE > SKEWMEND2_V105_SIZE && rec.correct == 1;
}
