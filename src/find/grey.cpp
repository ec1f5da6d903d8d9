/*
 * Turns a scan of 1, 8 or 24 bits into grey bytes and shrinks or turns the result for the search.
 * ReduceForSearch sizes its images with SizeOfReduction, takes them from the caller's arena, then
 * pulls one reduced row at a time out of BlockRows; for an even factor it also halves row pairs as
 * they arrive, so the scan is passed over once. Halve, Narrow and Transpose then work from one
 * arena image into a new one. ReadRun and PaperColour go back to the scan's own pixels. The SSE2
 * loops do whole groups and leave the remainder to the plain loops after them.
 */
#include "find/grey.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
// Left undefined on other targets, where #if reads it as 0: the intrinsics drop out and the plain
// loops, starting from index 0, do all the work.
#define SKEWMEND_FIND_SSE2 1
#endif

namespace skewmend::find {

namespace {

// The row number is widened before the multiply, so the byte offset of a row far down a large scan
// is not computed in int.
const unsigned char* RowAt(const skewmend_find_image& image, int y) {
  return image.addr + static_cast<std::ptrdiff_t>(y) * image.rowbytes;
}

// The weights add up to 256, so white stays white: 255 * 256 >> 8 = 255. The shift rounds down.
inline std::uint8_t Luminance(const unsigned char* rgb) {
  return static_cast<std::uint8_t>((77 * rgb[0] + 150 * rgb[1] + 29 * rgb[2]) >>
                                   8);
}

// Eight grey bytes for each value of a bilevel byte, most significant bit
// first.
struct BitTable {
  std::uint8_t grey[256][8];
  BitTable(bool set_is_white) {
    for (int b = 0; b < 256; ++b)
      for (int i = 0; i < 8; ++i) {
        const bool set = (b >> (7 - i)) & 1;
        // A bit equal to set_is_white is white. With set_is_white true, byte 0x80 gives 255 and
        // then seven zeros; with it false, 0 and then seven 255s.
        grey[b][i] = set != set_is_white ? 0 : 255;
      }
  }
};

// Both tables are built on the first call and shared from then on; the language makes that first
// initialisation safe across threads.
const BitTable& TableFor(bool set_is_white) {
  static const BitTable black_bits(false), white_bits(true);
  return set_is_white ? white_bits : black_bits;
}

// One row as grey bytes, into `line` (at least width + 8 bytes).
void GreyRow(const skewmend_find_image& image, int y, std::uint8_t* line) {
  const unsigned char* src = RowAt(image, y);
  const int w = image.width;
  if (image.bpp == 24) {
    for (int x = 0; x < w; ++x) line[x] = Luminance(src + 3 * x);
  } else if (image.bpp == 1) {
    const BitTable& table = TableFor(image.setBitIsWhite != 0);
    // A last partial byte still expands to eight greys: width 10 takes 2 bytes and writes 16,
    // which is why `line` needs room beyond the width.
    const int bytes = (w + 7) / 8;
    for (int i = 0; i < bytes; ++i)
      std::memcpy(line + 8 * i, table.grey[src[i]], 8);
  } else {
    std::memcpy(line, src, static_cast<std::size_t>(w));
  }
}

// The grey level of a colour block of 2 x 2 pixels from the sums of its
// channels, weighed to luminance once.
inline std::uint8_t ColourBlock(const unsigned char* p,
                                const unsigned char* q) {
  // Four pixels with weights adding up to 256 make a divisor of 1024, hence the shift by 10 with
  // 512 added to round. Weighing the sums once rounds once, so the result can differ by a level
  // from averaging four Luminance values.
  const int red = p[0] + p[3] + q[0] + q[3];
  const int green = p[1] + p[4] + q[1] + q[4];
  const int blue = p[2] + p[5] + q[2] + q[5];
  return static_cast<std::uint8_t>((77 * red + 150 * green + 29 * blue + 512) >>
                                   10);
}

#if SKEWMEND_FIND_SSE2
// Colour blocks of 2 x 2 pixels, eight at a time: the two rows' bytes
// summed as 16-bit lanes, each pair of lanes multiplied by its channels'
// weights and added (three 32-bit sums per block, as R G B R G B falls on
// the lanes), then the three sums of each block gathered by shuffles and
// added: the same integers as ColourBlock.  Returns the blocks done.
int ColourBlocksSse2(const unsigned char* a, const unsigned char* b, int blocks,
                     std::uint8_t* out) {
  const __m128i zero = _mm_setzero_si128();
  // The weights of 16-bit lanes 0-7, 8-15 and 16-23 of eight R G B pixels.
  const __m128i weights[3] = {
      _mm_setr_epi16(77, 150, 29, 77, 150, 29, 77, 150),
      _mm_setr_epi16(29, 77, 150, 29, 77, 150, 29, 77),
      _mm_setr_epi16(150, 29, 77, 150, 29, 77, 150, 29)};
  const __m128i round = _mm_set1_epi32(512);
  // Three sums per block, twelve per four blocks: sum of 3i, 3i+1, 3i+2.
  auto four_blocks = [&](__m128i m0, __m128i m1, __m128i m2) {
    // The casts to float only relabel the bits so that _mm_shuffle_ps can pick lanes from two
    // registers; no float arithmetic touches the sums.
    const __m128 f0 = _mm_castsi128_ps(m0), f1 = _mm_castsi128_ps(m1),
                 f2 = _mm_castsi128_ps(m2);
    const __m128 v = _mm_shuffle_ps(f1, f2, _MM_SHUFFLE(1, 0, 3, 2));
    // Numbering the twelve sums 0 to 11, v holds 6, 7, 8, 9, so `first` is 0, 3, 6, 9. Likewise
    // `second` becomes 1, 4, 7, 10 and `third` 2, 5, 8, 11, and adding the three lane by lane
    // completes four blocks.
    const __m128 first = _mm_shuffle_ps(f0, v, _MM_SHUFFLE(3, 0, 3, 0));
    const __m128 s = _mm_shuffle_ps(f0, f1, _MM_SHUFFLE(1, 0, 2, 1));
    const __m128 z = _mm_shuffle_ps(v, f2, _MM_SHUFFLE(3, 2, 2, 1));
    const __m128 second = _mm_shuffle_ps(s, z, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 third = _mm_shuffle_ps(s, z, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128i sum = _mm_add_epi32(
        _mm_add_epi32(_mm_castps_si128(first), _mm_castps_si128(second)),
        _mm_add_epi32(_mm_castps_si128(third), round));
    return _mm_srli_epi32(sum, 10);
  };
  int done = 0;
  // Eight blocks are 48 bytes of each row, exactly the three 16-byte loads below, so nothing past
  // the last whole block is read.
  for (; done + 8 <= blocks; done += 8) {
    const unsigned char* p = a + 6 * done;
    const unsigned char* q = b + 6 * done;
    __m128i m[6];
    for (int j = 0; j < 3; ++j) {
      const __m128i u =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 16 * j));
      const __m128i low =
          _mm_add_epi16(_mm_unpacklo_epi8(u, zero), _mm_unpacklo_epi8(v, zero));
      const __m128i high =
          _mm_add_epi16(_mm_unpackhi_epi8(u, zero), _mm_unpackhi_epi8(v, zero));
      // Each half register holds 8 bytes, and 8 is not a multiple of 3, so the channel it starts
      // on moves along: the halves start on red, blue, green and then repeat. The index modulo 3
      // follows that cycle.
      m[2 * j] = _mm_madd_epi16(low, weights[(2 * j) % 3]);
      m[2 * j + 1] = _mm_madd_epi16(high, weights[(2 * j + 1) % 3]);
    }
    // The block values are at most 255, so neither saturating pack changes them.
    const __m128i words = _mm_packs_epi32(four_blocks(m[0], m[1], m[2]),
                                          four_blocks(m[3], m[4], m[5]));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + done),
                     _mm_packus_epi16(words, words));
  }
  return done;
}
#endif

// The scan reduced by `factor`, one output row at a time.
class BlockRows {
 public:
  // The initialisers rely on the members' declaration order: line_ before converted_, full_ before
  // reciprocal_. The reciprocal is rounded up so exact means are not lost: for factor 3 it is
  // 1864136, and nine whites, 2295, give 255, where 1864135 would give 254.
  BlockRows(const skewmend_find_image& image, int factor, bool plain)
      : image_(image),
        factor_(factor),
        plain_(plain),
        width_((image.width + factor - 1) / factor),
        height_((image.height + factor - 1) / factor),
        line_(static_cast<std::size_t>(image.width) + 8),
        converted_(image.bpp == 8 ? 0
                                  : line_ * static_cast<std::size_t>(factor)),
        rows_(static_cast<std::size_t>(factor)),
        sums_(static_cast<std::size_t>(image.width), 0),
        full_(static_cast<std::uint32_t>(factor * factor)),
        reciprocal_(((1u << 24) + full_ - 1) / full_) {}

  int width() const { return width_; }
  int height() const { return height_; }

  // Row oy of the reduced image into `o` (width() bytes).
  void Row(int oy, std::uint8_t* o) {
    const int w = image_.width, factor = factor_;
    // n is the number of scan rows in this block row: `factor`, or fewer for the last one when the
    // height does not divide evenly.
    const int y0 = oy * factor, n = std::min(image_.height, y0 + factor) - y0;
    const int full_columns = w / factor;
    if (image_.bpp == 24 && factor == 2 && n == 2) {
      const unsigned char* a = RowAt(image_, y0);
      const unsigned char* b = RowAt(image_, y0 + 1);
      int ox = 0;
#if SKEWMEND_FIND_SSE2
      if (!plain_) ox = ColourBlocksSse2(a, b, full_columns, o);
#endif
      for (; ox < full_columns; ++ox)
        o[ox] = ColourBlock(a + 6 * ox, b + 6 * ox);
      // An odd width leaves one column of two pixels, which are weighed separately and then
      // averaged with rounding.
      if (full_columns < width_)
        o[full_columns] = static_cast<std::uint8_t>(
            (Luminance(a + 3 * (w - 1)) + Luminance(b + 3 * (w - 1)) + 1) / 2);
      return;
    }
    if (factor == 1) {
      // The scan's own grey row.
      if (image_.bpp == 8) {
        std::memcpy(o, RowAt(image_, y0), static_cast<std::size_t>(w));
      } else {
        // Goes through converted_ because expanding 1-bit pixels can write up to 7 bytes past the
        // width, and `o` has room for width() bytes only.
        GreyRow(image_, y0, converted_.data());
        std::memcpy(o, converted_.data(), static_cast<std::size_t>(w));
      }
      return;
    }
    for (int i = 0; i < n; ++i) {
      if (image_.bpp == 8) {
        rows_[i] = RowAt(image_, y0 + i);
      } else {
        // Each row gets its own slot of line_ bytes, since all n rows must still be readable when
        // they are summed below.
        GreyRow(image_, y0 + i, converted_.data() + line_ * i);
        rows_[i] = converted_.data() + line_ * i;
      }
    }
    if (factor == 2 && n == 2) {
      HalveRows(rows_[0], rows_[1], full_columns, o, plain_);
    } else {
      // Columns are summed down the rows first, then across each block. The first row assigns
      // rather than adds, which clears what the previous block row left in sums_.
      std::uint32_t* s = sums_.data();
      for (int x = 0; x < w; ++x) s[x] = rows_[0][x];
      for (int i = 1; i < n; ++i) {
        const std::uint8_t* r = rows_[i];
        for (int x = 0; x < w; ++x) s[x] += r[x];
      }
      // Means of full blocks by a multiply and a shift rather than a
      // division.
      for (int ox = 0; ox < full_columns; ++ox) {
        std::uint32_t total = 0;
        for (int i = 0; i < factor; ++i) total += s[ox * factor + i];
        // The reciprocal stands for factor * factor pixels, so a short last block row has to
        // divide by its real count. Both forms round down, unlike HalveRows.
        o[ox] = n == factor
                    ? static_cast<std::uint8_t>((total * reciprocal_) >> 24)
                    : static_cast<std::uint8_t>(total / (n * factor));
      }
    }
    // The right-hand remainder: width 10 at factor 3 has three full blocks, then x0 = 9 and m = 1,
    // so the last pixel averages one column.
    if (full_columns < width_) {
      const int x0 = full_columns * factor, m = w - x0;
      std::uint32_t total = 0;
      for (int i = 0; i < n; ++i)
        for (int x = x0; x < w; ++x) total += rows_[i][x];
      o[full_columns] = static_cast<std::uint8_t>(total / (n * m));
    }
  }

 private:
  // Held by reference, as rows_ may point straight into the scan: the image must outlive this
  // object.
  const skewmend_find_image& image_;
  int factor_;
  bool plain_;
  int width_, height_;
  // Grey rows of one block row: the scan's own for 8 bits, converted
  // otherwise.
  std::size_t line_;
  std::vector<std::uint8_t> converted_;
  std::vector<const std::uint8_t*> rows_;
  std::vector<std::uint32_t> sums_;
  std::uint32_t full_, reciprocal_;
};

}  // namespace

void HalveRows(const std::uint8_t* a, const std::uint8_t* b, int count,
               std::uint8_t* out, bool plain) {
  int i = 0;
#if SKEWMEND_FIND_SSE2
  if (!plain) {
    // Each 16-bit lane adds its two bytes: the low one masked, the high one
    // shifted down.
    const __m128i low = _mm_set1_epi16(0x00FF), two = _mm_set1_epi16(2);
    auto pairs = [&](const std::uint8_t* p) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      return _mm_add_epi16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
    };
    // Sixteen results use 32 bytes of each row, so the loads end within the 2 * count bytes the
    // caller provides. The largest lane, 4 * 255 + 2 = 1022, fits easily in 16 bits.
    for (; i + 16 <= count; i += 16) {
      const __m128i left = _mm_srli_epi16(
          _mm_add_epi16(_mm_add_epi16(pairs(a + 2 * i), pairs(b + 2 * i)), two),
          2);
      const __m128i right = _mm_srli_epi16(
          _mm_add_epi16(
              _mm_add_epi16(pairs(a + 2 * i + 16), pairs(b + 2 * i + 16)), two),
          2);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                       _mm_packus_epi16(left, right));
    }
  }
#endif
  // Adding 2 before the shift rounds halves up: 10, 11, 12 and 13 sum to 46, and 48 >> 2 gives 12.
  for (; i < count; ++i)
    out[i] = static_cast<std::uint8_t>(
        (a[2 * i] + a[2 * i + 1] + b[2 * i] + b[2 * i + 1] + 2) >> 2);
}

Grey TakeGrey(Arena* arena, int width, int height) {
  Grey g;
  g.width = width;
  g.height = height;
  g.data = arena->Take<std::uint8_t>(g.size());
  return g;
}

// Has to stay in step with TakeGrey, since callers add these up to know how much arena they need.
std::size_t GreyBytes(int width, int height) {
  return Arena::Bytes<std::uint8_t>(static_cast<std::size_t>(width) * height);
}

// `factor` must be at least 1; zero counts as even and would divide by a zero half. For width
// 2550, factor 3 gives a working width of 850, while factor 4 gives a finer width of 1275, 319
// kept columns and a working width of 637, the odd last column dropped.
ReductionSize SizeOfReduction(const skewmend_find_image& image, int factor) {
  ReductionSize size;
  if (factor % 2 != 0) {
    size.work_width = (image.width + factor - 1) / factor;
    size.work_height = (image.height + factor - 1) / factor;
    return size;
  }
  const int half = factor / 2;
  size.fine_width = (image.width + half - 1) / half;
  size.fine_rows = (image.height + half - 1) / half;
  size.fine_columns = (size.fine_width + kFineStride - 1) / kFineStride;
  size.work_width = size.fine_width / 2;
  size.work_height = size.fine_rows / 2;
  return size;
}

std::size_t ReductionBytes(const ReductionSize& size) {
  return GreyBytes(size.work_width, size.work_height) +
         GreyBytes(size.fine_columns, size.fine_rows);
}

Reduction ReduceForSearch(const skewmend_find_image& image, int factor,
                          bool plain, Arena* arena) {
  const ReductionSize size = SizeOfReduction(image, factor);
  Reduction out;
  out.work = TakeGrey(arena, size.work_width, size.work_height);
  if (factor % 2 != 0) {
    BlockRows reduce(image, factor, plain);
    for (int y = 0; y < size.work_height; ++y) reduce.Row(y, out.work.row(y));
    return out;
  }
  // The finer image two rows at a time: halved into the working image, and
  // its sampled columns kept.
  BlockRows reduce(image, factor / 2, plain);
  const int fw = size.fine_width, columns = size.fine_columns;
  out.fine_columns = TakeGrey(arena, columns, size.fine_rows);
  out.fine_width = fw;
  // Room for two finer rows: even rows go to the first half and odd rows to the second, so a pair
  // is complete after each odd row.
  std::vector<std::uint8_t> pair(2 * static_cast<std::size_t>(fw));
  for (int y = 0; y < size.fine_rows; ++y) {
    std::uint8_t* row = pair.data() + static_cast<std::size_t>(y % 2) * fw;
    reduce.Row(y, row);
    std::uint8_t* kept = out.fine_columns.row(y);
    // The column count was rounded up, so the last index, (columns - 1) * kFineStride, is still
    // below fw.
    for (int k = 0; k < columns; ++k) kept[k] = row[k * kFineStride];
    // With an odd number of finer rows the last one has no partner: it stays in fine_columns but
    // adds nothing to the working image.
    if (y % 2 == 1 && y / 2 < out.work.height)
      HalveRows(pair.data(), pair.data() + fw, out.work.width,
                out.work.row(y / 2), plain);
  }
  return out;
}

Grey Halve(const Grey& in, bool plain, Arena* arena) {
  Grey out = TakeGrey(arena, in.width / 2, in.height / 2);
  for (int oy = 0; oy < out.height; ++oy)
    HalveRows(in.row(2 * oy), in.row(2 * oy + 1), out.width, out.row(oy),
              plain);
  return out;
}

Grey Narrow(const Grey& in, bool plain, Arena* arena) {
  Grey out = TakeGrey(arena, in.width / 2, in.height);
  for (int y = 0; y < in.height; ++y) {
    const std::uint8_t* a = in.row(y);
    std::uint8_t* o = out.row(y);
    int x = 0;
#if SKEWMEND_FIND_SSE2
    if (!plain) {
      // The rounded mean of each 16-bit lane's two bytes.
      const __m128i low = _mm_set1_epi16(0x00FF);
      // _mm_avg_epu16 computes (a + b + 1) >> 1, the same rounding as the plain loop below.
      auto means = [&](const std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return _mm_avg_epu16(_mm_and_si128(v, low), _mm_srli_epi16(v, 8));
      };
      for (; x + 16 <= out.width; x += 16)
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(o + x),
            _mm_packus_epi16(means(a + 2 * x), means(a + 2 * x + 16)));
    }
#endif
    for (; x < out.width; ++x)
      o[x] = static_cast<std::uint8_t>((a[2 * x] + a[2 * x + 1] + 1) >> 1);
  }
  return out;
}

Grey Transpose(const Grey& in, bool plain, Arena* arena) {
  Grey out = TakeGrey(arena, in.height, in.width);
  // Counts the input rows finished by the tiles. It stays 0 on the plain path, so the last loop
  // then turns the whole image.
  int y0 = 0;
#if SKEWMEND_FIND_SSE2
  if (!plain) {
    // Tiles of 16 x 16 by four rounds of interleaving pairs of rows, bytes
    // then 16, 32 and 64 bits: row k of the result is column k of the
    // tile with its four bits reversed.
    for (; y0 + 16 <= in.height; y0 += 16)
      for (int x0 = 0; x0 + 16 <= in.width; x0 += 16) {
        __m128i a[16], b[16];
        for (int i = 0; i < 16; ++i)
          a[i] = _mm_loadu_si128(
              reinterpret_cast<const __m128i*>(in.row(y0 + i) + x0));
        for (int i = 0; i < 8; ++i) {
          b[i] = _mm_unpacklo_epi8(a[2 * i], a[2 * i + 1]);
          b[i + 8] = _mm_unpackhi_epi8(a[2 * i], a[2 * i + 1]);
        }
        for (int i = 0; i < 8; ++i) {
          a[i] = _mm_unpacklo_epi16(b[2 * i], b[2 * i + 1]);
          a[i + 8] = _mm_unpackhi_epi16(b[2 * i], b[2 * i + 1]);
        }
        for (int i = 0; i < 8; ++i) {
          b[i] = _mm_unpacklo_epi32(a[2 * i], a[2 * i + 1]);
          b[i + 8] = _mm_unpackhi_epi32(a[2 * i], a[2 * i + 1]);
        }
        for (int i = 0; i < 8; ++i) {
          a[i] = _mm_unpacklo_epi64(b[2 * i], b[2 * i + 1]);
          a[i + 8] = _mm_unpackhi_epi64(b[2 * i], b[2 * i + 1]);
        }
        for (int k = 0; k < 16; ++k) {
          // Reverses the four bits of k: register 1 holds column 8 and register 3 column 12. Each
          // goes to the output row of its column, at offset y0.
          const int column =
              ((k & 1) << 3) | ((k & 2) << 1) | ((k & 4) >> 1) | ((k & 8) >> 3);
          _mm_storeu_si128(
              reinterpret_cast<__m128i*>(out.row(x0 + column) + y0), a[k]);
        }
      }
    // The columns right of the last whole tile, for these rows.
    const int x_done = in.width / 16 * 16;
    // For an image 40 wide and 35 high the tiles cover 32 x 32; this loop adds columns 32 to 39 of
    // those rows, and the last loop adds rows 32 to 34.
    for (int y = 0; y < y0; ++y)
      for (int x = x_done; x < in.width; ++x) out.row(x)[y] = in.row(y)[x];
  }
#endif
  for (int y = y0; y < in.height; ++y)
    for (int x = 0; x < in.width; ++x) out.row(x)[y] = in.row(y)[x];
  return out;
}

void ReadRun(const skewmend_find_image& image, int x, int y, int count,
             bool down, float* out) {
  const bool white_bits = image.setBitIsWhite != 0;
  for (int i = 0; i < count; ++i) {
    // No bounds are checked here, so the whole run must lie inside the image.
    const int px = down ? x : x + i, py = down ? y + i : y;
    const unsigned char* row = RowAt(image, py);
    int v;
    if (image.bpp == 24) {
      v = Luminance(row + 3 * px);
    } else if (image.bpp == 8) {
      v = row[px];
    } else {
      // Pixel 10 is in byte 1, shifted down by 5, as the leftmost pixel is the top bit.
      const bool set = (row[px >> 3] >> (7 - (px & 7))) & 1;
      v = set != white_bits ? 0 : 255;
    }
    out[i] = static_cast<float>(v);
  }
}

void PaperColour(const skewmend_find_image& image, const Grey& reduced,
                 int factor, int paper, int rgb[3]) {
  // Set first as the answer for the early returns: bilevel scans, and scans where no sample is
  // close to `paper`.
  rgb[0] = rgb[1] = rgb[2] = image.bpp == 1 ? 255 : paper;
  if (image.bpp == 1) return;
  double sum[3] = {0, 0, 0};
  long n = 0;
  // Takes about 32 samples across the middle half of a wide image, 640 pixels giving a step of 10.
  // The same step is used downwards, and a narrow image is sampled at every pixel.
  const int step = std::max(1, reduced.width / 64);
  for (int y = reduced.height / 4; y < reduced.height * 3 / 4; y += step)
    for (int x = reduced.width / 4; x < reduced.width * 3 / 4; x += step) {
      if (std::abs(reduced.at(x, y) - paper) > 6) continue;
      // The middle of the block behind reduced pixel x: at factor 4, x = 10 reads scan column 42.
      // The minimum keeps a partial edge block's middle inside the scan.
      const int px = std::min(image.width - 1, x * factor + factor / 2);
      const int py = std::min(image.height - 1, y * factor + factor / 2);
      const unsigned char* p = RowAt(image, py);
      // An 8-bit scan adds the same byte to all three sums, so its paper comes out grey.
      for (int i = 0; i < 3; ++i)
        sum[i] += image.bpp == 24 ? p[3 * px + i] : p[px];
      ++n;
    }
  if (n == 0) return;
  for (int i = 0; i < 3; ++i)
    rgb[i] = static_cast<int>(std::lround(sum[i] / static_cast<double>(n)));
}

}  // namespace skewmend::find
