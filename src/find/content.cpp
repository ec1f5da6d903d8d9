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
#include <cstdlib>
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
// Text lines are searched this far each way: beyond it a page's lines can
// be taken for its columns' edges.
constexpr double kMaxContentDegrees = 30;
// The sweep's steps, degrees: the sharpness of the coarsest image falls
// to half over about a degree either side of its peak.
constexpr double kSweepDegrees = 1.0;
// The ink weight (0 to 255) from which ink reaching the scan's border is
// taken for backing: some 50 grey levels below the ink threshold.
constexpr int kBackingInk = 100;
// A half of the page with less than this share of the ink gives no tilt of
// its own.
constexpr double kHalfShare = 0.15;
// The error taken (degrees) when no two halves have ink enough to tell.
constexpr double kUnknownSpread = 0.02;
// A line's peak in the profile is at least this share of the highest.
constexpr double kLinePeak = 0.1;
// Lines of text a page needs for its tilt to be trusted fully.
constexpr int kEnoughLines = 10;

double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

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
  // Ink that reaches the scan's border, and all ink joined to it, is
  // backing (a dark border, a lid's shadow), and so is the rim of pixels
  // round it: a dark border's blurred edge runs with the scan rather than
  // the page, and its finer pixels would read as a line of ink.
  Grey& backing = map->backing;
  backing = TakeGrey(arena, g.width, g.height);
  std::memset(backing.data, 0, backing.size());
  map->backed.assign(static_cast<std::size_t>(g.height), 0);
  std::vector<int> reach;
  // Only ink far darker than the paper joins the backing: a dithered grey
  // page's dots, each just darker than their paper, would join everything.
  auto dark = [&](int x, int y) { return ink->at(x, y) >= kBackingInk; };
  auto seed = [&](int x, int y) {
    if (!dark(x, y) || backing.at(x, y) != 0) return;
    backing.row(y)[x] = 1;
    reach.push_back(y * g.width + x);
  };
  for (int x = 0; x < g.width; ++x) {
    seed(x, 0);
    seed(x, g.height - 1);
  }
  for (int y = 0; y < g.height; ++y) {
    seed(0, y);
    seed(g.width - 1, y);
  }
  while (!reach.empty()) {
    const int at = reach.back();
    reach.pop_back();
    const int x = at % g.width, y = at / g.width;
    ink->row(y)[x] = 0;
    map->backed[y] = 1;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= g.width || yy >= g.height ||
            backing.at(xx, yy) != 0)
          continue;
        if (dark(xx, yy)) {
          backing.row(yy)[xx] = 1;
          reach.push_back(yy * g.width + xx);
        } else {
          backing.row(yy)[xx] = 2;  // the rim: not ink, joins nothing
          ink->row(yy)[xx] = 0;
          map->backed[yy] = 1;
        }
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

// The sharpness of the profile at slope `t` (rows per column): the sum of
// the squared differences between neighbouring bins of y - t x.  The
// differences, not the bins, so a picture's broad dark areas, whose
// profile changes slowly with the tilt, weigh little against the sharp
// steps of text lines and rules.
//
// Each sample is split between the bin it falls in and the next: of its
// weight w times 256, w f (f its place between them in 1/256) goes to the
// next.  Both parts are added in one 64-bit add, w times 256 in the high
// half and w f in the low, w (2^40 + f); a bin's profile is then its high
// half less its low half plus the low half of the bin before.  Either half
// holds the sums of 65 000 samples of weight 255, and a bin takes at most
// two samples of a column: enough for 32 000 columns.
//
// With `halves`, the page's left and right halves (by column) and top and
// bottom halves (by row) are scored apart as well, from four profiles, one
// per quarter, added up: the tilts the halves give tell how far the whole
// can be trusted.
struct Scores {
  double whole = 0;
  double half[4] = {0, 0, 0, 0};  // left, right, top, bottom
};

class Sharpness {
 public:
  Sharpness(const SampleList& samples, int width, int height, double max_slope,
            int smoothing = 0,  // 1-2-1 passes
            bool halves = false)
      : smoothing_(smoothing),
        samples_(samples),
        margin_(static_cast<int>(std::ceil(max_slope * width)) + 2),
        length_(static_cast<std::size_t>(height + 2 * margin_ + 2)),
        quarters_(halves ? 4 : 1),
        bins_(length_ * quarters_),
        profile_(length_ * quarters_),
        sum_(length_, 0.0) {
    if (!halves) return;
    // The left half's runs, and where each run's rows pass the middle.
    const std::uint32_t middle = static_cast<std::uint32_t>(height) * 128;
    split_.reserve(samples.runs.size());
    for (const SampleList::Run& run : samples.runs) {
      const Sample* first = samples.samples + run.begin;
      const Sample* last = samples.samples + run.end;
      split_.push_back(static_cast<std::size_t>(
          std::lower_bound(
              first, last, middle,
              [](const Sample& a, std::uint32_t row) { return a.row < row; }) -
          samples.samples));
    }
    left_x_ = width / 2;
  }

  double operator()(double t) { return Score(t, false).whole; }

  // The whole page's score at slope t, and with `halves` (when made for
  // them) each half's.
  Scores Score(double t, bool halves = true) {
    const bool split = halves && quarters_ > 1;
    Profiles(t, split);
    Scores out;
    const std::size_t n = length_;
    const double* p = profile_.data();
    if (!split) {
      out.whole = Steps(p);
      return out;
    }
    // Quarters: left top, left bottom, right top, right bottom.
    auto add = [&](int a, int b) {
      for (std::size_t i = lo_; i < hi_; ++i)
        sum_[i] = p[a * n + i] + p[b * n + i];
      return Steps(sum_.data());
    };
    out.half[0] = add(0, 1);
    out.half[1] = add(2, 3);
    out.half[2] = add(0, 2);
    out.half[3] = add(1, 3);
    for (std::size_t i = lo_; i < hi_; ++i)
      sum_[i] = p[i] + p[n + i] + p[2 * n + i] + p[3 * n + i];
    out.whole = Steps(sum_.data());
    return out;
  }

  // The whole page's profile at slope t, smoothed as scored.
  std::vector<double> Profile(double t) {
    Profiles(t, false);
    std::vector<double> out(
        profile_.begin() + static_cast<std::ptrdiff_t>(lo_),
        profile_.begin() + static_cast<std::ptrdiff_t>(hi_));
    return out;
  }

 private:
  static constexpr int kShift = 8;
  static constexpr std::uint32_t kOne = 1u << kShift;

  static void Add(const Sample* s, const Sample* end, std::uint32_t shift,
                  std::uint64_t* bins) {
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

  // The column's place in 1/256 of a bin.  The margin keeps every place
  // positive, so adding a half and truncating rounds.
  std::uint32_t ShiftOf(double t, int x) const {
    return static_cast<std::uint32_t>(
        (margin_ - t * static_cast<double>(x)) * kOne + 0.5);
  }

  // The profiles at slope t, in one array or (split) four, over the bins
  // [lo_, hi_) that the samples reach, and as far as a bin's last part,
  // the smoothing and a last step spread them.
  void Profiles(double t, bool split) {
    const Sample* samples = samples_.samples;
    std::size_t lo = length_, hi = 0;
    for (const SampleList::Run& run : samples_.runs) {
      const std::uint32_t shift = ShiftOf(t, run.x);
      lo =
          std::min<std::size_t>(lo, (samples[run.begin].row + shift) >> kShift);
      hi = std::max<std::size_t>(hi,
                                 (samples[run.end - 1].row + shift) >> kShift);
    }
    const std::size_t spread = static_cast<std::size_t>(smoothing_) + 2;
    lo_ = lo > spread ? lo - spread : 0;
    hi_ = std::min(length_, hi + spread + 1);
    if (lo_ >= hi_) lo_ = hi_ = 0;
    const int quarters = split ? 4 : 1;
    for (int q = 0; q < quarters; ++q)
      std::fill(bins_.begin() + static_cast<std::ptrdiff_t>(q * length_ + lo_),
                bins_.begin() + static_cast<std::ptrdiff_t>(q * length_ + hi_),
                0);
    std::uint64_t* bins = bins_.data();
    for (std::size_t k = 0; k < samples_.runs.size(); ++k) {
      const SampleList::Run& run = samples_.runs[k];
      const std::uint32_t shift = ShiftOf(t, run.x);
      if (!split) {
        Add(samples + run.begin, samples + run.end, shift, bins);
        continue;
      }
      std::uint64_t* side = bins + (run.x < left_x_ ? 0 : 2 * length_);
      Add(samples + run.begin, samples + split_[k], shift, side);
      Add(samples + split_[k], samples + run.end, shift, side + length_);
    }
    for (int q = 0; q < quarters; ++q) {
      const std::uint64_t* b = bins + q * length_;
      double* profile = profile_.data() + q * length_;
      std::int64_t upper_before = 0;
      for (std::size_t i = lo_; i < hi_; ++i) {
        const std::int64_t whole = static_cast<std::int64_t>(b[i] >> 32);
        const std::int64_t upper =
            static_cast<std::int64_t>(b[i] & 0xFFFFFFFFu);
        profile[i] = static_cast<double>(whole - upper + upper_before);
        upper_before = upper;
      }
      for (int pass = 0; pass < smoothing_; ++pass) {
        double before = 0;
        for (std::size_t i = lo_; i + 1 < hi_; ++i) {
          const double here = profile[i];
          profile[i] = 0.25 * before + 0.5 * here + 0.25 * profile[i + 1];
          before = here;
        }
        if (hi_ > lo_)
          profile[hi_ - 1] = 0.25 * before + 0.5 * profile[hi_ - 1];
      }
    }
  }

  // The sum of the squared steps between neighbouring bins, and from the
  // empty bins round the range into it.
  double Steps(const double* profile) const {
    if (hi_ <= lo_) return 0;
    double squares =
        profile[lo_] * profile[lo_] + profile[hi_ - 1] * profile[hi_ - 1];
    for (std::size_t i = lo_; i + 1 < hi_; ++i) {
      const double d = profile[i + 1] - profile[i];
      squares += d * d;
    }
    return squares;
  }

  int smoothing_;
  const SampleList& samples_;
  int margin_;
  std::size_t length_;
  int quarters_;
  std::vector<std::uint64_t> bins_;
  std::vector<double> profile_, sum_;
  std::vector<std::size_t>
      split_;                    // per run, its first sample below the middle
  int left_x_ = 0;               // columns left of this are the left half
  std::size_t lo_ = 0, hi_ = 0;  // the bins the last profiles reach
};

// The share of the samples' weight in each half: left, right, top, bottom.
void HalfShares(const SampleList& samples, int width, int height,
                double share[4]) {
  std::uint64_t w[4] = {0, 0, 0, 0};
  const std::uint32_t middle = static_cast<std::uint32_t>(height) * 128;
  for (const SampleList::Run& run : samples.runs) {
    // A run's rows go down: those above the middle come first.
    const Sample* first = samples.samples + run.begin;
    const Sample* last = samples.samples + run.end;
    const Sample* split = std::lower_bound(
        first, last, middle,
        [](const Sample& a, std::uint32_t row) { return a.row < row; });
    std::uint64_t top = 0, bottom = 0;
    for (const Sample* s = first; s != split; ++s) top += s->weight;
    for (const Sample* s = split; s != last; ++s) bottom += s->weight;
    w[run.x < width / 2 ? 0 : 1] += top + bottom;
    w[2] += top;
    w[3] += bottom;
  }
  const double total = static_cast<double>(w[0] + w[1]);
  for (int h = 0; h < 4; ++h)
    share[h] = total > 0 ? static_cast<double>(w[h]) / total : 0;
}

// The top of the parabola through three scores `step` apart, the middle
// one the largest, as an offset from the middle one.
double ParabolaTop(double l, double m, double r, double step) {
  const double curvature = l - 2 * m + r;
  return curvature < 0 ? 0.5 * step * (l - r) / curvature : 0;
}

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
  return at +
         ParabolaTop(scores[best - 1], scores[best], scores[best + 1], step);
}

// Peak over the whole page's scores, and each half's own peak on the same
// grid: its best tilt moved to the top of its parabola.  A half whose best
// lies at the grid's end has its top beyond the grid; one whose parabola
// opens upward (a flat, noisy top) has none to tell.
enum class HalfTop { kFound, kBeyond, kFlat };

struct HalvesPeak {
  double whole = 0;
  HalfTop whole_top = HalfTop::kFound;
  double half[4] = {0, 0, 0, 0};
  HalfTop top[4] = {HalfTop::kFound, HalfTop::kFound, HalfTop::kFound,
                    HalfTop::kFound};
};

HalvesPeak PeakWithHalves(Sharpness* sharpness, double centre, double step,
                          int count) {
  std::vector<Scores> scores;
  for (int k = -count; k <= count; ++k)
    scores.push_back(sharpness->Score(std::tan(centre + k * step)));
  auto top = [&](auto value, HalfTop* found) {
    int best = 0;
    for (int i = 1; i < static_cast<int>(scores.size()); ++i)
      if (value(scores[i]) > value(scores[best])) best = i;
    const double at = centre + (best - count) * step;
    *found = HalfTop::kFound;
    if (best == 0 || best == 2 * count) {
      *found = HalfTop::kBeyond;
      return at;
    }
    const double l = value(scores[best - 1]), m = value(scores[best]),
                 r = value(scores[best + 1]);
    if (l - 2 * m + r >= 0) *found = HalfTop::kFlat;
    return at + ParabolaTop(l, m, r, step);
  };
  HalvesPeak out;
  out.whole = top([](const Scores& s) { return s.whole; }, &out.whole_top);
  for (int h = 0; h < 4; ++h)
    out.half[h] = top([h](const Scores& s) { return s.half[h]; }, &out.top[h]);
  return out;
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

// The text lines a profile at the page's tilt shows: its peaks that
// stand out, the profile falling to half a peak's height on both sides
// before it rises higher (a line's x-height band between the gaps to its
// neighbours; a picture, a heading or a rule counts once), and the middle
// distance between neighbouring ones, in bins.
struct LineCount {
  int lines = 0;
  double pitch = 0;
};

LineCount CountLines(const std::vector<double>& profile) {
  LineCount out;
  const std::size_t n = profile.size();
  if (n < 3) return out;
  const double highest = *std::max_element(profile.begin(), profile.end());
  if (highest <= 0) return out;
  std::vector<double> peaks;
  for (std::size_t i = 0; i < n; ++i) {
    const double top = profile[i];
    // A peak's first bin (a flat top counts once), and tall enough to be
    // more than noise.
    if (top < kLinePeak * highest || (i > 0 && profile[i - 1] >= top) ||
        (i + 1 < n && profile[i + 1] > top))
      continue;
    auto falls = [&](std::ptrdiff_t step) {
      for (std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + step;
           j >= 0 && j < static_cast<std::ptrdiff_t>(n); j += step) {
        if (profile[j] > top) return false;
        if (profile[j] <= top / 2) return true;
      }
      return true;
    };
    if (falls(-1) && falls(1)) peaks.push_back(static_cast<double>(i));
  }
  out.lines = static_cast<int>(peaks.size());
  if (peaks.size() >= 2) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < peaks.size(); ++i)
      gaps.push_back(peaks[i] - peaks[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    out.pitch = gaps[gaps.size() / 2];
  }
  return out;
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
  const double max_tilt =
      std::min(settings.maxTiltDegrees, kMaxContentDegrees) * degree;
  const double max_slope = std::tan(max_tilt + degree);
  Grey ink;
  PaperMap map;
  InkWeights(reduced, settings.minInkContrast, plain, arena, &ink, &map);
  const InkExtent extent = ExtentOf(ink, plain);
  // Text too fine for the working scale is a faint haze of ink, its
  // strokes nowhere dark: the share of the ink's weight in pixels at most
  // half as bright as their paper tells (by weight, so the faint dots of a
  // dithered grey page count little).
  {
    std::uint64_t any = 0, dark = 0;
    for (int y = 0; y < ink.height; y += 2) {  // every other row tells as well
      const std::uint8_t* weights = ink.row(y);
      const std::uint8_t* grey = reduced.row(y);
      for (int x0 = 0; x0 < ink.width; x0 += kBlock) {
        const int paper = map.At(x0, y);
        const int x1 = std::min(ink.width, x0 + kBlock);
        std::uint32_t block_any = 0, block_dark = 0;
        for (int x = x0; x < x1; ++x) {
          block_any += weights[x];
          block_dark += 2 * grey[x] <= paper ? weights[x] : 0;
        }
        any += block_any;
        dark += block_dark;
      }
    }
    m.dark_ink = any > 0 ? static_cast<double>(dark) / any : 1;
  }
  double tilt = 0;
  if (extent.count >= 64) {
    const Grey coarse_ink = Halve(ink, plain, arena);
    const Grey coarsest_ink =
        Narrow(Narrow(coarse_ink, plain, arena), plain, arena);
    const SampleList coarsest = Samples(coarsest_ink, plain, arena);
    // The sweep, on the reduced image halved and then quartered across
    // (the profile needs the rows, not the columns): steps of a degree,
    // the sharpest and the typical, then half a degree either side of the
    // sharpest.  Columns four times as wide as rows are high: four times
    // the slope in cells.
    Sharpness sweep(coarsest, coarsest_ink.width, coarsest_ink.height,
                    max_slope * 4);
    auto sweep_score = [&](double a) { return sweep(4 * std::tan(a)); };
    const double step = kSweepDegrees * degree;
    const int steps = static_cast<int>(std::floor(max_tilt / step));
    std::vector<double> scores;
    double best = 0, best_score = -1;
    for (int k = -steps; k <= steps; ++k) {
      const double score = sweep_score(k * step);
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
    for (double a : {best - step / 2, best + step / 2}) {
      if (std::fabs(a) > max_tilt) continue;
      const double score = sweep_score(a);
      if (score > best_score) {
        best_score = score;
        best = a;
      }
    }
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
        kFineSmoothing, true);
    auto fine_score = [&](double a) { return fine_sharpness(std::tan(a)); };
    // The wider grid moved on while the top lies beyond it: the coarser
    // image may place the peak a few tenths of a degree off.
    HalvesPeak wide = PeakWithHalves(&fine_sharpness, tilt, 0.1 * degree, 2);
    for (int moves = 0; moves < 3 && wide.whole_top == HalfTop::kBeyond &&
                        std::fabs(wide.whole) < max_tilt;
         ++moves)
      wide = PeakWithHalves(&fine_sharpness, wide.whole, 0.1 * degree, 2);
    const HalvesPeak near =
        PeakWithHalves(&fine_sharpness, wide.whole, 0.03 * degree, 1);
    tilt = Peak(fine_score, near.whole, 0.01 * degree, 1);
    // Each half's tilt from the finer grid where it lies within it, else
    // from the wider one; a half off both lies beyond the wider grid.
    double halves[4];
    HalfTop tops[4];
    for (int h = 0; h < 4; ++h) {
      const bool close = near.top[h] == HalfTop::kFound &&
                         std::fabs(near.half[h] - near.whole) < 0.03 * degree;
      halves[h] = close ? near.half[h] : wide.half[h];
      tops[h] = close ? HalfTop::kFound : wide.top[h];
    }
    double share[4];
    HalfShares(last, finer ? reduction.fine_width : reduced.width,
               finer ? reduction.fine_columns.height : reduced.height, share);
    // Lines counted on the coarser image, where a line's x-height band is
    // a few bins and its letters' strokes no longer part it.
    const LineCount lines =
        CountLines(coarse_sharpness.Profile(std::tan(tilt)));
    // How far the tilt can be trusted: the halves' tilts differ by chance
    // about four times as much as the whole page's error from left to
    // right (half the line length), twice as much from top to bottom (half
    // the lines); by much more where the lines are not parallel (a photo's
    // perspective, a curled page).  A half with little ink tells nothing; a
    // half with no top of its own tells little.
    double spread = -1;
    for (int pair = 0; pair < 2; ++pair) {
      const int a = 2 * pair, b = a + 1;
      if (share[a] <= kHalfShare || share[b] <= kHalfShare) continue;
      const double scale = pair == 0 ? 4 : 2;
      double apart = std::fabs(halves[a] - halves[b]);
      if (tops[a] == HalfTop::kBeyond || tops[b] == HalfTop::kBeyond)
        apart = std::max(apart, 0.25 * degree);
      else if (tops[a] == HalfTop::kFlat || tops[b] == HalfTop::kFlat)
        apart = std::max(apart, scale * kUnknownSpread * degree);
      spread = std::max(spread, apart / scale);
    }
    if (spread < 0) spread = kUnknownSpread * degree;
    // Text gives a sharpest tilt several times the typical one; a picture
    // or noise, hardly more than it.
    const double sharp = Clamp01((contrast - 1.3) / 1.7);
    // 1 to 0.006 degree, 0.9 at 0.012, half at 0.1, a third at 0.2.
    const double agreeing =
        1 / (1 + std::pow(std::max(0.0, spread / degree - 0.006) / 0.094, 0.8));
    const double many =
        lines.lines >= kEnoughLines
            ? 1.0
            : 0.35 + 0.65 * std::max(0, lines.lines - 1) / (kEnoughLines - 1.0);
    m.confidence = sharp * agreeing * many;
    m.lines = lines.lines;
    if (many < 1) m.doubts |= kDoubtFewLines;
    if (agreeing < 1) m.doubts |= kDoubtLinesNotParallel;
    if (sharp < 1) m.doubts |= kDoubtFaintLines;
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
