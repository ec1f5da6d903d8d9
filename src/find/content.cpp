// Content evidence.  Ink is what is darker than the paper around it by the
// settings' ink contrast; the paper's level is the brightest pixel of each
// block of the reduced image, then of each block's neighbours, so uneven
// shading does not read as ink.  Dark runs that touch the scan's border
// are backing, not ink.  Text lines and rules make the ink's row profile,
// sheared by the tangent of a tilt, sharpest at the page's tilt: the sum
// of the squared profile is swept over the tilt range in half degrees on
// the reduced image halved and then quartered across, then its peak is
// narrowed on the reduced image halved and last on the finer image's
// sampled columns (or the reduced image when there is no finer one), each
// ink sample split between the two bins it falls between so the sum
// changes smoothly with the tilt.
// Cost: one pass over the reduced image and one over the finer columns,
// each a few SSE2 operations per 16 pixels, then about eighty profiles of
// ten thousand to sixty thousand samples each, which is most of the time.
// The SSE2 loops (ink weights, extents, skipping paper 16 pixels at a time)
// stand beside plain ones that `plain` forces; they give the same bytes,
// their saturating byte arithmetic being exactly the plain clamps.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "find/evidence.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#define SKEWMEND_FIND_SSE2 1
#endif

namespace skewmend::find {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kBlock = 16;         // reduced pixels per side of a paper block
constexpr int kFineSmoothing = 2;  // passes of 1-2-1 over the finest profile

// The paper's level per block of the reduced image, and which reduced
// pixels are backing.
struct PaperMap {
  int blocks_wide = 0;
  std::vector<int> level;
  Grey backing;                      // 1 for backing
  std::vector<std::uint8_t> backed;  // per row, 1 when it holds backing
  int At(int rx, int ry) const {
    return level[(ry / kBlock) * blocks_wide + rx / kBlock];
  }
};

// The brightest pixel of each block of the reduced image: the reduced
// image has averaged the noise away, and any block of a page holds some
// paper.  Rows are folded into one column-wise maximum per block row, then
// each block's sixteen columns into one.
std::vector<int> BlockBrightest(const Grey& g, bool plain) {
  const int bw = (g.width + kBlock - 1) / kBlock;
  const int bh = (g.height + kBlock - 1) / kBlock;
  std::vector<int> level(static_cast<std::size_t>(bw) * bh, 0);
  std::vector<std::uint8_t> brightest(static_cast<std::size_t>(g.width));
  for (int by = 0; by < bh; ++by) {
    const int y0 = by * kBlock, y1 = std::min(g.height, y0 + kBlock);
    std::fill(brightest.begin(), brightest.end(), 0);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* in = g.row(y);
      std::uint8_t* out = brightest.data();
      int x = 0;
#if SKEWMEND_FIND_SSE2
      if (!plain)
        for (; x + 16 <= g.width; x += 16) {
          __m128i* o = reinterpret_cast<__m128i*>(out + x);
          _mm_storeu_si128(
              o, _mm_max_epu8(_mm_loadu_si128(o),
                              _mm_loadu_si128(
                                  reinterpret_cast<const __m128i*>(in + x))));
        }
#endif
      for (; x < g.width; ++x) out[x] = std::max(out[x], in[x]);
    }
    int* block = level.data() + static_cast<std::size_t>(by) * bw;
    for (int bx = 0; bx < bw; ++bx) {
      const int x0 = bx * kBlock, x1 = std::min(g.width, x0 + kBlock);
      block[bx] =
          *std::max_element(brightest.begin() + x0, brightest.begin() + x1);
    }
  }
  return level;
}

// Ink weights of `count` pixels below `level`: 0 for paper, twice the
// difference up to 255 for ink.
void WeighInk(const std::uint8_t* in, int count, int level, std::uint8_t* out,
              bool plain) {
  int x = 0;
#if SKEWMEND_FIND_SSE2
  // Below level 0 nothing is ink; above it the saturating byte difference
  // and its saturating double are exactly the weights.
  if (!plain) {
    const __m128i below =
        _mm_set1_epi8(static_cast<char>(std::max(0, std::min(255, level))));
    for (; x + 16 <= count; x += 16) {
      const __m128i d = _mm_subs_epu8(
          below, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                       _mm_adds_epu8(d, d));
    }
  }
#endif
  for (; x < count; ++x) {
    const int d = level - in[x];
    out[x] = static_cast<std::uint8_t>(d <= 0 ? 0 : std::min(255, 2 * d));
  }
}

// Ink weights of the reduced image: 0 for paper, up to 255 for ink far
// darker than its paper.
void InkWeights(const Grey& g, int contrast, bool plain, Arena* arena,
                Grey* ink, PaperMap* map) {
  const int bw = (g.width + kBlock - 1) / kBlock;
  const int bh = (g.height + kBlock - 1) / kBlock;
  const std::vector<int> level = BlockBrightest(g, plain);
  std::vector<int> paper(level.size());
  for (int by = 0; by < bh; ++by)
    for (int bx = 0; bx < bw; ++bx) {
      int best = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int x = bx + dx, y = by + dy;
          if (x >= 0 && y >= 0 && x < bw && y < bh)
            best = std::max(best, level[y * bw + x]);
        }
      paper[by * bw + bx] = best;
    }
  *ink = TakeGrey(arena, g.width, g.height);
  for (int y = 0; y < g.height; ++y) {
    const int* paper_row = paper.data() + (y / kBlock) * bw;
    for (int bx = 0; bx < bw; ++bx) {
      const int x0 = bx * kBlock, x1 = std::min(g.width, x0 + kBlock);
      WeighInk(g.row(y) + x0, x1 - x0, paper_row[bx] - contrast,
               ink->row(y) + x0, plain);
    }
  }
  // Dark runs from the scan's border are backing.
  Grey& backing = map->backing;
  backing = TakeGrey(arena, g.width, g.height);
  std::memset(backing.data, 0, backing.size());
  map->backed.assign(static_cast<std::size_t>(g.height), 0);
  auto clear = [&](int x, int y) {
    if (backing.at(x, y) != 0) return true;
    if (ink->at(x, y) == 0) return false;
    ink->row(y)[x] = 0;
    backing.row(y)[x] = 1;
    map->backed[y] = 1;
    return true;
  };
  for (int y = 0; y < g.height; ++y) {
    for (int x = 0; x < g.width && clear(x, y); ++x) {
    }
    for (int x = g.width - 1; x >= 0 && clear(x, y); --x) {
    }
  }
  for (int x = 0; x < g.width; ++x) {
    for (int y = 0; y < g.height && clear(x, y); ++y) {
    }
    for (int y = g.height - 1; y >= 0 && clear(x, y); --y) {
    }
  }
  map->blocks_wide = bw;
  map->level.swap(paper);
}

// An ink sample: its row in 1/256 of a row, moved down by a fixed
// pseudo-random fraction of a row (below), its column and its weight.
struct Sample {
  std::uint32_t row;
  std::uint32_t weight;  // 1 to 255
};

// Splitting a sample between the two profile bins it falls between lowers
// the sum of squares by a factor that depends on where between them it
// falls, from 1 on a bin to 1/2 half-way.  Pixels of a row all fall alike
// at slope 0, and would make an upright page look sharper than it is:
// each sample is moved by its own fraction of a row (a hash of its place),
// the same at every slope, so the factor averages out everywhere alike.
inline std::uint32_t Dither(int x, int y) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 0x9E3779B1u ^
                    static_cast<std::uint32_t>(y) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 13;
  return h >> 24;
}

// Ink samples in column order: a run per column holding ink, its rows
// going down.  A profile then works out each column's shift once, and its
// adds go to ever new bins instead of waiting on the last one.
struct SampleList {
  struct Run {
    int x;
    std::size_t begin, end;
  };
  Sample* samples = nullptr;
  std::size_t size = 0;
  std::vector<Run> runs;
};

// The bits set in a 16-bit mask.
inline int BitCount(unsigned bits) {
  bits = bits - ((bits >> 1) & 0x5555u);
  bits = (bits & 0x3333u) + ((bits >> 2) & 0x3333u);
  bits = (bits + (bits >> 4)) & 0x0F0Fu;
  return static_cast<int>((bits + (bits >> 8)) & 0x1Fu);
}

// Bits set for the nonzero bytes among the first `count` of 16.
inline unsigned InkBits(const std::uint8_t (&w)[16], int count, bool plain) {
  unsigned bits = 0;
#if SKEWMEND_FIND_SSE2
  if (!plain) {
    bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(
               _mm_load_si128(reinterpret_cast<const __m128i*>(w)),
               _mm_setzero_si128()))) &
           0xFFFFu;
  } else
#endif
  {
    for (int i = 15; i >= 0; --i) bits = bits << 1 | (w[i] != 0 ? 1u : 0u);
  }
  return bits & ((1u << count) - 1);
}

// What a list of samples from an image of `pixels` pixels may use of the
// arena.
std::size_t SampleBytes(std::size_t pixels) {
  return Arena::Bytes<Sample>(pixels);
}

// The ink samples of `columns` columns of `rows` rows, column k at
// x = k * x_step, gathered down each column 16 rows at a time:
// weigh(k, y, count, w) writes the weights of rows y to y + count - 1 of
// column k (count at most 16) into w.
template <typename Weigh>
SampleList GatherColumns(int columns, int rows, int x_step, bool plain,
                         Arena* arena, Weigh weigh) {
  SampleList out;
  out.samples = arena->Take<Sample>(static_cast<std::size_t>(columns) * rows);
  alignas(16) std::uint8_t w[16] = {};
  Sample* samples = out.samples;
  std::size_t n = 0;
  for (int k = 0; k < columns; ++k) {
    const int x = k * x_step;
    const std::size_t begin = n;
    for (int y = 0; y < rows; y += 16) {
      const int count = std::min(16, rows - y);
      weigh(k, y, count, w);
      for (unsigned ink = InkBits(w, count, plain); ink != 0; ink &= ink - 1) {
        const int i = __builtin_ctz(ink), at = y + i;
        samples[n++] = {static_cast<std::uint32_t>(at) * 256 + Dither(x, at),
                        w[i]};
      }
    }
    if (n != begin) out.runs.push_back({x, begin, n});
  }
  out.size = n;
  return out;
}

// What Samples uses of the arena for an image of `pixels` pixels.
std::size_t SamplesBytes(std::size_t pixels) {
  return Arena::Bytes<std::uint8_t>(pixels) + SampleBytes(pixels);
}

SampleList Samples(const Grey& ink, bool plain, Arena* arena) {
  const Grey turned = Transpose(ink, plain, arena);
  return GatherColumns(turned.height, turned.width, 1, plain, arena,
                       [&](int k, int y, int count, std::uint8_t* w) {
                         std::memcpy(w, turned.row(k) + y,
                                     static_cast<std::size_t>(count));
                       });
}

// The profile's sharpness at slope `t` (rows per column): the sum of the
// squared bins of y - t x.
//
// Each sample is split between the bin it falls in and the next: of its
// weight w times 256, w f (f its place between them in 1/256) goes to the
// next.  Both parts are added in one 64-bit add, w times 256 in the high
// half and w f in the low, w (2^40 + f); a bin's profile is then its high
// half less its low half plus the low half of the bin before.  Either half
// holds the sums of 65 000 samples of weight 255, and a bin takes at most
// two samples of a column: enough for 32 000 columns.
class Sharpness {
 public:
  Sharpness(const SampleList& samples, int width, int height, double max_slope,
            int smoothing = 0)  // 1-2-1 passes
      : smoothing_(smoothing),
        samples_(samples),
        margin_(static_cast<int>(std::ceil(max_slope * width)) + 2),
        length_(static_cast<std::size_t>(height + 2 * margin_ + 2)),
        bins_(length_),
        profile_(length_) {}

  double operator()(double t) {
    std::fill(bins_.begin(), bins_.end(), 0);
    std::uint64_t* bins = bins_.data();
    const Sample* samples = samples_.samples;
    for (const SampleList::Run& run : samples_.runs) {
      // The column's place in 1/256 of a bin.  The margin keeps every
      // place positive, so adding a half and truncating rounds.
      const std::uint32_t shift = static_cast<std::uint32_t>(
          (margin_ - t * static_cast<double>(run.x)) * kOne + 0.5);
      const Sample* s = samples + run.begin;
      const Sample* const end = samples + run.end;
      for (; s + 2 <= end; s += 2) {
        const std::uint32_t r0 = s[0].row + shift, r1 = s[1].row + shift;
        bins[r0 >> kShift] += std::uint64_t{s[0].weight} *
                              ((std::uint64_t{1} << 40) + (r0 & (kOne - 1)));
        bins[r1 >> kShift] += std::uint64_t{s[1].weight} *
                              ((std::uint64_t{1} << 40) + (r1 & (kOne - 1)));
      }
      if (s != end) {
        const std::uint32_t r = s->row + shift;
        bins[r >> kShift] += std::uint64_t{s->weight} *
                             ((std::uint64_t{1} << 40) + (r & (kOne - 1)));
      }
    }
    double* profile = profile_.data();
    std::int64_t upper_before = 0;
    for (std::size_t i = 0; i < length_; ++i) {
      const std::int64_t whole = static_cast<std::int64_t>(bins[i] >> 32);
      const std::int64_t upper =
          static_cast<std::int64_t>(bins[i] & 0xFFFFFFFFu);
      profile[i] = static_cast<double>(whole - upper + upper_before);
      upper_before = upper;
    }
    for (int pass = 0; pass < smoothing_; ++pass) {
      double before = 0;
      for (std::size_t i = 0; i + 1 < length_; ++i) {
        const double here = profile[i];
        profile[i] = 0.25 * before + 0.5 * here + 0.25 * profile[i + 1];
        before = here;
      }
    }
    // The profile's variance about its mean over the fixed range of bins:
    // the ink's total is the same at every tilt, so only its spread over
    // the bins changes.
    double sum = 0, squares = 0;
    for (std::size_t i = 0; i < length_; ++i) {
      sum += profile[i];
      squares += profile[i] * profile[i];
    }
    return squares - sum * sum / static_cast<double>(length_);
  }

 private:
  static constexpr int kShift = 8;
  static constexpr std::uint32_t kOne = 1u << kShift;
  int smoothing_;
  const SampleList& samples_;
  int margin_;
  std::size_t length_;
  std::vector<std::uint64_t> bins_;
  std::vector<double> profile_;
};

// The tilt near `centre` where `score` is largest: the best of a grid of
// 2 count + 1 tilts `step` apart, moved to the top of the parabola through
// it and its neighbours.
template <typename Score>
double Peak(Score score, double centre, double step, int count) {
  std::vector<double> scores;
  int best = 0;
  for (int k = -count; k <= count; ++k) {
    scores.push_back(score(centre + k * step));
    if (scores.back() > scores[best]) best = k + count;
  }
  const double at = centre + (best - count) * step;
  if (best == 0 || best == 2 * count) return at;
  const double l = scores[best - 1], m = scores[best], r = scores[best + 1];
  const double curvature = l - 2 * m + r;
  return curvature < 0 ? at + 0.5 * step * (l - r) / curvature : at;
}

// Ink samples of the finer image's sampled columns (`ratio` finer pixels
// to a reduced one), weighed against the paper of the reduced pixel each
// lies in.
SampleList ColumnSamples(const Reduction& reduction, int ratio,
                         const PaperMap& map, int contrast, bool plain,
                         Arena* arena) {
  const Grey turned = Transpose(reduction.fine_columns, plain, arena);
  const int rw = map.backing.width, rh = map.backing.height;
  const int columns = turned.height, rows = turned.width;
  // Per column, the reduced pixel it lies in.
  std::vector<int> reduced_x(static_cast<std::size_t>(columns));
  for (int k = 0; k < columns; ++k)
    reduced_x[k] = std::min(rw - 1, k * kFineStride / ratio);
  // The level below which a finer pixel is ink: its paper's less the
  // contrast, or 0 (nothing) on backing.
  auto below = [&](int k, int y) {
    const int rx = reduced_x[k], ry = std::min(rh - 1, y / ratio);
    if (map.backing.row(ry)[rx] != 0) return 0;
    return std::max(0, map.At(rx, ry) - contrast);
  };
  // Per 16 rows, the row of paper blocks they all lie in, or -1 when they
  // straddle two or a row among them holds backing.
  std::vector<int> block_row(static_cast<std::size_t>((rows + 15) / 16), -1);
  for (int c = 0; c * 16 + 16 <= rows; ++c) {
    const int ry0 = std::min(rh - 1, c * 16 / ratio);
    const int ry1 = std::min(rh - 1, (c * 16 + 15) / ratio);
    bool backed = false;
    for (int ry = ry0; ry <= ry1; ++ry) backed = backed || map.backed[ry] != 0;
    if (!backed && ry0 / kBlock == ry1 / kBlock) block_row[c] = ry0 / kBlock;
  }
  return GatherColumns(
      columns, rows, kFineStride, plain, arena,
      [&](int k, int y, int count, std::uint8_t* w) {
        const std::uint8_t* v = turned.row(k) + y;
#if SKEWMEND_FIND_SSE2
        if (!plain && count == 16 && block_row[y / 16] >= 0) {
          const int level =
              std::max(0, map.level[block_row[y / 16] * map.blocks_wide +
                                    reduced_x[k] / kBlock] -
                              contrast);
          const __m128i d = _mm_subs_epu8(
              _mm_set1_epi8(static_cast<char>(level)),
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(v)));
          _mm_store_si128(reinterpret_cast<__m128i*>(w), _mm_adds_epu8(d, d));
          return;
        }
#endif
        for (int i = 0; i < count; ++i) {
          const int d = below(k, y + i) - v[i];
          w[i] = static_cast<std::uint8_t>(d > 0 ? std::min(255, 2 * d) : 0);
        }
      });
}

// The first and last ink pixel of each row, the count of all of them.
struct InkExtent {
  std::vector<int> first, last;  // -1 for a row without ink
  std::size_t count = 0;
};

InkExtent ExtentOf(const Grey& ink, bool plain) {
  InkExtent e;
  e.first.assign(static_cast<std::size_t>(ink.height), -1);
  e.last.assign(static_cast<std::size_t>(ink.height), -1);
  for (int y = 0; y < ink.height; ++y) {
    const std::uint8_t* r = ink.row(y);
    int first = -1, last = -1, x = 0;
#if SKEWMEND_FIND_SSE2
    if (!plain)
      for (; x + 16 <= ink.width; x += 16) {
        const int paper = _mm_movemask_epi8(_mm_cmpeq_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(r + x)),
            _mm_setzero_si128()));
        if (paper == 0xFFFF) continue;
        const unsigned ink_bits = ~static_cast<unsigned>(paper) & 0xFFFFu;
        e.count += static_cast<std::size_t>(BitCount(ink_bits));
        if (first < 0) first = x + __builtin_ctz(ink_bits);
        last = x + 31 - __builtin_clz(ink_bits);
      }
#endif
    for (; x < ink.width; ++x)
      if (r[x] != 0) {
        ++e.count;
        if (first < 0) first = x;
        last = x;
      }
    e.first[y] = first;
    e.last[y] = last;
  }
  return e;
}

}  // namespace

std::size_t ContentBytes(const ReductionSize& size) {
  const int w = size.work_width, h = size.work_height;
  const std::size_t pixels = static_cast<std::size_t>(w) * h;
  const int coarse_w = w / 2, coarse_h = h / 2;
  const std::size_t coarse = static_cast<std::size_t>(coarse_w) * coarse_h;
  const std::size_t coarsest =
      static_cast<std::size_t>(coarse_w / 2 / 2) * coarse_h;
  const std::size_t fine =
      static_cast<std::size_t>(size.fine_columns) * size.fine_rows;
  return 2 * GreyBytes(w, h) +  // ink and backing
         GreyBytes(coarse_w, coarse_h) + GreyBytes(coarse_w / 2, coarse_h) +
         GreyBytes(coarse_w / 2 / 2, coarse_h) + SamplesBytes(coarsest) +
         SamplesBytes(coarse) +
         (size.fine_width > 0 ? SamplesBytes(fine) : SamplesBytes(pixels));
}

Measured FindContent(const skewmend_find_image& image,
                     const Reduction& reduction, int factor,
                     const skewmend_find_settings& settings, bool plain,
                     Arena* arena) {
  Measured m;
  const Grey& reduced = reduction.work;
  const double degree = kPi / 180;
  const double max_tilt = settings.maxTiltDegrees * degree;
  const double max_slope = std::tan(max_tilt + degree);
  Grey ink;
  PaperMap map;
  InkWeights(reduced, settings.minInkContrast, plain, arena, &ink, &map);
  const InkExtent extent = ExtentOf(ink, plain);
  double tilt = 0;
  if (extent.count >= 64) {
    const Grey coarse_ink = Halve(ink, plain, arena);
    const Grey coarsest_ink =
        Narrow(Narrow(coarse_ink, plain, arena), plain, arena);
    const SampleList coarsest = Samples(coarsest_ink, plain, arena);
    // The sweep, on the reduced image halved and then quartered across
    // (the profile needs the rows, not the columns): steps of half a
    // degree, the sharpest and the typical.
    Sharpness sweep(coarsest, coarsest_ink.width, coarsest_ink.height,
                    max_slope * 4);
    const double step = 0.5 * degree;
    const int steps = static_cast<int>(std::floor(max_tilt / step));
    std::vector<double> scores;
    double best = 0, best_score = -1;
    for (int k = -steps; k <= steps; ++k) {
      // Columns four times as wide as rows are high: four times the slope
      // in cells.
      const double score = sweep(4 * std::tan(k * step));
      scores.push_back(score);
      if (score > best_score) {
        best_score = score;
        best = k * step;
      }
    }
    std::vector<double> sorted = scores;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2,
                     sorted.end());
    const double typical = sorted[sorted.size() / 2];
    const double contrast = typical > 0 ? best_score / typical : 0;

    // Then narrowed on the reduced image halved, and last on the finest
    // image there is: the peak there is broad and smooth, so parabolas
    // through a few tilts find its top to a few thousandths of a degree.
    const SampleList coarse = Samples(coarse_ink, plain, arena);
    Sharpness coarse_sharpness(coarse, coarse_ink.width, coarse_ink.height,
                               max_slope);
    tilt = Peak([&](double a) { return coarse_sharpness(std::tan(a)); }, best,
                0.125 * degree, 4);
    // The finer image's sampled columns, where the x-height's edges are
    // sharper, when there is one.
    const bool finer = reduction.has_fine();
    const SampleList last =
        finer ? ColumnSamples(reduction, reduction.fine_width / reduced.width,
                              map, settings.minInkContrast, plain, arena)
              : Samples(ink, plain, arena);
    // Its profile smoothed a little: a bilevel scan's lines are stairs of
    // whole pixels, and their steps would otherwise show in the peak.
    Sharpness fine_sharpness(
        last, finer ? reduction.fine_width : reduced.width,
        finer ? reduction.fine_columns.height : reduced.height, max_slope,
        kFineSmoothing);
    auto fine_score = [&](double a) { return fine_sharpness(std::tan(a)); };
    tilt = Peak(fine_score, tilt, 0.1 * degree, 2);
    tilt = Peak(fine_score, tilt, 0.03 * degree, 1);
    tilt = Peak(fine_score, tilt, 0.01 * degree, 1);
    // Text gives a sharpest tilt several times the typical one; a picture
    // or noise, hardly more than it.
    m.confidence = std::min(1.0, std::max(0.0, (contrast - 1.1) / 0.4));
    if (std::fabs(tilt) > max_tilt) m.confidence = 0;
  }
  // An unsure tilt is not worth turning a page by.
  if (m.confidence < settings.minConfidence) tilt = 0;

  // The scan's own size turned by the tilt about its centre, grown to hold
  // every ink pixel of the reduced image (each a block of factor x factor
  // pixels).  Both turned coordinates change steadily along a row, so a
  // row's first and last ink pixel are its extremes.
  const double cx = image.width / 2.0, cy = image.height / 2.0;
  const double c = std::cos(tilt), s = std::sin(tilt);
  double u0 = -image.width / 2.0, u1 = image.width / 2.0;
  double v0 = -image.height / 2.0, v1 = image.height / 2.0;
  const double reach = factor * 0.5 * (std::fabs(c) + std::fabs(s)) + 1;
  for (int y = 0; y < ink.height; ++y) {
    if (extent.first[y] < 0) continue;
    const double py = (y + 0.5) * factor - cy;
    for (int x : {extent.first[y], extent.last[y]}) {
      const double px = (x + 0.5) * factor - cx;
      const double u = px * c + py * s, v = -px * s + py * c;
      u0 = std::min(u0, u - reach);
      u1 = std::max(u1, u + reach);
      v0 = std::min(v0, v - reach);
      v1 = std::max(v1, v + reach);
    }
  }
  auto corner = [&](double u, double v, int index) {
    m.x[index] = cx + u * c - v * s;
    m.y[index] = cy + u * s + v * c;
  };
  corner(u0, v0, kLeftTop);
  corner(u0, v1, kLeftBottom);
  corner(u1, v0, kRightTop);
  corner(u1, v1, kRightBottom);
  m.found = true;
  m.tilt = tilt;
  return m;
}

}  // namespace skewmend::find
