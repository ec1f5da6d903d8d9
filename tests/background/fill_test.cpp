/*
 * Checks that the destination buffer is filled with the background colour, first by calling
 * fill_8bit and fill_24bit directly, then through ChangeDestinationImage, which picks a given or
 * an estimated colour by fillMode and bpp. The direct tests establish which bytes of a row are
 * written and that unusable buffers stay untouched. The mode tests run a table of cases, each
 * giving a record, the exact log lines expected and the resulting fill. Destinations are filled
 * with known bytes beforehand, so untouched bytes can be recognised.
 */
#include "background/fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/image.h"
#include "support/log_reader.h"

namespace skewmend {
namespace {

using test::Image;

// The record points at the image's buffer, so the image must outlive it. Width and depth stay
// zero: the two direct fills work from the descriptor alone.
SKEWMEND2 DestinationRecord(Image& dst) {
  SKEWMEND2 rec{};
  rec.cbSize = sizeof rec;
  rec.dstimg = dst.desc;
  return rec;
}

// The loop runs to rowbytes rather than to the width of 13, so the row padding must be filled too.
// Of 0x1234 only 0x34 is used.
TEST(Fill8, SetsEveryByteOfTheBufferToTheLowByte) {
  Image dst(13, 7, 8, 3);
  dst.FillSeeded(1);
  SKEWMEND2 rec = DestinationRecord(dst);
  rec.dstimg.srect = IMAGERECT{2, 2, 3, 3};  // the fill ignores it
  fill_8bit(&rec, 0x1234);
  for (int y = 0; y < 7; ++y)
    for (int i = 0; i < dst.rowbytes; ++i)
      ASSERT_EQ(dst.row(y)[i], 0x34) << i << "," << y;
  EXPECT_TRUE(dst.GuardsIntact());
}

// A row of 301 bytes holds 100 whole pixels and one spare byte, number 300, which keeps its 0x11.
// The colour is stored lowest byte first: 0xCC, 0xBB, 0xAA.
TEST(Fill24, WritesWholePixelsAndKeepsTheRowsLastBytes) {
  Image dst(100, 5, 24, 1);  // 301 bytes a row
  ASSERT_EQ(dst.rowbytes, 301);
  dst.FillValue(0x11);
  SKEWMEND2 rec = DestinationRecord(dst);
  fill_24bit(&rec, static_cast<int>(0xFFAABBCC));  // byte 3 is not used
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 100; ++x) {
      ASSERT_EQ(dst.row(y)[3 * x], 0xCC);
      ASSERT_EQ(dst.row(y)[3 * x + 1], 0xBB);
      ASSERT_EQ(dst.row(y)[3 * x + 2], 0xAA);
    }
    EXPECT_EQ(dst.row(y)[300], 0x11) << y;
  }
  EXPECT_TRUE(dst.GuardsIntact());
}

TEST(FillSafety, DestinationThatCannotBeWrittenKeepsEveryByte) {
  struct {
    const char* name;
    int rowbytes, im_h;
    bool null_addr;
  } const cases[] = {
      {"zero pitch", 0, 4, false}, {"negative pitch", -30, 4, false},
      {"no rows", 30, 0, false},   {"negative rows", 30, -2, false},
      {"no buffer", 30, 4, true},  {"24-bit row under a pixel", 2, 4, false},
  };
  for (const auto& c : cases) {
    Image dst(10, 4, 24);
    dst.FillSeeded(3);
    // The buffer itself stays valid; only the record's description of it is made unusable.
    // Comparing all bytes therefore catches a write anywhere in it.
    const std::vector<unsigned char> before = dst.bytes;
    SKEWMEND2 rec = DestinationRecord(dst);
    rec.dstimg.rowbytes = c.rowbytes;
    rec.dstimg.im_h = c.im_h;
    if (c.null_addr) rec.dstimg.addr = nullptr;
    fill_24bit(&rec, 0x445566);
    EXPECT_EQ(dst.bytes, before) << c.name << " (24-bit)";
    if (c.rowbytes == 2) continue;  // a whole row of bytes for 8 bits
    fill_8bit(&rec, 0x77);
    EXPECT_EQ(dst.bytes, before) << c.name << " (8-bit)";
  }
}

// --- The fill by mode, and what it logs
// ----------------------------------------

const char kStart[] = "ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) start";
// The log is compared word for word and in order, so a change to a message in the library must be
// repeated here.
const char kEnd[] = "ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) end";
const char kOld[] = "struct version is old. do nothing return;";

// Sizes for cbSize: a record of kV116 is turned away as old, while kV136 and anything larger in
// the table are processed.
constexpr int kV116 = static_cast<int>(SKEWMEND2_V116_SIZE);
constexpr int kV136 = static_cast<int>(SKEWMEND2_V136_SIZE);

constexpr int kKeep = -1;  // the destination keeps its bytes

// The lines are the complete log of one call. An old record ends with kOld and has no kEnd,
// because the call returns before reaching it.
struct ModeCase {
  const char* name;
  int cbSize, fillMode, bpp;
  std::uint32_t threshold;
  bool page_covers_scan;
  std::vector<std::string> lines;
  int fill;  // 8 bits: every byte; 24 bits: every whole pixel; or kKeep
};

// A 40 x 30 scan, background 230 (8 bits) or bytes 230, 220, 210 (24 bits),
// with a dark page whose margin at 25 dots per inch leaves 984 border pixels.
// clang-format off
const ModeCase kModeCases[] = {
    {"version 116 is old", kV116, 2, 8, 0, false, {kStart, kOld}, kKeep},
    {"size 0 is old", 0, 2, 8, 0, false, {kStart, kOld}, kKeep},
    {"given value, 8 bits", kV136, 2, 8, 0, false,
     {kStart, "fill_use_param start", "fill_use_param end", kEnd}, 0x34},
    {"given value, 24 bits", kV136, 2, 24, 0, false,
     {kStart, "fill_use_param start", "fill_use_param end", kEnd}, 0x561234},
    {"given value, 1 bit", kV136, 2, 1, 0, false,
     {kStart, "fill_use_param start", "not implement", "fill_use_param end",
      kEnd}, kKeep},
    {"given value, 16 bits", kV136, 2, 16, 0, false,
     {kStart, "fill_use_param start", "fill_use_param end", kEnd}, kKeep},
    {"estimate, 1 bit", kV136, 1, 1, 200, false,
     {kStart, "fill_auto start", "fill_auto end", kEnd}, kKeep},
    {"estimate, 16 bits", kV136, 1, 16, 200, false,
     {kStart, "fill_auto start", "fill_auto end", kEnd}, kKeep},
    {"mode 0", kV136, 0, 8, 0, false, {kStart, "do nothing", kEnd}, kKeep},
    {"mode 3", kV136, 3, 8, 0, false, {kStart, "do nothing", kEnd}, kKeep},
    {"estimate, 8 bits", kV136, 1, 8, 200, false,
     {kStart, "fill_auto start", "den is 984", "fill_auto end", kEnd}, 230},
    {"estimate, 24 bits, larger record", kV136 + 64, 1, 24, 0xC8C8C8, false,
     {kStart, "fill_auto start", "den is 984", "fill_auto end", kEnd},
     0xD2DCE6},
    {"estimate refused by the threshold", kV136, 1, 8, 128, false,
     {kStart, "fill_auto start", "fill_auto end", kEnd}, kKeep},
    {"border too dark for an estimate", kV136, 1, 8, 240, false,
     {kStart, "fill_auto start", "den is 0", "fill_auto end", kEnd}, kKeep},
    {"page covering the scan leaves no border", kV136, 1, 8, 200, true,
     {kStart, "fill_auto start", "fill_auto end", kEnd}, kKeep},
};
// clang-format on

class FillMode : public test::LogOnTest,
                 public testing::WithParamInterface<ModeCase> {};

// The page spans columns 12 to 27 and rows 10 to 19. Widened by one pixel on each side it covers
// 18 * 12 = 216 pixels, leaving 1200 - 216 = 984. The ring around the page is bright as well, so
// without the widening the log would say 1040.
TEST_P(FillMode, FillsTheWholeDestinationAsTheModeAsks) {
  const ModeCase& c = GetParam();
  SCOPED_TRACE(c.name);
  // Cases of 1 and 16 bits borrow 8-bit buffers; they expect no write, so the layout does not
  // matter.
  const int depth = c.bpp == 24 ? 24 : 8;
  // Two padding bytes are less than a colour pixel, so the 24-bit fill has no room for another
  // pixel there.
  Image scan(40, 30, depth), dst(16, 10, depth, 2);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 40; ++x) {
      const bool page = x >= 12 && x < 28 && y >= 10 && y < 20;
      scan.Set(x, y, page ? 0x101010 : depth == 24 ? 0xD2DCE6 : 230);
    }
  dst.FillValue(0x11);
  const std::vector<unsigned char> before = dst.bytes;

  SKEWMEND2 rec{};
  rec.cbSize = c.cbSize;
  rec.srcimg = scan.desc;
  rec.dstimg = dst.desc;
  rec.dstimg.srect = IMAGERECT{4, 4, 2, 2};  // the fill ignores it
  rec.leftTop = {12, 10};
  rec.rightTop = {28, 10};
  rec.leftBottom = {12, 20};
  rec.rightBottom = {28, 20};
  // Widened by one pixel, these corners reach 0, 0, 40 and 30, which is the whole scan, and the
  // estimate stops before it logs a count.
  if (c.page_covers_scan) {
    rec.leftTop = rec.leftBottom = {1, 1};
    rec.rightTop = rec.rightBottom = {39, 29};
  }
  rec.bpp = c.bpp;
  rec.srcWidth = 40;
  rec.dstWidth = 16;
  rec.fillMode = c.fillMode;
  rec.bgThreshold = c.threshold;
  rec.xResolution = rec.yResolution = 25;  // 1 pixel in 2 mm
  // At 8 bits the fill takes the low byte, 0x34; at 24 bits the low three, 0x561234. The top byte
  // must have no effect.
  rec.fillColor = 0x7F561234;

  ChangeDestinationImage(&rec);
  EXPECT_EQ(test::LogMessages(), c.lines);
  // Guards and padding are part of this comparison, so a skipped fill may not touch them either.
  if (c.fill == kKeep) {
    EXPECT_EQ(dst.bytes, before);
    return;
  }
  for (int y = 0; y < dst.height; ++y) {
    for (int x = 0; x < dst.width; ++x)
      ASSERT_EQ(dst.Get(x, y), static_cast<std::uint32_t>(c.fill))
          << x << "," << y;
    // Row padding: the block fill covers it, the 24-bit fill does not.
    for (int i = dst.width * depth / 8; i < dst.rowbytes; ++i)
      EXPECT_EQ(dst.row(y)[i], depth == 8 ? c.fill : 0x11);
  }
  EXPECT_TRUE(dst.GuardsIntact());
}

// No name generator is given, so googletest numbers the instances; the trace in the test body
// supplies the readable case name.
INSTANTIATE_TEST_SUITE_P(Modes, FillMode, testing::ValuesIn(kModeCases));

}  // namespace
}  // namespace skewmend
