// The 1-bit nearest-neighbour kernel within 15 degrees of no turn, where
// rows run forward through the source (cosQ > 0).
//
// Method: each row's run is found in closed form (run_ends.h) and cut into
// stretches whose pixels keep one source row and step by one column
// (stretch.h).  A stretch is then a string of consecutive source bits, so it
// is moved as a bit-string: a machine word of the source row, loaded
// big-endian and shifted by the stretch's bit offset, gives up to 57 pixels
// (25 on 32-bit builds) at once, and the words are packed into the
// destination row and stored a word at a time.  Near no turn a stretch is
// long: about 115 pixels at half a degree, 23 at two and a half.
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
#include "rotate/stretch.h"

namespace skewmend::rotate {

namespace {

// The widest word the processor shifts in one instruction.
using Word =
    std::conditional_t<sizeof(void*) >= 8, std::uint64_t, std::uint32_t>;
constexpr int kWordBits = 8 * sizeof(Word);
// Bits a load delivers whatever the offset of its first bit in its byte.
constexpr int kBitsPerLoad = kWordBits - 7;

inline Word ByteSwap(Word w) {
  if constexpr (sizeof(Word) == 8)
    return __builtin_bswap64(w);
  else
    return __builtin_bswap32(w);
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
    w = ByteSwap(w);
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
      const Word out = ByteSwap(bits_);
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

}  // namespace

void DrawNearest1Forward(const IMAGEDESC& src, const IMAGEDESC& dst,
                         const Geometry& g) {
  const Sweep rows = RowSweep(g, kBitBias);
  const Stretches stretches(rows.along.U, rows.along.V);
  const int last_byte = g.X1 >> 3;
  const int dU = rows.along.U, dV = rows.along.V;
  ForEachRunFound(
      rows, SourceBounds(g, kBitBias),
      [&](int y, int x_first, int x_last, Q15Point p) {
        BitRowWriter out(
            dst.addr + static_cast<std::ptrdiff_t>(y) * dst.rowbytes, x_first);
        int U = p.U, V = p.V;
        int left = x_last - x_first + 1;
        int row_left = stretches.SameRow(V);
        int rising_left = stretches.Rising(U);
        for (;;) {
          int n = left < row_left ? left : row_left;
          if (rising_left < n) n = rising_left;
          const unsigned char* row =
              src.addr +
              (static_cast<std::ptrdiff_t>(V >> kQ15Shift) - kBitBias.y) *
                  src.rowbytes;
          int bit = (U >> kQ15Shift) - kBitBias.x;
          int m = n;
          for (; m > kBitsPerLoad; m -= kBitsPerLoad, bit += kBitsPerLoad)
            out.Put(LoadBits(row, bit, last_byte) & HighBits(kBitsPerLoad),
                    kBitsPerLoad);
          out.Put(LoadBits(row, bit, last_byte) & HighBits(m), m);
          left -= n;
          if (left == 0) break;
          U += n * dU;
          V += n * dV;
          row_left -= n;
          rising_left -= n;
          if (row_left == 0) row_left = stretches.SameRow(V);
          if (rising_left == 0) rising_left = stretches.Rising(U);
        }
        out.Finish();
      });
}

}  // namespace skewmend::rotate
