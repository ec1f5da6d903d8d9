#include "background/estimate.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cpu.h"
#include "frame/log.h"

#if SKEWMEND_HAVE_SSE2
#include <emmintrin.h>
#endif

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

// Sums and counts of the border pixels that pass the threshold.
struct Tally {
  std::uint64_t sum[3] = {0, 0, 0};
  std::uint64_t count = 0;
};

// The plain count: one pixel at a time, as the estimate is defined.
void TallyPlain(const SKEWMEND2& rec, const MarginRect& margin,
                int bytes_per_pixel, const unsigned (&t)[3], Tally* tally) {
  if (bytes_per_pixel == 1) {
    VisitBorder(rec, margin, 1, [&](const unsigned char* p) {
      if (p[0] > t[0]) {
        tally->sum[0] += p[0];
        ++tally->count;
      }
    });
    return;
  }
  VisitBorder(rec, margin, 3, [&](const unsigned char* p) {
    if (p[0] > t[0] && p[1] > t[1] && p[2] > t[2]) {
      tally->sum[0] += p[0];
      tally->sum[1] += p[1];
      tally->sum[2] += p[2];
      ++tally->count;
    }
  });
}

#if SKEWMEND_HAVE_SSE2
// The same sums sixteen pixels at a time.  A byte passes when, taken
// unsigned, it exceeds its channel's threshold: both biased by 0x80, a signed
// compare says the same.  Sums are exact: each 16-byte block adds at most
// 16 x 255 into a 64-bit lane.
struct WideTally {
  __m128i sum[3], count;
  WideTally() {
    for (__m128i& s : sum) s = _mm_setzero_si128();
    count = _mm_setzero_si128();
  }
  static std::uint64_t Lanes(__m128i v) {
    alignas(16) std::uint64_t lane[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), v);
    return lane[0] + lane[1];
  }
  void AddTo(Tally* tally) const {
    for (int c = 0; c < 3; ++c) tally->sum[c] += Lanes(sum[c]);
    tally->count += Lanes(count);
  }
};

__m128i Load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__m128i Passing(__m128i bytes, __m128i biased_threshold) {
  const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
  return _mm_cmpgt_epi8(_mm_xor_si128(bytes, bias), biased_threshold);
}

// Sixteen grey pixels; returns the pixels of the run left for the plain walk.
const unsigned char* TallyGrey(const unsigned char* p, const unsigned char* end,
                               unsigned threshold, WideTally* wide) {
  const __m128i t = _mm_set1_epi8(static_cast<char>(threshold ^ 0x80u));
  const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  auto add = [&](__m128i x, __m128i pass) {
    wide->sum[0] =
        _mm_add_epi64(wide->sum[0], _mm_sad_epu8(_mm_and_si128(x, pass), zero));
    wide->count = _mm_add_epi64(wide->count,
                                _mm_sad_epu8(_mm_and_si128(pass, one), zero));
  };
  const bool whole_block = end - p >= 16;
  for (; end - p >= 16; p += 16) {
    const __m128i x = Load(p);
    add(x, Passing(x, t));
  }
  if (p == end || !whole_block) return p;
  // The tail as the last 16 bytes of the piece, those counted already
  // masked off.
  alignas(16) static constexpr unsigned char kTail[32] = {
      0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
      0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
      0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const __m128i x = Load(end - 16);
  add(x, _mm_and_si128(Passing(x, t), Load(kTail + (end - p))));
  return end;
}

// Shifts the 48-byte stream lo, hi down by k bytes (1 or 2) within lo.
template <int k>
__m128i Down(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_srli_si128(lo, k), _mm_slli_si128(hi, 16 - k));
}
// Shifts the stream up by k bytes into hi, lo being the register before.
template <int k>
__m128i Up(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_slli_si128(hi, k), _mm_srli_si128(lo, 16 - k));
}

// The byte masks of channel c in a block of sixteen colour pixels: byte j of
// register r is set when 16 r + j is channel c of its pixel.
struct ChannelMasks {
  __m128i of[3][3];  // [channel][register]
  ChannelMasks() {
    alignas(16) unsigned char bytes[3][48];
    for (int c = 0; c < 3; ++c)
      for (int j = 0; j < 48; ++j) bytes[c][j] = j % 3 == c ? 0xFF : 0;
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 3; ++r) of[c][r] = Load(bytes[c] + 16 * r);
  }
};

// Sixteen colour pixels (48 bytes) at a time: a pixel passes when its three
// bytes do.  A block of a plain background passes whole: its three channels
// are summed at once, each channel's bytes of the three registers lying at
// different places and gathered into one register by a mask.  Otherwise the
// verdict lands on each pixel's first byte, from the bytes one and two
// further, and picks the pixel's bytes of each channel from there.
class ColourBlocks {
 public:
  ColourBlocks(const unsigned (&threshold)[3], const ChannelMasks& masks,
               WideTally* wide)
      : masks_(masks), wide_(wide) {
    alignas(16) unsigned char t_bytes[48];
    for (int j = 0; j < 48; ++j)
      t_bytes[j] = static_cast<unsigned char>(threshold[j % 3] ^ 0x80u);
    for (int r = 0; r < 3; ++r) t_[r] = Load(t_bytes + 16 * r);
  }

  // Whole blocks from p; returns the pixels of the piece left over.  A piece
  // of a block or more takes its tail as its last 48 bytes, the pixels
  // counted already failed by hand.
  const unsigned char* Piece(const unsigned char* p, const unsigned char* end) {
    const bool whole_block = end - p >= 48;
    for (; end - p >= 48; p += 48) Block(p, nullptr);
    if (p == end || !whole_block) return p;
    alignas(16) static constexpr unsigned char kTail[96] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Block(end - 48, kTail + (end - p));
    return end;
  }

 private:
  // keep, when given, is 48 bytes: 0 over the pixels to leave out.
  void Block(const unsigned char* p, const unsigned char* keep) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i x[3] = {Load(p), Load(p + 16), Load(p + 32)};
    __m128i m[3];
    for (int r = 0; r < 3; ++r) {
      m[r] = Passing(x[r], t_[r]);
      if (keep) m[r] = _mm_and_si128(m[r], Load(keep + 16 * r));
    }
    const __m128i all = _mm_and_si128(m[0], _mm_and_si128(m[1], m[2]));
    if (_mm_movemask_epi8(all) == 0xFFFF) {
      for (int c = 0; c < 3; ++c)
        wide_->sum[c] = _mm_add_epi64(
            wide_->sum[c], _mm_sad_epu8(Gather(x, masks_.of[c]), zero));
      wide_->count = _mm_add_epi64(wide_->count, _mm_set_epi32(0, 0, 0, 16));
      return;
    }
    const __m128i any = _mm_or_si128(m[0], _mm_or_si128(m[1], m[2]));
    if (_mm_movemask_epi8(any) == 0) return;
    __m128i first[3];  // set on a passing pixel's first byte only
    for (int r = 0; r < 3; ++r) {
      const __m128i next = r < 2 ? m[r + 1] : zero;
      first[r] = _mm_and_si128(
          _mm_and_si128(m[r], masks_.of[0][r]),
          _mm_and_si128(Down<1>(m[r], next), Down<2>(m[r], next)));
    }
    // Channel c of a passing pixel lies c bytes after its first byte.
    __m128i second[3], third[3];
    for (int r = 0; r < 3; ++r) {
      const __m128i before = r > 0 ? first[r - 1] : zero;
      second[r] = Up<1>(before, first[r]);
      third[r] = Up<2>(before, first[r]);
    }
    const __m128i one = _mm_set1_epi8(1);
    wide_->sum[0] =
        _mm_add_epi64(wide_->sum[0], _mm_sad_epu8(Gather(x, first), zero));
    wide_->sum[1] =
        _mm_add_epi64(wide_->sum[1], _mm_sad_epu8(Gather(x, second), zero));
    wide_->sum[2] =
        _mm_add_epi64(wide_->sum[2], _mm_sad_epu8(Gather(x, third), zero));
    const __m128i firsts =
        _mm_or_si128(first[0], _mm_or_si128(first[1], first[2]));
    wide_->count = _mm_add_epi64(
        wide_->count, _mm_sad_epu8(_mm_and_si128(firsts, one), zero));
  }

  // The bytes of the three registers under masks that do not overlap, in
  // one register.
  static __m128i Gather(const __m128i (&x)[3], const __m128i (&mask)[3]) {
    return _mm_or_si128(_mm_and_si128(x[0], mask[0]),
                        _mm_or_si128(_mm_and_si128(x[1], mask[1]),
                                     _mm_and_si128(x[2], mask[2])));
  }

  __m128i t_[3];
  const ChannelMasks& masks_;
  WideTally* wide_;
};

// The border row by row: whole blocks in SSE2 registers, the rest of each
// row one pixel at a time as in the plain count.  The sums do not depend on
// the order, so the two side bands, a few dozen bytes of every row of the
// page, are walked together, each row's two pieces one after the other: one
// pass down the scan's pages instead of two.  Their rows lie a whole pitch
// apart, too far for the processor to guess, so each row asks for the
// pieces of the row kRowsAhead further down.
constexpr int kRowsAhead = 48;

class WideBorder {
 public:
  WideBorder(const SKEWMEND2& rec, int bytes_per_pixel, const unsigned (&t)[3])
      : src_(rec.srcimg),
        bytes_(bytes_per_pixel),
        t_(t),
        colour_(t, masks_, &wide_) {}

  void Rows(const Band& band) {
    if (band.col_begin >= band.col_end) return;
    for (int y = band.row_begin; y < band.row_end; ++y)
      Piece(y, band.col_begin, band.col_end);
  }

  // The side bands, [left.col_begin, left.col_end) and [right.col_begin,
  // right.col_end) of the same rows.
  void Sides(const Band& left, const Band& right) {
    const bool has_left = left.col_begin < left.col_end;
    const bool has_right = right.col_begin < right.col_end;
    if (!has_left && !has_right) return;  // rows of no pixels: nothing to walk
    const std::ptrdiff_t ahead = std::ptrdiff_t{kRowsAhead} * src_.rowbytes;
    for (int y = left.row_begin; y < left.row_end; ++y) {
      if (y + kRowsAhead < left.row_end) {
        const unsigned char* row = RowAt(y) + ahead;
        if (has_left) Prefetch(row, left.col_begin, left.col_end);
        if (has_right) Prefetch(row, right.col_begin, right.col_end);
      }
      if (has_left) Piece(y, left.col_begin, left.col_end);
      if (has_right) Piece(y, right.col_begin, right.col_end);
    }
  }

  void AddTo(Tally* tally) const {
    wide_.AddTo(tally);
    for (int c = 0; c < 3; ++c) tally->sum[c] += rest_.sum[c];
    tally->count += rest_.count;
  }

 private:
  const unsigned char* RowAt(int y) const {
    return src_.addr + std::ptrdiff_t{y} * src_.rowbytes;
  }
  // The lines of the piece [col_begin, col_end) of a row, the first few of
  // a long one (the processor follows a long one by itself).
  void Prefetch(const unsigned char* row, int col_begin, int col_end) const {
    const unsigned char* p = row + col_begin * bytes_;
    const unsigned char* end = row + col_end * bytes_;
    for (int line = 0; line < 4 && p < end; ++line, p += 64)
      _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(end - 1), _MM_HINT_T0);
  }

  void Piece(int y, int col_begin, int col_end) {
    const unsigned char* row = RowAt(y);
    const unsigned char* p = row + col_begin * bytes_;
    const unsigned char* end = row + col_end * bytes_;
    if (bytes_ == 1) {
      for (p = TallyGrey(p, end, t_[0], &wide_); p != end; ++p) {
        if (p[0] > t_[0]) {
          rest_.sum[0] += p[0];
          ++rest_.count;
        }
      }
    } else {
      for (p = colour_.Piece(p, end); p != end; p += 3) {
        if (p[0] > t_[0] && p[1] > t_[1] && p[2] > t_[2]) {
          rest_.sum[0] += p[0];
          rest_.sum[1] += p[1];
          rest_.sum[2] += p[2];
          ++rest_.count;
        }
      }
    }
  }

  const IMAGEDESC& src_;
  const int bytes_;
  const unsigned (&t_)[3];
  const ChannelMasks masks_;
  WideTally wide_;
  ColourBlocks colour_;
  Tally rest_;
};

void TallySse2(const SKEWMEND2& rec, const MarginRect& margin,
               int bytes_per_pixel, const unsigned (&t)[3], Tally* tally) {
  Band bands[4];
  BorderBands(rec, margin, bands);
  WideBorder border(rec, bytes_per_pixel, t);
  border.Rows(bands[0]);
  border.Sides(bands[1], bands[2]);
  border.Rows(bands[3]);
  border.AddTo(tally);
}
#endif

// The tally by the plain walk or, unless the plain switch is set, the wide
// one; both give the same sums and count.
Tally TallyBorder(const SKEWMEND2& rec, const MarginRect& margin,
                  int bytes_per_pixel, const unsigned (&t)[3]) {
  Tally tally;
#if SKEWMEND_HAVE_SSE2
  if (!cpu::PlainKernels()) {
    TallySse2(rec, margin, bytes_per_pixel, t, &tally);
    return tally;
  }
#endif
  TallyPlain(rec, margin, bytes_per_pixel, t, &tally);
  return tally;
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
  const unsigned t[3] = {rec->bgThreshold & 0xFFu, 0, 0};
  const Tally tally = TallyBorder(*rec, margin, 1, t);
  const int den = static_cast<int>(tally.count);
  LogMessage("den is %d", den);
  if (den == 0) return kNoEstimate;
  return static_cast<int>(tally.sum[0] / tally.count);
}

int estimate_24bit(const SKEWMEND2* rec, const MarginRect& margin) {
  if (rec->bgThreshold <= kLowestThreshold) return kNoEstimate;
  if (!ScanReadable(*rec, 3)) return kNoEstimate;
  const unsigned t[3] = {rec->bgThreshold & 0xFFu,
                         rec->bgThreshold >> 8 & 0xFFu,
                         rec->bgThreshold >> 16 & 0xFFu};
  const Tally tally = TallyBorder(*rec, margin, 3, t);
  const int den = static_cast<int>(tally.count);
  LogMessage("den is %d", den);
  if (den == 0) return kNoEstimate;
  const std::uint64_t n = tally.count;
  return static_cast<int>(tally.sum[0] / n + 256 * (tally.sum[1] / n) +
                          65536 * (tally.sum[2] / n));
}

}  // namespace skewmend
