#include "background/estimate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "frame/log.h"

namespace skewmend {

namespace {

// A threshold of 128 or less, taken as a whole, asks for no estimate.
constexpr std::uint32_t kLowestThreshold = 128;

int Wrap(std::int64_t value) {
  return static_cast<int>(static_cast<std::uint32_t>(value));
}

int Clamp(int value, int limit) {
  if (value < 0) value = 0;
  return value > limit ? limit : value;
}

// Whole pixels in 2 mm, an inch being 25.4 mm.
int TwoMillimetres(int dots_per_inch) {
  return Wrap(std::int64_t{dots_per_inch} * 20) / 254;
}

// A border band: rows [row_begin, row_end), columns [col_begin, col_end).
struct Band {
  int row_begin, row_end, col_begin, col_end;
};

// The scan's pixels outside the margin, each exactly once, in the order
// they are visited.  The margin is kept inside the scan first, so no band
// reaches outside it.
void BorderBands(const SKEWMEND2& rec, MarginRect m, Band (&bands)[4]) {
  const int width = rec.srcWidth, height = rec.srcimg.im_h;
  m.left = Clamp(m.left, width);
  m.right = Clamp(m.right, width);
  m.top = Clamp(m.top, height);
  m.bottom = Clamp(m.bottom, height);
  bands[0] = Band{0, m.top, 0, width};
  bands[1] = Band{m.top, m.bottom, 0, m.left};
  bands[2] = Band{m.top, m.bottom, m.right, width};
  bands[3] = Band{m.bottom, height, 0, width};
}

// The scan can be read for the estimate: srcWidth pixels of each of its
// im_h rows lie within the row pitch.
bool ScanReadable(const SKEWMEND2& rec, int bytes_per_pixel) {
  const IMAGEDESC& src = rec.srcimg;
  return src.addr != nullptr && rec.srcWidth >= 0 && src.im_h >= 0 &&
         std::int64_t{rec.srcWidth} * bytes_per_pixel <=
             std::llabs(static_cast<long long>(src.rowbytes));
}

// Calls count(pixel) for every pixel of the border bands; each band is
// walked with a running row address.
template <typename Count>
void VisitBorder(const SKEWMEND2& rec, const MarginRect& margin,
                 int bytes_per_pixel, Count count) {
  Band bands[4];
  BorderBands(rec, margin, bands);
  const IMAGEDESC& src = rec.srcimg;
  for (const Band& band : bands) {
    if (band.row_begin >= band.row_end || band.col_begin >= band.col_end)
      continue;
    const unsigned char* row =
        src.addr + std::ptrdiff_t{band.row_begin} * src.rowbytes;
    for (int y = band.row_begin; y < band.row_end; ++y) {
      const unsigned char* pixel = row + band.col_begin * bytes_per_pixel;
      const unsigned char* end = row + band.col_end * bytes_per_pixel;
      for (; pixel != end; pixel += bytes_per_pixel) count(pixel);
      row += src.rowbytes;
    }
  }
}

}  // namespace

void margin_rect(const SKEWMEND2* rec, MarginRect* margin) {
  const IMAGEPOINT corners[] = {rec->leftTop, rec->leftBottom, rec->rightTop,
                                rec->rightBottom};
  int left = corners[0].x, right = corners[0].x;
  int top = corners[0].y, bottom = corners[0].y;
  for (const IMAGEPOINT& c : corners) {
    left = std::min(left, c.x);
    right = std::max(right, c.x);
    top = std::min(top, c.y);
    bottom = std::max(bottom, c.y);
  }
  const int mx = TwoMillimetres(rec->xResolution);
  const int my = TwoMillimetres(rec->yResolution);
  margin->left = Clamp(Wrap(std::int64_t{left} - mx), rec->srcWidth);
  margin->right = Clamp(Wrap(std::int64_t{right} + mx), rec->srcWidth);
  margin->top = Clamp(Wrap(std::int64_t{top} - my), rec->srcimg.im_h);
  margin->bottom = Clamp(Wrap(std::int64_t{bottom} + my), rec->srcimg.im_h);
}

int estimate_8bit(const SKEWMEND2* rec, const MarginRect& margin) {
  if (rec->bgThreshold <= kLowestThreshold) return kNoEstimate;
  if (!ScanReadable(*rec, 1)) return kNoEstimate;
  const unsigned threshold = rec->bgThreshold & 0xFFu;
  int den = 0;
  std::uint64_t sum = 0;
  VisitBorder(*rec, margin, 1, [&](const unsigned char* p) {
    if (p[0] > threshold) {
      sum += p[0];
      ++den;
    }
  });
  LogMessage("den is %d", den);
  if (den == 0) return kNoEstimate;
  return static_cast<int>(sum / static_cast<std::uint64_t>(den));
}

int estimate_24bit(const SKEWMEND2* rec, const MarginRect& margin) {
  if (rec->bgThreshold <= kLowestThreshold) return kNoEstimate;
  if (!ScanReadable(*rec, 3)) return kNoEstimate;
  const unsigned t0 = rec->bgThreshold & 0xFFu;
  const unsigned t1 = rec->bgThreshold >> 8 & 0xFFu;
  const unsigned t2 = rec->bgThreshold >> 16 & 0xFFu;
  int den = 0;
  std::uint64_t sum0 = 0, sum1 = 0, sum2 = 0;
  VisitBorder(*rec, margin, 3, [&](const unsigned char* p) {
    if (p[0] > t0 && p[1] > t1 && p[2] > t2) {
      sum0 += p[0];
      sum1 += p[1];
      sum2 += p[2];
      ++den;
    }
  });
  LogMessage("den is %d", den);
  if (den == 0) return kNoEstimate;
  const std::uint64_t n = static_cast<std::uint64_t>(den);
  return static_cast<int>(sum0 / n + 256 * (sum1 / n) + 65536 * (sum2 / n));
}

}  // namespace skewmend
