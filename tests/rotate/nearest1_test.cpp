#include <gtest/gtest.h>

#include <vector>

#include "rotate/bit_run.h"
#include "support/image.h"

namespace skewmend::rotate {
namespace {

int BitOf(const std::vector<unsigned char>& row, int x) {
  return row[x >> 3] >> (7 - (x & 7)) & 1;
}

// Stores a run of pseudo-random bits over a row of old bytes.  The row ends
// with the run's last byte, so a sanitized build catches any access beyond.
struct StoredRun {
  std::vector<unsigned char> before, after, bits;
  int calls = 0;
};
StoredRun StoreRun(int x_first, int x_last, unsigned char old_fill,
                   std::uint32_t seed) {
  StoredRun r;
  r.before.assign((x_last >> 3) + 1, old_fill);
  if (seed != 0) {
    test::Prng prng(seed);
    for (unsigned char& b : r.before) b = prng.Next() >> 24;
  }
  test::Prng bits(seed + 7);
  for (int x = x_first; x <= x_last; ++x) r.bits.push_back(bits.Next() >> 31);
  std::vector<unsigned char> row(r.before);
  StoreBitRun(row.data(), x_first, x_last, [&] { return r.bits[r.calls++]; });
  r.after = row;
  return r;
}

TEST(StoreBitRun, WritesTheRunBitsAndKeepsEveryOtherBit) {
  struct Case {
    int x_first, x_last;
  } cases[] = {
      {3, 5},   // inside one byte, old bits on both sides survive
      {5, 18},  // partial, whole and partial byte
      {2, 15},  // ends at bit 0 of its byte
      {8, 15},  // exactly one whole byte
      {0, 7},  {0, 0},   {7, 7},  {7, 8},  {0, 8},
      {6, 7},  {13, 14}, {1, 30}, {0, 31}, {9, 40},
  };
  for (const Case& c : cases)
    for (std::uint32_t seed : {0u, 1u, 2u, 3u})
      for (unsigned char fill : {0x00, 0xFF}) {
        StoredRun r = StoreRun(c.x_first, c.x_last, fill, seed);
        SCOPED_TRACE(testing::Message()
                     << c.x_first << ".." << c.x_last << " seed " << seed);
        EXPECT_EQ(r.calls, c.x_last - c.x_first + 1);
        for (int x = 0; x < static_cast<int>(r.after.size()) * 8; ++x) {
          bool in_run = x >= c.x_first && x <= c.x_last;
          EXPECT_EQ(BitOf(r.after, x),
                    in_run ? r.bits[x - c.x_first] : BitOf(r.before, x))
              << "pixel " << x;
        }
      }
}

TEST(StoreBitRun, ComposesTheEndBytesWithTheirOldBits) {
  std::vector<unsigned char> row = {0xAA, 0xAA, 0xAA, 0x5A};
  StoreBitRun(row.data(), 5, 18, [] { return 1; });
  EXPECT_EQ(row, (std::vector<unsigned char>{0xAF, 0xFF, 0xEA, 0x5A}));

  row = {0xAA, 0xAA};
  StoreBitRun(row.data(), 3, 5, [] { return 1; });  // bits 4, 3, 2
  EXPECT_EQ(row, (std::vector<unsigned char>{0xBE, 0xAA}));

  row = {0x5A, 0x5A, 0x5A};
  StoreBitRun(row.data(), 8, 15, [] { return 0; });
  EXPECT_EQ(row, (std::vector<unsigned char>{0x5A, 0x00, 0x5A}));
}

TEST(StoreBitRun, FeedsThePixelsInOrderFromTheFirst) {
  // Pixel x gets bit x mod 2 of its index in the run, so a skipped or
  // repeated call shifts the pattern.
  std::vector<unsigned char> row(3, 0);
  int i = 0;
  StoreBitRun(row.data(), 1, 20, [&] { return i++ & 1; });
  EXPECT_EQ(i, 20);
  EXPECT_EQ(row, (std::vector<unsigned char>{0x2A, 0xAA, 0xA8}));
}

}  // namespace
}  // namespace skewmend::rotate
