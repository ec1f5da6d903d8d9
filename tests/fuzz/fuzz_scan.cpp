/*
 * Turns fuzz bytes into a synthetic scan: a tilted page of text on a backing, drawn into a guarded
 * buffer, together with a view of it for the page search. The header is taken first because it
 * sizes the buffer; drawing parameters follow, and what is left of the input overwrites raw row
 * bytes. The pixels are then saved for the later unchanged check, and at most one field of the
 * view is spoiled while the buffer and header keep the true values. Most parameters are XORed with
 * a default, so the zeros read past the end of the input still make a plausible page.
 */
#include "fuzz/fuzz_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "support/image.h"

namespace skewmend::fuzz {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Resolutions: the first is the default; 0 and below mean unknown.
constexpr int kResolutions[] = {75,  0,    50,      100,     150,    200,
                                300, 400,  600,     1200,    2400,   1,
                                -1,  -300, kIntMax, kIntMin, 1000000};
// Only zero against non-zero counts in this file, so 2, -1 and 256 act as 1; 256 is the one whose
// low byte is zero.
constexpr int kSetBitIsWhite[] = {0, 1, 2, -1, 256};
constexpr int kBadDepths[] = {0, 2, 4, 16, 32, -8, 25, 7, -1};

// The y resolution: the x one (selector 0), one of the table, or any.
int TakeYResolution(FuzzBytes& in, int x_dpi) {
  const auto selector = in.Take<std::uint8_t>();
  constexpr int kCount = sizeof kResolutions / sizeof kResolutions[0];
  if (selector == 0) return x_dpi;
  // Selectors 1 to 17 pick a table entry, so 1 gives 75 and 17 gives 1000000; from 18 up the next
  // four bytes are the value.
  if (selector <= kCount) return kResolutions[selector - 1];
  return in.Take<std::int32_t>();
}

ScanHeader TakeHeader(FuzzBytes& in) {
  ScanHeader h;
  const auto form = in.Take<std::uint8_t>();
  const int depths[] = {8, 24, 1, 8};
  h.layout.bpp = depths[form & 3];
  h.layout.bottom_up = form & 4;
  h.layout.padding = form >> 3 & 7;
  const auto spoil = in.Take<std::uint8_t>();
  // Sixteen of the 256 byte values spoil the view: 0xF0 gives 1, 0xF7 gives 8, and 0xF8 starts
  // again at 1.
  if (spoil >= 0xF0) h.spoil = static_cast<Spoil>(1 + (spoil & 7));
  // A zero input gives 320 by 400; either side can reach 65536, so the product below needs 64
  // bits.
  std::int64_t width = 1 + (319 ^ in.Take<std::uint16_t>());
  std::int64_t height = 1 + (399 ^ in.Take<std::uint16_t>());
  // The width is kept and the height gives way; the lower bound of 1 covers a width above the
  // whole pixel budget.
  if (width * height > kMaxScanPixels)
    height = std::max<std::int64_t>(1, kMaxScanPixels / width);
  h.layout.width = static_cast<int>(width);
  h.layout.rows = static_cast<int>(height);
  h.x_dpi = in.TakeFrom(kResolutions);
  h.y_dpi = TakeYResolution(in, h.x_dpi);
  h.set_bit_is_white = in.TakeFrom(kSetBitIsWhite);
  if (h.spoil == Spoil::kBadDepth) {
    // A raw value may still hit a real depth, and adding one moves it off: 1, 8 and 24 become 2, 9
    // and 25.
    h.bad_depth = in.TakeFrom(kBadDepths);  // any value but the three depths
    if (h.bad_depth == 1 || h.bad_depth == 8 || h.bad_depth == 24)
      h.bad_depth += 1;
  }
  h.seed = in.Take<std::uint32_t>();
  return h;
}

// Noise depends only on the position and the seed, so a pixel gets the same value whatever order
// the pixels are drawn in. The unsigned arithmetic wraps by design of the type.
std::uint32_t Hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ seed;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  return h ^ h >> 15;
}

// Letters of the text: a space, an x-height bowl, one with an ascender,
// one with a descender.
enum Letter : unsigned char { kSpace, kBowl, kAscender, kDescender };

// The page's text in its own upright frame: `lines` lines of letters, each
// line a ragged run of words.
struct Text {
  double width = 0, height = 0;  // of the frame
  // Ink divides by pitch and advance, so both must stay above zero.
  double margin = 0, pitch = 1, x_height = 1, stroke = 1, advance = 1;
  double letter = 1;  // a letter's width; the rest of the advance is space
  int lines = 0;
  std::vector<std::vector<Letter>> letters;

  // Finds the line and then the letter cell that hold the point, and tests the point against that
  // letter's strokes. Each point belongs to one line only, so a stem reaching past its line's band
  // is cut off there.
  bool Ink(double u, double v) const {
    u -= margin;
    v -= margin;
    if (lines == 0 || u < 0 || v < 0) return false;
    const int line = static_cast<int>(v / pitch);
    if (line >= lines) return false;
    const auto& row = letters[static_cast<std::size_t>(line)];
    const double at = u / advance;
    if (at >= static_cast<double>(row.size())) return false;
    const Letter l = row[static_cast<std::size_t>(at)];
    const double cu = u - std::floor(at) * advance;
    if (l == kSpace || cu >= letter) return false;
    const double dv = v - line * pitch - 0.72 * pitch;  // from the baseline
    // A bowl is a hollow box, one stroke thick on each side. Ascenders and descenders contain it
    // too and add a stem along its left side.
    const bool bowl = dv >= -x_height && dv < 0 &&
                      (cu < stroke || cu >= letter - stroke ||
                       dv < -x_height + stroke || dv >= -stroke);
    if (bowl || cu >= stroke) return bowl;
    if (l == kAscender) return dv >= -1.75 * x_height && dv < 0;
    if (l == kDescender) return dv >= -x_height && dv < 0.7 * x_height;
    return false;
  }
};

}  // namespace

FuzzScan::FuzzScan(FuzzBytes& in) : FuzzScan(in, TakeHeader(in)) {}

FuzzScan::FuzzScan(FuzzBytes& in, const ScanHeader& header)
    : header_(header), buffer_(header.layout, header.seed) {
  Draw(in);
  WriteRaw(in);
  // Taken after both writers, so the raw bytes count as part of the scan that Unchanged expects.
  drawn_ = buffer_.Pixels();
  view_.addr = buffer_.desc.addr;
  view_.rowbytes = buffer_.desc.rowbytes;
  view_.width = header_.layout.width;
  view_.height = header_.layout.rows;
  view_.bpp = header_.layout.bpp;
  view_.xResolution = header_.x_dpi;
  view_.yResolution = header_.y_dpi;
  view_.setBitIsWhite = header_.set_bit_is_white;
  const int row_bytes = (view_.width * view_.bpp + 7) / 8;
  switch (header_.spoil) {
    case Spoil::kNone:
      break;
    case Spoil::kNullAddr:
      view_.addr = nullptr;
      break;
    case Spoil::kNoWidth:
      view_.width = 0;
      break;
    case Spoil::kNegativeWidth:
      view_.width = -view_.width;
      break;
    case Spoil::kNoRows:
      view_.height = 0;
      break;
    case Spoil::kNegativeRows:
      view_.height = -view_.height;
      break;
    case Spoil::kBadDepth:
      view_.bpp = header_.bad_depth;
      break;
    case Spoil::kShortRows:
      // One byte less than a row needs, with the direction kept: 320 pixels at 8 bits give 319, or
      // -319 bottom-up.
      view_.rowbytes = view_.rowbytes < 0 ? 1 - row_bytes : row_bytes - 1;
      break;
    case Spoil::kNoRowBytes:
      view_.rowbytes = 0;
      break;
  }
}

// Takes a fixed 28 bytes before it draws, so the position of the raw bytes in the input does not
// depend on the page. Each scan pixel is mapped back into the page and then into the text, which
// leaves no holes whatever the tilt.
SKEWMEND_FUZZ_UNTRACED void FuzzScan::Draw(FuzzBytes& in) {
  const int width = header_.layout.width, height = header_.layout.rows;
  const int bpp = header_.layout.bpp;
  // Grey levels, 0 black.
  const int backing = 40 ^ in.Take<std::uint8_t>();
  const int paper = 230 ^ in.Take<std::uint8_t>();
  const int ink = 25 ^ in.Take<std::uint8_t>();
  // The page: its centre and size as shares of the scan's, its tilt in
  // thousandths of a degree, positive clockwise on the screen.
  const double cx = (128 ^ in.Take<std::uint8_t>()) / 256.0 * width;
  const double cy = (128 ^ in.Take<std::uint8_t>()) / 256.0 * height;
  const double pw = (200 ^ in.Take<std::uint8_t>()) / 256.0 * width;
  const double ph = (205 ^ in.Take<std::uint8_t>()) / 256.0 * height;
  // The XOR is done on 16 unsigned bits and read back as signed: a zero input gives -3000, a tilt
  // of 3 degrees anticlockwise.
  const auto milli = static_cast<std::int16_t>(
      static_cast<std::uint16_t>(-3000) ^ in.Take<std::uint16_t>());
  const double tilt = milli / 1000.0 * kPi / 180;
  // The text: its lines, letters and words, and a quarter turn clockwise.
  const int lines = 22 ^ in.Take<std::uint8_t>();
  const double x_height_share = (90 ^ in.Take<std::uint8_t>()) / 256.0;
  const int ascenders = 70 ^ in.Take<std::uint8_t>();  // of 256 letters
  const int descenders = 30 ^ in.Take<std::uint8_t>();
  const double margin_share = (20 ^ in.Take<std::uint8_t>()) / 512.0;
  const int turn = in.Take<std::uint8_t>() & 3;
  const std::uint32_t words = in.Take<std::uint32_t>();
  // The scanner: noise, shading across, and a tint of the colour channels.
  const int noise = 6 ^ in.Take<std::uint8_t>();
  const double shading = in.Take<std::uint8_t>() / 512.0;
  const std::uint32_t grain = in.Take<std::uint32_t>();
  int tint[3];
  for (int& t : tint) t = 255 ^ in.Take<std::uint8_t>();

  Text text;
  const bool across = turn == 1 || turn == 3;  // lines run down the page
  text.width = across ? ph : pw;
  text.height = across ? pw : ph;
  text.margin = margin_share * std::min(pw, ph);
  text.lines = lines;
  if (lines > 0) {
    // The floor of 1 keeps the pitch usable when many lines share a small page; lines that no
    // longer fit fall outside the page.
    text.pitch = std::max(1.0, (text.height - 2 * text.margin) / lines);
    text.x_height = std::max(1.0, x_height_share * text.pitch);
    text.stroke = std::max(1.0, 0.18 * text.x_height);
    text.letter = std::max(2.0, 0.75 * text.x_height + text.stroke);
    text.advance = text.letter + std::max(1.0, 0.25 * text.x_height);
    const double room = std::max(0.0, text.width - 2 * text.margin);
    // The cap bounds the memory and the cast. The default page has a room of about 230 and an
    // advance of about 5.8, so 39 letters fit.
    const int most = static_cast<int>(std::min(room / text.advance, 4096.0));
    test::Prng prng(words);
    text.letters.resize(static_cast<std::size_t>(lines));
    for (auto& row : text.letters) {
      // Drops up to a third of the line for a ragged edge: 39 gives 26 to 39 letters, and 0 stays
      // 0.
      const int count = most - static_cast<int>(prng.Next() % (most / 3 + 1));
      for (int i = 0; i < count; ++i) {
        const std::uint32_t r = prng.Next();
        const int pick = static_cast<int>(r >> 8 & 255);
        // Spaces are decided first. By default picks 0 to 69 are ascenders, 70 to 99 descenders
        // and the rest bowls; shares that add up to 256 or more leave no bowls.
        row.push_back(r % 6 == 0                      ? kSpace
                      : pick < ascenders              ? kAscender
                      : pick < ascenders + descenders ? kDescender
                                                      : kBowl);
      }
    }
  }

  const double c = std::cos(tilt), s = std::sin(tilt);
  IMAGEDESC& desc = buffer_.desc;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The scan point in the page's frame, from its top-left corner.
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      // Rotates by the opposite of the tilt about the page's centre, then moves the origin to the
      // page's corner.
      const double pu = dx * c + dy * s + pw / 2;
      const double pv = -dx * s + dy * c + ph / 2;
      int grey = backing;
      if (pu >= 0 && pu < pw && pv >= 0 && pv < ph) {
        double tu = pu, tv = pv;
        switch (turn) {
          case 1:  // the text's top faces the page's right edge
            tu = pv, tv = pw - pu;
            break;
          case 2:
            tu = pw - pu, tv = ph - pv;
            break;
          case 3:
            tu = ph - pv, tv = pu;
            break;
        }
        grey = text.Ink(tu, tv) ? ink : paper;
      }
      double level = grey * (1 - shading * x / width);
      // A noise of 6 adds -6 to 6. The sum can leave the range of a byte, hence the clamp below.
      if (noise > 0)
        level += static_cast<int>(Hash(x, y, grain) % (2 * noise + 1)) - noise;
      const int v = std::clamp(static_cast<int>(level), 0, 255);
      std::uint32_t pixel;
      if (bpp == 1) {
        // A dark pixel sets the bit when set bits are black, a light one when they are white.
        pixel = (v < 128) != (header_.set_bit_is_white != 0);
      } else if (bpp == 8) {
        pixel = static_cast<std::uint32_t>(v);
      } else {
        pixel = 0;
        for (int k = 0; k < 3; ++k)
          pixel |= static_cast<std::uint32_t>(v * tint[k] / 255) << 8 * k;
      }
      check::SetPixel(desc.addr, desc.rowbytes, bpp, x, y, pixel);
    }
  }
}

// The rest of the input over the rows, padding included: `span` bytes of
// each row from byte `column`, from row `row` down.
void FuzzScan::WriteRaw(FuzzBytes& in) {
  const int column = in.Take<std::uint16_t>();
  const int row = in.Take<std::uint16_t>();
  const int span = in.Take<std::uint8_t>();
  const IMAGEDESC& desc = buffer_.desc;
  const int pitch = std::abs(desc.rowbytes);
  if (span == 0 || column >= pitch) return;
  // Clipped to the row, padding included, so the guards around the buffer stay intact: column 318
  // of a 320-byte row takes 2 bytes at most.
  const int take = std::min(span, pitch - column);
  for (int y = row; y < header_.layout.rows; ++y) {
    unsigned char* at =
        desc.addr + static_cast<std::ptrdiff_t>(y) * desc.rowbytes + column;
    for (int i = 0; i < take; ++i) {
      // Stops here because further reads would give zeros and blank the drawn rows.
      if (in.Left() == 0) return;
      at[i] = in.Take<std::uint8_t>();
    }
  }
}

// Copies the scan into tight top-down rows. When inverted, a 1-bit copy has both its bits and its
// setBitIsWhite flipped, so it shows the same picture; other depths ignore the request. The result
// points into packed_, so the next call overwrites it.
SKEWMEND_FUZZ_UNTRACED skewmend_find_image FuzzScan::Packed(bool inverted) {
  const int width = header_.layout.width, height = header_.layout.rows;
  const int bpp = header_.layout.bpp;
  const int row_bytes = (width * bpp + 7) / 8;
  packed_.assign(static_cast<std::size_t>(row_bytes) * height, 0);
  const bool invert = inverted && bpp == 1;
  const int last_bits = width * bpp % 8;
  // Masks the bits after the last pixel: a 1-bit width of 10 leaves 2 bits in the last byte, and
  // the mask is 0xC0.
  const auto keep =
      static_cast<unsigned char>(last_bits ? 0xFF << (8 - last_bits) : 0xFF);
  for (int y = 0; y < height; ++y) {
    const unsigned char* from =
        buffer_.desc.addr +
        static_cast<std::ptrdiff_t>(y) * buffer_.desc.rowbytes;
    unsigned char* to =
        packed_.data() + static_cast<std::size_t>(y) * row_bytes;
    for (int i = 0; i < row_bytes; ++i)
      to[i] = static_cast<unsigned char>(invert ? ~from[i] : from[i]);
    // Done after the inversion, which would otherwise set the unused bits.
    to[row_bytes - 1] &= keep;
  }
  // The resolutions come from the view; address, sizes and depth are set anew because the view's
  // may be spoiled.
  skewmend_find_image packed = view_;
  packed.addr = packed_.data();
  packed.rowbytes = row_bytes;
  packed.width = width;
  packed.height = height;
  packed.bpp = bpp;
  if (invert) packed.setBitIsWhite = header_.set_bit_is_white ? 0 : 1;
  return packed;
}

// Describes the whole scan with its true sizes, even when the view is spoiled.
IMAGEDESC FuzzScan::Desc() const {
  IMAGEDESC desc = buffer_.desc;
  desc.srect = {0, 0, header_.layout.width, header_.layout.rows};
  return desc;
}

SKEWMEND_FUZZ_UNTRACED bool FuzzScan::Unchanged() {
  return buffer_.GuardsIntact() && buffer_.Pixels() == drawn_;
}

// Names the first field that differs, or returns an empty string when all those compared agree.
std::string Difference(const skewmend_find_result& a,
                       const skewmend_find_result& b) {
  auto same = [](const auto& x, const auto& y) {
    // Compares bytes, so a NaN equals an identical NaN, while 0.0 and -0.0 differ.
    return std::memcmp(&x, &y, sizeof x) == 0;
  };
  if (!same(a.leftTop, b.leftTop)) return "leftTop";
  if (!same(a.leftBottom, b.leftBottom)) return "leftBottom";
  if (!same(a.rightTop, b.rightTop)) return "rightTop";
  if (!same(a.rightBottom, b.rightBottom)) return "rightBottom";
  if (!same(a.slant, b.slant)) return "slant";
  if (!same(a.tiltDegrees, b.tiltDegrees)) return "tiltDegrees";
  if (a.source != b.source) return "source";
  if (!same(a.confidence, b.confidence)) return "confidence";
  if (a.pageWidth != b.pageWidth) return "pageWidth";
  if (a.pageHeight != b.pageHeight) return "pageHeight";
  if (!same(a.measuredCorners, b.measuredCorners)) return "measuredCorners";
  return "";
}

}  // namespace skewmend::fuzz
