// The 1-bit nearest-neighbour kernel within 15 degrees of no turn, where
// rows run forward through the source (cosQ > 0).
//
// Method: each row's run is found in closed form (run_ends.h) and cut into
// stretches whose pixels keep one source row and step by one column.  The
// pixels where the row changes, and those that repeat the column before
// them, each come at a constant rate, so both are counted ahead by integer
// steps with carried remainders, independently of the pixels drawn.  A
// stretch is a string of consecutive source bits, moved as such: a word of
// the source row, loaded big-endian and shifted by the stretch's offset in
// its byte, gives up to 57 pixels (25 on 32-bit builds), and the words are
// packed into the destination row and stored a word at a time.  Near no
// turn stretches are long: about 115 pixels at half a degree, 23 at two and
// a half.
// Why the bytes are the same: every bit moved is the bit the plain drawer
// samples for that pixel, same row, same column, since within a stretch the
// column rises by exactly one per pixel and the row stays.  Only bytes that
// hold a pixel of the run are stored; the bits left and right of the run in
// its end bytes are read back and kept, as the plain drawer keeps them.
// Source bytes are read only within the rectangle's bytes of the rows the
// stretches sample.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "rotate/fast_paths.h"
#include "rotate/run_ends.h"
#include "rotate/stretch.h"  // kEndless

namespace skewmend::rotate {

namespace {

// The widest word the processor shifts in one instruction.
using Word =
    std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;
constexpr int kWordBits = 8 * sizeof(Word);
// Bits a load delivers whatever the offset of its first bit in its byte.
constexpr int kBitsPerLoad = kWordBits - 7;

// A word as stored most significant byte first, or back: the bits of a row
// run from the top bit of its first byte on.
inline Word BigEndian(Word w) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return w;
#else
  if constexpr (sizeof(Word) == 8)
    return __builtin_bswap64(w);
  else
    return __builtin_bswap32(w);
#endif
}

// The top n bits, 0 < n < kWordBits.
inline Word HighBits(int n) { return ~Word{0} << (kWordBits - n); }

// The source bits from `bit` of a row on, the first at the top of the word,
// at least kBitsPerLoad of them valid; bytes past `last_byte` are not read.
inline Word LoadBits(const unsigned char* row, int bit, int last_byte) {
  const int byte = bit >> 3;
  Word w;
  if (byte + static_cast<int>(sizeof(Word)) - 1 <= last_byte) {
    std::memcpy(&w, row + byte, sizeof w);
    w = BigEndian(w);
  } else {
    w = 0;
    for (int i = 0; byte + i <= last_byte; ++i)
      w |= static_cast<Word>(row[byte + i]) << (kWordBits - 8 - 8 * i);
  }
  return w << (bit & 7);
}

// Packs the bits of a run into its destination row, a word at a time.
class BitRowWriter {
 public:
  // Starts at pixel x, holding the bits left of it in its byte.
  BitRowWriter(unsigned char* row, int x)
      : d_(row + (x >> 3)), held_(x & 7), bits_(0) {
    if (held_ != 0)
      bits_ = static_cast<Word>(*d_ >> (8 - held_)) << (kWordBits - held_);
  }

  // Appends the top n bits of `bits`, 0 < n <= kBitsPerLoad, the others 0.
  void Put(Word bits, int n) {
    bits_ |= bits >> held_;
    held_ += n;
    if (held_ >= kWordBits) {
      const Word out = BigEndian(bits_);
      std::memcpy(d_, &out, sizeof out);
      d_ += sizeof out;
      held_ -= kWordBits;
      // The bits that did not fit; none when n of them did.
      bits_ = bits << (n - held_);
    }
  }

  // Stores what is held, keeping the bits right of it in its last byte.
  void Finish() {
    for (; held_ >= 8; held_ -= 8, bits_ <<= 8)
      *d_++ = static_cast<unsigned char>(bits_ >> (kWordBits - 8));
    if (held_ > 0) {
      const unsigned keep = (1u << (8 - held_)) - 1;
      *d_ = static_cast<unsigned char>(bits_ >> (kWordBits - 8) | (*d_ & keep));
    }
  }

 private:
  unsigned char* d_;  // the byte the held bits start in
  int held_;          // bits held, < kWordBits between calls
  Word bits_;         // the held bits at the top, zeros below
};

// The pixels of a run, counted from 0, at which a Q15 coordinate moving by a
// constant step crosses a whole value: the row's when V crosses one, or a
// column repeated when U falls behind the pixel count.  Crossing j (from 1)
// is at floor((start + (j - 1) * 32768) / rate) + 1, so each next one is the
// last plus the quotient of 32768 by the rate, carrying the remainders: no
// crossing waits for the pixels before it to be counted.
class Crossings {
 public:
  // rate = |step per pixel| or the lag behind a whole pixel, 0 < rate <=
  // 32768 or 0 for none; start = the distance, 0..32767, to the first one.
  Crossings(int start, int rate, int rate_quotient, int rate_remainder)
      : rate_(rate), quotient_(rate_quotient), remainder_step_(rate_remainder) {
    if (rate == 0) {
      next_ = kEndless;
      remainder_ = 0;
    } else {
      next_ = start / rate + 1;
      remainder_ = start % rate;
    }
  }
  int next() const { return next_; }
  void Step() {
    remainder_ += remainder_step_;
    const int carry = remainder_ >= rate_ ? 1 : 0;
    next_ += quotient_ + carry;
    remainder_ -= rate_ & -carry;
  }

 private:
  int rate_, quotient_, remainder_step_;
  int next_, remainder_;
};

struct Rate {
  int rate, quotient, remainder;
  explicit Rate(int r)
      : rate(r),
        quotient(r > 0 ? kQ15One / r : 0),
        remainder(r > 0 ? kQ15One % r : 0) {}
};

}  // namespace

void DrawNearest1Forward(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  const Sweep rows = RowSweep(g, kBitBias);
  const int last_byte = g.X1 >> 3;
  const int dV = rows.along.V;
  const Rate row_rate(dV < 0 ? -dV : dV);
  const Rate column_rate(kQ15One - rows.along.U);
  const std::ptrdiff_t row_move =
      dV < 0 ? -static_cast<std::ptrdiff_t>(src.rowbytes) : src.rowbytes;
  ForEachRunFound(
      rows, SourceBounds(g, kBitBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        BitRowWriter out(
            dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes, x_first);
        const int fv = p.V & kQ15FractionMask;
        Crossings row_changes(dV > 0 ? kQ15FractionMask - fv : fv,
                              row_rate.rate, row_rate.quotient,
                              row_rate.remainder);
        Crossings column_repeats(p.U & kQ15FractionMask, column_rate.rate,
                                 column_rate.quotient, column_rate.remainder);
        const unsigned char* row =
            src.addr +
            (static_cast<std::ptrdiff_t>(p.V >> kQ15Shift) - kBitBias.y) *
                src.rowbytes;
        int bit = (p.U >> kQ15Shift) - kBitBias.x;
        const int count = x_last - x_first + 1;
        for (int k = 0;;) {
          int end = row_changes.next() < column_repeats.next()
                        ? row_changes.next()
                        : column_repeats.next();
          if (end > count) end = count;
          // Pixels k .. end - 1 are the source bits from `bit` on.
          int m = end - k;
          int from = bit;
          for (; m > kBitsPerLoad; m -= kBitsPerLoad, from += kBitsPerLoad)
            out.Put(LoadBits(row, from, last_byte) & HighBits(kBitsPerLoad),
                    kBitsPerLoad);
          out.Put(LoadBits(row, from, last_byte) & HighBits(m), m);
          if (end == count) break;
          bit += end - k;
          k = end;
          if (row_changes.next() == end) {
            row += row_move;
            row_changes.Step();
          }
          if (column_repeats.next() == end) {
            --bit;
            column_repeats.Step();
          }
        }
        out.Finish();
      });
}

}  // namespace skewmend::rotate
