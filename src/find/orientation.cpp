// Orientation of a page's content from the shape of its text lines.
//
// Steps, each but the first over the reduced mask only:
//   1. Reduce the page to an ink mask at about 150 dpi, packed eight pixels
//      to a byte, once by rows and once by columns (the transpose), so both
//      line directions are measured by the same code.  The resolution is the
//      file's unless it makes the scan larger than any page.
//   2. For each direction, the tilt whose sheared projection profile has the
//      largest sum of squared differences (coarse steps on groups of 16
//      pixels, its best few peaks weighed again and refined on groups of 8:
//      wider groups alias, lines of one group meeting another's neighbours
//      at some tilts).
//   3. The direction whose strips, sheared to its tilt, hold clearly the
//      larger share of empty rows is the one the lines run.
//   4. Along it, every line piece of every strip gives its x-height band and
//      how far its letters lean out of it: the log ratios of ink and of
//      strokes above the band to those below.
//   5. Up is told from down only where the pieces carry the signs of
//      letters with Latin's cue (most pieces shaped like lines of letters, a
//      zone of ascenders or descenders a fifth of the band tall or more,
//      ink in it, a clear lean): blocks, rules, boxes, pictures, noise,
//      symmetric marks and scripts whose letters lean as much down as up
//      are unsure.  Then the mean lean over its standard error must pass
//      the threshold.  Each threshold was set between the pages that must
//      not be decided and those that may, as the orientation benchmark
//      measures them.
//
// Cost: one pass over the page's pixels, then a few million additions on
// the mask.
#include "find/orientation.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace skewmend::find {

namespace {

constexpr double kPi = 3.14159265358979323846;

constexpr std::array<std::uint8_t, 256> MakePopCounts() {
  std::array<std::uint8_t, 256> counts{};
  for (int i = 0; i < 256; ++i) {
    int n = 0;
    for (int b = i; b != 0; b >>= 1) n += b & 1;
    counts[i] = static_cast<std::uint8_t>(n);
  }
  return counts;
}
constexpr std::array<std::uint8_t, 256> kPopCount = MakePopCounts();

// An ink mask, eight pixels to a byte, the most significant bit first.  A
// row runs along the lines being measured: `length` pixels along a line,
// `rows` positions across the lines.
struct LineMask {
  int length = 0;
  int rows = 0;
  int rowbytes = 0;
  std::vector<std::uint8_t> bits;

  void Allocate(int along, int across) {
    length = along;
    rows = across;
    rowbytes = (along + 7) / 8;
    bits.assign(static_cast<std::size_t>(rowbytes) * rows, 0);
  }
  std::uint8_t* Row(int r) {
    return bits.data() + static_cast<std::size_t>(r) * rowbytes;
  }
  const std::uint8_t* Row(int r) const {
    return bits.data() + static_cast<std::size_t>(r) * rowbytes;
  }
};

// The eight grey levels of each byte of 1-bit pixels, in memory order,
// for ink as set bits ([1]) and as clear bits ([0]).
std::array<std::array<std::uint64_t, 256>, 2> MakeBitGreys() {
  std::array<std::array<std::uint64_t, 256>, 2> greys{};
  for (int ink_bit = 0; ink_bit < 2; ++ink_bit) {
    for (int v = 0; v < 256; ++v) {
      unsigned char levels[8];
      for (int k = 0; k < 8; ++k)
        levels[k] = ((v >> (7 - k)) & 1) == ink_bit ? 0 : 255;
      std::memcpy(&greys[ink_bit][v], levels, 8);
    }
  }
  return greys;
}
const std::array<std::array<std::uint64_t, 256>, 2> kBitGreys = MakeBitGreys();

const unsigned char* SourceRow(const IMAGEDESC& image, int y) {
  return image.addr + static_cast<std::ptrdiff_t>(y) * image.rowbytes;
}

// Grey levels of the rectangle's pixels in one row, 0 black; 1-bit pixels
// read 0 when they hold the ink value, 255 otherwise.
void ReadGreyRow(const IMAGEDESC& image, int bpp, int y, int ink_bit,
                 unsigned char* out) {
  const unsigned char* row = SourceRow(image, y);
  const int x0 = image.srect.x, width = image.srect.width;
  if (bpp == 8) {
    std::copy(row + x0, row + x0 + width, out);
  } else if (bpp == 24) {
    const unsigned char* p = row + static_cast<std::ptrdiff_t>(x0) * 3;
    for (int i = 0; i < width; ++i, p += 3)
      out[i] = static_cast<unsigned char>((p[0] + 2 * p[1] + p[2]) >> 2);
  } else {
    int i = 0;
    // Whole bytes at once where the rectangle starts on a byte.
    if ((x0 & 7) == 0) {
      const std::uint64_t* grey = kBitGreys[ink_bit].data();
      const unsigned char* bytes = row + (x0 >> 3);
      for (; i + 8 <= width; i += 8)
        std::memcpy(out + i, &grey[bytes[i >> 3]], 8);
    }
    for (; i < width; ++i) {
      const int x = x0 + i;
      const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
      out[i] = bit == ink_bit ? 0 : 255;
    }
  }
}

// The paper's grey level: the most common level among the brighter half of
// a sparse sample.  For a 1-bit page, also which bit value is ink.
struct PaperLevel {
  int grey = 255;
  int ink_bit = 1;
};

PaperLevel MeasurePaper(const IMAGEDESC& image, int bpp,
                        std::vector<unsigned char>* row_buffer) {
  PaperLevel paper;
  const IMAGERECT& r = image.srect;
  constexpr int kStep = 4;
  if (bpp == 1) {
    long long set = 0, total = 0;
    for (int y = r.y; y < r.y + r.height; y += kStep) {
      const unsigned char* row = SourceRow(image, y);
      for (int x = r.x; x < r.x + r.width; x += kStep, ++total)
        set += (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    paper.ink_bit = 2 * set <= total ? 1 : 0;
    return paper;
  }
  std::array<long long, 256> histogram{};
  long long total = 0;
  for (int y = r.y; y < r.y + r.height; y += kStep) {
    ReadGreyRow(image, bpp, y, 1, row_buffer->data());
    for (int i = 0; i < r.width; i += kStep, ++total)
      ++histogram[(*row_buffer)[i]];
  }
  int median = 0;
  for (long long seen = 0; median < 255; ++median) {
    seen += histogram[median];
    if (2 * seen >= total) break;
  }
  long long best = -1;
  for (int level = median; level < 256; ++level) {
    long long smoothed = 0;
    for (int d = -2; d <= 2; ++d) {
      const int l = level + d;
      if (l >= 0 && l < 256) smoothed += histogram[l];
    }
    if (smoothed > best) {
      best = smoothed;
      paper.grey = level;
    }
  }
  return paper;
}

// Reduces the rectangle by whole blocks of fx by fy pixels; a block is ink
// when its mean grey is below the threshold.  Fills the mask by rows
// (lines along x) and by columns (lines along y).
void ReduceToMasks(const IMAGEDESC& image, int bpp, int fx, int fy,
                   PaperLevel paper, double ink_fraction,
                   std::vector<unsigned char>* row_buffer, LineMask* by_rows,
                   LineMask* by_columns) {
  const int w = image.srect.width / fx, h = image.srect.height / fy;
  by_rows->Allocate(w, h);
  by_columns->Allocate(h, w);
  // Colour at 300 dpi, the commonest colour case, sums R + 2G + B straight
  // from the scan's bytes, four times the grey, without a grey row between.
  const bool colour_pairs = bpp == 24 && fx == 2;
  const int limit = static_cast<int>(std::lround(
      paper.grey * ink_fraction * fx * fy * (colour_pairs ? 4 : 1)));
  std::vector<int> sums(static_cast<std::size_t>(w));
  unsigned char* grey = row_buffer->data();
  for (int wy = 0; wy < h; ++wy) {
    std::fill(sums.begin(), sums.end(), 0);
    for (int dy = 0; dy < fy; ++dy) {
      const int y = image.srect.y + wy * fy + dy;
      if (colour_pairs) {
        const unsigned char* p = SourceRow(image, y) +
                                 static_cast<std::ptrdiff_t>(image.srect.x) * 3;
        for (int wx = 0; wx < w; ++wx, p += 6)
          sums[wx] += p[0] + 2 * p[1] + p[2] + p[3] + 2 * p[4] + p[5];
        continue;
      }
      ReadGreyRow(image, bpp, y, paper.ink_bit, grey);
      if (fx == 2) {  // the common 300 dpi case, in a loop that vectorises
        for (int wx = 0; wx < w; ++wx)
          sums[wx] += grey[2 * wx] + grey[2 * wx + 1];
      } else {
        const unsigned char* p = grey;
        for (int wx = 0; wx < w; ++wx) {
          int s = 0;
          for (int dx = 0; dx < fx; ++dx) s += *p++;
          sums[wx] += s;
        }
      }
    }
    std::uint8_t* out = by_rows->Row(wy);
    const int column_byte = wy >> 3;
    const auto column_bit = static_cast<std::uint8_t>(0x80 >> (wy & 7));
    for (int wx = 0; wx < w; ++wx) {
      if (sums[wx] < limit) {
        out[wx >> 3] |= static_cast<std::uint8_t>(0x80 >> (wx & 7));
        by_columns->Row(wx)[column_byte] |= column_bit;
      }
    }
  }
}

// Clears the inside of solid areas (a scanner's black border, a dark
// picture): bytes of eight ink pixels whose neighbours above and below are
// solid too.  Text strokes at the mask's resolution are far thinner, and a
// solid area would otherwise outweigh the text in every profile.
void ClearSolidAreas(LineMask* mask) {
  if (mask->rows < 3) return;
  std::vector<std::uint8_t> above(mask->Row(0), mask->Row(0) + mask->rowbytes);
  for (int r = 1; r + 1 < mask->rows; ++r) {
    std::uint8_t* row = mask->Row(r);
    const std::uint8_t* below = mask->Row(r + 1);
    for (int b = 0; b < mask->rowbytes; ++b) {
      const std::uint8_t here = row[b];
      if (here == 0xFF && above[b] == 0xFF && below[b] == 0xFF) row[b] = 0;
      above[b] = here;
    }
  }
}

// Ink per row of the mask in groups of `group_bytes` bytes along the lines:
// counts[g * rows + r].  The sheared profiles are built from these.
struct GroupCounts {
  int groups = 0;
  int group_pixels = 0;
  long long ink = 0;
  std::vector<std::uint16_t> counts;
};

void CountGroups(const LineMask& mask, GroupCounts* out) {
  out->groups = mask.rowbytes;
  out->group_pixels = 8;
  out->counts.assign(static_cast<std::size_t>(out->groups) * mask.rows, 0);
  out->ink = 0;
  for (int r = 0; r < mask.rows; ++r) {
    const std::uint8_t* row = mask.Row(r);
    for (int b = 0; b < mask.rowbytes; ++b) {
      out->counts[static_cast<std::size_t>(b) * mask.rows + r] =
          kPopCount[row[b]];
      out->ink += kPopCount[row[b]];
    }
  }
}

// Groups twice as wide: the sums of neighbouring pairs.
void PairGroups(const GroupCounts& fine, int rows, GroupCounts* out) {
  out->groups = (fine.groups + 1) / 2;
  out->group_pixels = 2 * fine.group_pixels;
  out->ink = fine.ink;
  out->counts.assign(static_cast<std::size_t>(out->groups) * rows, 0);
  for (int k = 0; k < fine.groups; ++k) {
    const std::uint16_t* c =
        fine.counts.data() + static_cast<std::size_t>(k) * rows;
    std::uint16_t* o =
        out->counts.data() + static_cast<std::size_t>(k / 2) * rows;
    for (int r = 0; r < rows; ++r)
      o[r] = static_cast<std::uint16_t>(o[r] + c[r]);
  }
}

// The shift, across the lines, that brings a point `along` pixels from the
// middle onto its line's position at the middle, for lines whose position
// grows by `slope` per pixel along.
int ShearShift(double along, double slope) {
  return static_cast<int>(std::lround(along * slope));
}

// Sum of squared differences of the profile sheared by `slope`, over the
// total ink: small for ink without lines in this direction, far larger for
// lines.
double ProfileScore(const GroupCounts& g, int rows, int length, double slope,
                    std::vector<int>* profile) {
  if (g.ink == 0) return 0.0;
  const int margin =
      ShearShift(length / 2.0 + g.group_pixels, std::abs(slope)) + 1;
  profile->assign(static_cast<std::size_t>(rows + 2 * margin), 0);
  for (int k = 0; k < g.groups; ++k) {
    const double along = (k + 0.5) * g.group_pixels - length / 2.0;
    const std::uint16_t* c =
        g.counts.data() + static_cast<std::size_t>(k) * rows;
    int* p = profile->data() + margin - ShearShift(along, slope);
    for (int r = 0; r < rows; ++r) p[r] += c[r];
  }
  long long sum = 0;
  const int* p = profile->data();
  for (std::size_t i = 1; i < profile->size(); ++i) {
    const long long d = p[i] - p[i - 1];
    sum += d * d;
  }
  return static_cast<double>(sum) / static_cast<double>(g.ink);
}

// The tilt of the lines: steps of half a degree over the whole range on
// coarse groups, then a tenth of a degree around the best on fine groups,
// refined by a parabola through the best three.  Returns the across-line
// shift per pixel along.
double FitSlope(const GroupCounts& coarse, const GroupCounts& fine, int rows,
                int length, double max_degrees, std::vector<int>* profile) {
  auto score_at = [&](const GroupCounts& g, double degrees) {
    return ProfileScore(g, rows, length, std::tan(degrees * kPi / 180.0),
                        profile);
  };
  constexpr double kCoarse = 0.5, kFine = 0.1;
  constexpr int kFineSteps = 5;  // each way
  const int coarse_steps = static_cast<int>(std::floor(max_degrees / kCoarse));
  std::vector<double> coarse_scores;
  for (int i = -coarse_steps; i <= coarse_steps; ++i)
    coarse_scores.push_back(score_at(coarse, i * kCoarse));
  // The coarse groups can alias at a steep tilt and outscore the true one
  // there: the few highest peaks are weighed again on the fine groups.
  constexpr int kCandidates = 3;
  std::array<int, kCandidates> peaks{};
  peaks.fill(-1);
  const int n = static_cast<int>(coarse_scores.size());
  for (int i = 0; i < n; ++i) {
    const double s = coarse_scores[i];
    if ((i > 0 && coarse_scores[i - 1] > s) ||
        (i + 1 < n && coarse_scores[i + 1] >= s))
      continue;  // not a peak
    for (int k = 0; k < kCandidates; ++k) {
      if (peaks[k] < 0 || s > coarse_scores[peaks[k]]) {
        for (int j = kCandidates - 1; j > k; --j) peaks[j] = peaks[j - 1];
        peaks[k] = i;
        break;
      }
    }
  }
  double best_degrees = 0.0, best = -1.0;
  for (int k = 0; k < kCandidates && peaks[k] >= 0; ++k) {
    const double d = (peaks[k] - coarse_steps) * kCoarse;
    const double s = k == 0 && peaks[1] < 0 ? 0.0 : score_at(fine, d);
    if (s > best) best = s, best_degrees = d;
  }
  std::array<double, 2 * kFineSteps + 1> scores{};
  int best_index = kFineSteps;
  for (int i = 0; i <= 2 * kFineSteps; ++i) {
    scores[i] = score_at(fine, best_degrees + (i - kFineSteps) * kFine);
    if (scores[i] > scores[best_index]) best_index = i;
  }
  double degrees = best_degrees + (best_index - kFineSteps) * kFine;
  if (best_index > 0 && best_index < 2 * kFineSteps) {
    const double a = scores[best_index - 1], b = scores[best_index],
                 c = scores[best_index + 1];
    const double denominator = a - 2 * b + c;
    if (denominator < 0) degrees += kFine * 0.5 * (a - c) / denominator;
  }
  return std::tan(degrees * kPi / 180.0);
}

// The profile of the strip of mask bytes [b0, b1), sheared about its own
// middle by `slope`, into `profile` (rows + 2 * margin entries).
void StripProfile(const LineMask& mask, int b0, int b1, double slope,
                  int margin, std::vector<int>* profile) {
  profile->assign(static_cast<std::size_t>(mask.rows + 2 * margin), 0);
  const double middle = (b0 + b1) * 4.0;
  for (int b = b0; b < b1; ++b) {
    const double along = b * 8.0 + 4.0 - middle;
    int* p = profile->data() + margin - ShearShift(along, slope);
    for (int r = 0; r < mask.rows; ++r) p[r] += kPopCount[mask.Row(r)[b]];
  }
}

// Calls visit(b0, b1) for each strip of `strip_bytes` along the lines,
// leaving out a remnant too short to judge.
template <class Visit>
void ForEachStrip(const LineMask& mask, int strip_bytes, Visit visit) {
  for (int b0 = 0; b0 < mask.rowbytes; b0 += strip_bytes) {
    const int b1 = std::min(mask.rowbytes, b0 + strip_bytes);
    if ((b1 - b0) * 2 < strip_bytes) break;
    visit(b0, b1);
  }
}

// The share of a strip profile's rows, between its first and last ink, that
// are nearly empty (gaps between lines), weighted over the strips by their
// ink: columns whose lines do not line up across the page still show their
// gaps, and a direction across the lines shows hardly any.
double GapShare(const LineMask& mask, double slope, int strip_bytes,
                double gap_fraction, std::vector<int>* profile) {
  const int margin = ShearShift(strip_bytes * 4.0 + 8, std::abs(slope)) + 1;
  double weighted = 0.0, total = 0.0;
  ForEachStrip(mask, strip_bytes, [&](int b0, int b1) {
    StripProfile(mask, b0, b1, slope, margin, profile);
    const std::vector<int>& p = *profile;
    int first = 0, last = static_cast<int>(p.size()) - 1;
    while (first <= last && p[first] == 0) ++first;
    while (last >= first && p[last] == 0) --last;
    if (last - first < 8) return;
    double ink = 0;
    for (int i = first; i <= last; ++i) ink += p[i];
    const double level = gap_fraction * ink / (last - first + 1);
    int gaps = 0;
    for (int i = first; i <= last; ++i) gaps += p[i] < level;
    weighted += ink * gaps / (last - first + 1);
    total += ink;
  });
  return total > 0 ? weighted / total : 0.0;
}

// What the line pieces of one direction say about their letters.
struct LineEvidence {
  double segments = 0.0;  // runs of inked rows in the strips' profiles
  double pieces = 0.0;    // of them, pieces shaped like a line of letters
  // Each piece's lean: positive when its letters reach out more towards the
  // lower row indices (the ascenders of an upright line).
  double lean_sum = 0.0, lean_square = 0.0;
  double band_rows = 0.0;  // x-height rows
  double above_rows = 0.0, below_rows = 0.0;
  double band_ink = 0.0, above_ink = 0.0, below_ink = 0.0;
};

struct Segment {
  int begin, end;  // rows [begin, end)
};

// A strip of the mask seen through its shear: row i of the strip's profile
// is mask row i - margin + the shift at each byte.
struct StripView {
  const LineMask* mask;
  int b0, b1;
  double slope;
  int margin;

  // The strokes that cross row i of the profile: runs of ink along it.
  int Strokes(int i) const {
    const double middle = (b0 + b1) * 4.0;
    int runs = 0, previous = 0;
    for (int b = b0; b < b1; ++b) {
      const int r = i - margin + ShearShift(b * 8.0 + 4.0 - middle, slope);
      const int v = r >= 0 && r < mask->rows ? mask->Row(r)[b] : 0;
      runs += kPopCount[v & ~((v >> 1) | (previous << 7)) & 0xFF];
      previous = v & 1;
    }
    return runs;
  }
};

// One line piece of a strip's profile.  Pieces that cannot be a line of
// letters (a band too thin or too tall, a solid block, a box's outline) add
// nothing but their count.
void MeasurePiece(const int* p, Segment s, int strip_pixels, int work_dpi,
                  const StripView& view, LineEvidence* evidence) {
  // The band: from the profile's sharpest rise (the meanline of an upright
  // line) to its sharpest fall (the baseline).
  int c0 = s.begin, c1 = s.end - 1, rise = -1, fall = -1;
  for (int r = s.begin; r < s.end; ++r) {
    const int prev = r > s.begin ? p[r - 1] : 0;
    const int next = r + 1 < s.end ? p[r + 1] : 0;
    if (p[r] - prev > rise) rise = p[r] - prev, c0 = r;
    if (p[r] - next >= fall) fall = p[r] - next, c1 = r;
  }
  if (c1 < c0) return;
  int peak = 0;
  for (int r = c0; r <= c1; ++r) peak = std::max(peak, p[r]);
  const int band = c1 - c0 + 1, height = s.end - s.begin;
  // An x-height band of 3 px to 0.4 inch (about 4 pt to 60 pt type).
  if (band < 3 || band > work_dpi * 2 / 5) return;
  if (height > 3 * band + 2) return;
  if (peak > strip_pixels * 9 / 10) return;  // a rule or a solid block
  // Letters put ink in every row of their x-height band; a band nearly
  // empty inside is the outline of a bar or a box, not a line of text.
  double band_ink = 0.0;
  for (int r = c0; r <= c1; ++r) {
    if (5 * p[r] < peak) return;
    band_ink += p[r];
  }
  double above = 0.0, below = 0.0;
  for (int r = s.begin; r < c0; ++r) above += p[r];
  for (int r = c1 + 1; r < s.end; ++r) below += p[r];
  // The strokes beyond the band, leaving out the row next to it (where the
  // band's own blurred edge lies): a serif or a foot counts as one stroke,
  // as a stem does, so slab-serif typewriter faces lean as others do.
  double strokes_above = 0.0, strokes_below = 0.0;
  for (int r = s.begin; r < c0 - 1; ++r) strokes_above += view.Strokes(r);
  for (int r = c1 + 2; r < s.end; ++r) strokes_below += view.Strokes(r);
  evidence->above_rows += c0 - s.begin;
  evidence->below_rows += s.end - 1 - c1;
  const double lean =
      0.5 * (std::log((above + 1.0) / (below + 1.0)) +
             std::log((strokes_above + 1.0) / (strokes_below + 1.0)));
  evidence->pieces += 1.0;
  evidence->lean_sum += lean;
  evidence->lean_square += lean * lean;
  evidence->band_rows += band;
  evidence->band_ink += band_ink;
  evidence->above_ink += above;
  evidence->below_ink += below;
}

void MeasureStrip(const std::vector<int>& profile, int strip_pixels,
                  int work_dpi, const StripView& view,
                  std::vector<Segment>* segments, LineEvidence* evidence) {
  const int gap = std::max(1, strip_pixels / 100);
  const int n = static_cast<int>(profile.size());
  const int* p = profile.data();
  std::vector<Segment>& seg = *segments;
  seg.clear();
  for (int r = 0; r < n;) {
    if (p[r] <= gap) {
      ++r;
      continue;
    }
    int end = r;
    while (end < n && p[end] > gap) ++end;
    seg.push_back(Segment{r, end});
    r = end;
  }
  // A thin piece close to a neighbour (the dots of i over a strip without
  // ascenders, a comma's tail) belongs to that neighbour's line.
  for (std::size_t i = 0; i + 1 < seg.size();) {
    const int h0 = seg[i].end - seg[i].begin,
              h1 = seg[i + 1].end - seg[i + 1].begin;
    const int between = seg[i + 1].begin - seg[i].end;
    const int thin = std::min(h0, h1), thick = std::max(h0, h1);
    if (3 * thin <= thick && 4 * between <= thick) {
      seg[i].end = seg[i + 1].end;
      seg.erase(seg.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    } else {
      ++i;
    }
  }
  for (const Segment& s : seg) {
    if (s.end - s.begin >= 3) evidence->segments += 1.0;  // specks aside
    MeasurePiece(p, s, strip_pixels, work_dpi, view, evidence);
  }
}

LineEvidence MeasureLines(const LineMask& mask, double slope, int strip_bytes,
                          int work_dpi, std::vector<int>* profile) {
  LineEvidence evidence;
  const int margin = ShearShift(strip_bytes * 4.0 + 8, std::abs(slope)) + 1;
  std::vector<Segment> segments;
  ForEachStrip(mask, strip_bytes, [&](int b0, int b1) {
    StripProfile(mask, b0, b1, slope, margin, profile);
    MeasureStrip(*profile, (b1 - b0) * 8, work_dpi,
                 StripView{&mask, b0, b1, slope, margin}, &segments, &evidence);
  });
  return evidence;
}

// The extent along the lines that holds ink, in pixels.
double InkExtent(const GroupCounts& g, int rows) {
  int first = -1, last = -1;
  for (int k = 0; k < g.groups; ++k) {
    long long ink = 0;
    const std::uint16_t* c =
        g.counts.data() + static_cast<std::size_t>(k) * rows;
    for (int r = 0; r < rows; ++r) ink += c[r];
    if (ink > rows / 50) {
      if (first < 0) first = k;
      last = k;
    }
  }
  return first < 0 ? 0.0 : (last - first + 1.0) * g.group_pixels;
}

// The letters' cue along one direction, summed up.
struct LetterCue {
  double lines = 0.0;      // text lines the pieces make
  double letters = 0.0;    // share of the line pieces shaped like letters
  double zone_rows = 0.0;  // rows of the taller zone per band row
  double zone_ink = 0.0;   // the busier zone's ink per band ink
  double lean = 0.0;       // mean lean, positive: tops at lower indices
  double score = 0.0;      // the mean lean over its standard error, signed
  // The weakest sign that letters are there, over its threshold: 1 or more
  // when every one of them is.
  double evidence = 0.0;
};

LetterCue SumUp(const LineEvidence& e, double extent, double strip_pixels,
                const OrientationTuning& tuning) {
  LetterCue cue;
  // Pieces over strips a full line crosses: the number of text lines.
  if (extent > 0)
    cue.lines = e.pieces * strip_pixels / std::max(extent, strip_pixels);
  cue.letters = e.pieces / std::max(1.0, e.segments);
  cue.zone_rows =
      std::max(e.above_rows, e.below_rows) / std::max(1.0, e.band_rows);
  cue.zone_ink = std::max(e.above_ink, e.below_ink) / std::max(1.0, e.band_ink);

  const double n = e.pieces;
  if (n >= 2) {
    cue.lean = e.lean_sum / n;
    const double variance =
        std::max(1e-12, (e.lean_square - n * cue.lean * cue.lean) / (n - 1));
    cue.score = cue.lean / std::sqrt(variance / n);
  }
  cue.evidence = std::min(
      {cue.lines / tuning.min_lines, cue.letters / tuning.min_letter_share,
       cue.zone_rows / tuning.min_zone_rows, cue.zone_ink / tuning.min_zone_ink,
       std::abs(cue.lean) / tuning.min_lean});
  return cue;
}

// The chance that the turn the evidence points to is right, by the
// strength of the evidence, as measured by bench/orientation_bench.cpp over
// its 288 pages (the 196 of the sets the tests hold: Latin text of 15
// faces in grey and colour, typed pages, Cyrillic, Greek, Hebrew, Japanese,
// a headline script and pages without letters, each turned four ways; and
// the first benchmark's 92): of the pages in each band of strength, those
// whose turn was right, plus one, over the pages, plus two, so that a band
// met only by right turns still says how few they were.  Below the
// decision's threshold (3) the turn is never made; the band from 3 to 6 is
// near the margin.
struct CalibrationBand {
  double below_strength, chance;
};
constexpr CalibrationBand kCalibration[] = {
    {1.0, 0.13},   // 10 of 86 pages right
    {3.0, 0.44},   // 10 of 23
    {6.0, 0.94},   // 14 of 14
    {8.0, 0.97},   // 29 of 29
    {1e300, 0.99}  // 136 of 136
};

double ChanceRight(double strength) {
  for (const CalibrationBand& band : kCalibration)
    if (strength < band.below_strength) return band.chance;
  return kCalibration[sizeof kCalibration / sizeof *kCalibration - 1].chance;
}

bool RectangleInside(const IMAGEDESC& image, int bpp) {
  const IMAGERECT& r = image.srect;
  if (r.x < 0 || r.y < 0 || r.width <= 0 || r.height <= 0) return false;
  if (r.y > image.im_h - r.height) return false;
  const long long row_pixels =
      std::llabs(static_cast<long long>(image.rowbytes)) * 8 / bpp;
  return r.x + static_cast<long long>(r.width) <= row_pixels;
}

// The resolution to work from: the file's, unless it makes the scan larger
// than any page (scans often say 72 dpi, or nothing, whatever they are);
// then the assumed one, unless that does too; then that of a scan the size
// of an A4 page.
void WorkingResolution(const IMAGERECT& r, int* x_dpi, int* y_dpi,
                       const OrientationTuning& tuning) {
  auto plausible = [&](int x, int y) {
    return x > 0 && y > 0 && r.width <= tuning.max_page_inches * x &&
           r.height <= tuning.max_page_inches * y;
  };
  if (plausible(*x_dpi, *y_dpi)) return;
  *x_dpi = *y_dpi = tuning.default_dpi;
  if (plausible(*x_dpi, *y_dpi)) return;
  constexpr double kA4Inches = 11.69;
  *x_dpi = *y_dpi = std::max(
      1,
      static_cast<int>(std::lround(std::max(r.width, r.height) / kA4Inches)));
}

int ReductionFactor(int dpi, const OrientationTuning& tuning) {
  return std::max(1, static_cast<int>(std::lround(static_cast<double>(dpi) /
                                                  tuning.work_dpi)));
}

}  // namespace

bool DetectOrientation(const IMAGEDESC& image, int bpp, int x_dpi, int y_dpi,
                       const OrientationTuning& tuning, Orientation* result) {
  if (result == nullptr) return false;
  *result = Orientation{};
  if (image.addr == nullptr || (bpp != 1 && bpp != 8 && bpp != 24) ||
      !RectangleInside(image, bpp))
    return false;
  WorkingResolution(image.srect, &x_dpi, &y_dpi, tuning);
  const int fx = ReductionFactor(x_dpi, tuning);
  const int fy = ReductionFactor(y_dpi, tuning);
  const int work_dpi = tuning.work_dpi;
  if (image.srect.width / fx < work_dpi || image.srect.height / fy < work_dpi)
    return true;  // under an inch: nothing to tell

  std::vector<unsigned char> row_buffer(
      static_cast<std::size_t>(image.srect.width));
  const PaperLevel paper = MeasurePaper(image, bpp, &row_buffer);
  LineMask by_rows, by_columns;
  ReduceToMasks(image, bpp, fx, fy, paper, tuning.ink_fraction, &row_buffer,
                &by_rows, &by_columns);
  ClearSolidAreas(&by_rows);
  ClearSolidAreas(&by_columns);

  std::vector<int> profile;
  GroupCounts coarse_x, fine_x, coarse_y, fine_y;
  CountGroups(by_rows, &fine_x);
  PairGroups(fine_x, by_rows.rows, &coarse_x);
  CountGroups(by_columns, &fine_y);
  PairGroups(fine_y, by_columns.rows, &coarse_y);
  const double slope_x =
      FitSlope(coarse_x, fine_x, by_rows.rows, by_rows.length,
               tuning.max_tilt_degrees, &profile);
  const double slope_y =
      FitSlope(coarse_y, fine_y, by_columns.rows, by_columns.length,
               tuning.max_tilt_degrees, &profile);
  const int strip_bytes = std::max(
      2, static_cast<int>(std::lround(tuning.strip_inches * work_dpi / 8.0)));
  result->row_gap_share =
      GapShare(by_rows, slope_x, strip_bytes, tuning.gap_fraction, &profile);
  result->column_gap_share =
      GapShare(by_columns, slope_y, strip_bytes, tuning.gap_fraction, &profile);
  auto measure = [&](const LineMask& mask, const GroupCounts& fine,
                     double slope) {
    return SumUp(MeasureLines(mask, slope, strip_bytes, work_dpi, &profile),
                 InkExtent(fine, mask.rows), 8.0 * strip_bytes, tuning);
  };
  const LetterCue rows = measure(by_rows, fine_x, slope_x);
  const LetterCue columns = measure(by_columns, fine_y, slope_y);

  // The way the lines run: the one with clearly more gaps between lines.
  // Where the gaps do not tell (text set in a grid, a typewriter's columns
  // of letters), the one way whose pieces look like lines of letters.
  const double gap_ratio =
      (result->row_gap_share + 1e-3) / (result->column_gap_share + 1e-3);
  bool lines_along_x = gap_ratio >= 1.0;
  bool direction_known = true;
  if (std::max(gap_ratio, 1.0 / gap_ratio) < tuning.min_direction_ratio) {
    const bool x_letters = rows.evidence >= 1.0;
    const bool y_letters = columns.evidence >= 1.0;
    direction_known = x_letters != y_letters;
    lines_along_x = direction_known ? x_letters : lines_along_x;
  }
  const LetterCue& chosen = lines_along_x ? rows : columns;
  const double slope = lines_along_x ? slope_x : slope_y;

  // Lines along x falling to the right are turned clockwise; lines along y
  // are turned clockwise when they lean left going down.
  const double degrees = std::atan(slope) * 180.0 / kPi;
  result->tilt_degrees = lines_along_x ? degrees : -degrees;
  result->lines = chosen.lines;
  result->letter_share = chosen.letters;
  result->zone_rows = chosen.zone_rows;
  result->zone_ink = chosen.zone_ink;
  result->lean = std::abs(chosen.lean);
  result->up_down_score = std::abs(chosen.score);
  result->letter_evidence = direction_known ? chosen.evidence : 0.0;
  // The strength of the evidence: the up-down score where every sign of
  // letters is there, less and under the threshold where one is missing.
  const double threshold = tuning.min_up_down_score;
  result->strength = result->letter_evidence >= 1.0
                         ? result->up_down_score
                         : std::min(result->up_down_score, threshold) *
                               std::clamp(result->letter_evidence, 0.0, 0.99);
  result->confidence = ChanceRight(result->strength);
  // Positive: the tops of the letters face the lower row indices (up for
  // lines along x, left for lines along y).  The column mask's rows are the
  // image's columns: tops towards the left means the content's top points
  // left, a turn of 270 degrees.
  const bool tops_first = chosen.score >= 0;
  result->leaning_to =
      lines_along_x ? (tops_first ? 0 : 180) : (tops_first ? 270 : 90);
  if (result->strength >= threshold) result->degrees = result->leaning_to;
  return true;
}

}  // namespace skewmend::find
