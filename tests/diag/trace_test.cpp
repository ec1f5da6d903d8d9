/*
 * These tests check the text TraceRecord writes to the log for a caller's record: a fixed sequence
 * of lines between an opening and a closing marker. DistinctRecord supplies the values and
 * ExpectedTrace the lines they should give, so the two must be changed together. A case sets the
 * declared size, copies the bytes that size covers where the record is a short one, traces it and
 * reads the log back with LogMessages. The log file is removed before each trace, so that the
 * lines compared come from that trace alone.
 */
#include "diag/trace.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

// A record whose every traced field differs; the addresses are only
// printed, never followed.
SKEWMEND2 DistinctRecord() {
  SKEWMEND2 rec{};
  rec.cbSize = static_cast<int>(SKEWMEND2_V136_SIZE);
  // Addresses are expected as eight lower-case hex digits with leading zeros, so 0x1234 appears as
  // 00001234. Both pitches divide by 3, which makes the widths derived at 24 bits exact.
  rec.srcimg = IMAGEDESC{
      reinterpret_cast<unsigned char*>(0x1234), 1203, 904, {5, 6, 7, 8}};
  rec.dstimg = IMAGEDESC{
      reinterpret_cast<unsigned char*>(0xABCDEF0), 2409, 910, {11, 12, 13, 14}};
  rec.slant = {-15, 16};
  rec.leftTop = {17, -18};
  rec.leftBottom = {19, 20};
  rec.rightTop = {21, 22};
  rec.rightBottom = {23, 24};
  rec.bpp = 24;
  rec.correct = 2;
  // These differ from the 401 and 803 that the pitches give, so a trace shows whether a width was
  // read or derived.
  rec.srcWidth = 640;
  rec.dstWidth = 480;
  // No expected line mentions this field or the four after it. The tests compare whole lists, so a
  // line for one of them would fail.
  rec.fillMode = 987654;
  rec.bgThreshold = 876543;
  rec.xResolution = 765432;
  rec.yResolution = 654321;
  rec.fillColor = 543210;
  return rec;
}

// The parameters are the values that cases vary; the other lines repeat DistinctRecord's numbers.
// The widths come as text because the caller states whether the stored or the derived ones should
// appear.
std::vector<std::string> ExpectedTrace(int cb_size, const char* correct,
                                       int bpp, const char* src_width,
                                       const char* dst_width) {
  return {
      "orgSkewmend2-------->",
      "orgSkewmend2.cbSize = " + std::to_string(cb_size),
      "orgSkewmend2.srcimg.addr = 00001234",
      "orgSkewmend2.srcimg.rowbytes = 1203",
      "orgSkewmend2.srcimg.im_h = 904",
      "orgSkewmend2.srcimg.srect.x = 5",
      "orgSkewmend2.srcimg.srect.y = 6",
      "orgSkewmend2.srcimg.srect.width = 7",
      "orgSkewmend2.srcimg.srect.height = 8",
      "orgSkewmend2.dstimg.addr = 0abcdef0",
      "orgSkewmend2.dstimg.rowbytes = 2409",
      "orgSkewmend2.dstimg.im_h = 910",
      "orgSkewmend2.dstimg.srect.x = 11",
      "orgSkewmend2.dstimg.srect.y = 12",
      "orgSkewmend2.dstimg.srect.width = 13",
      "orgSkewmend2.dstimg.srect.height = 14",
      "orgSkewmend2.slant.x = -15",
      "orgSkewmend2.slant.y = 16",
      "orgSkewmend2.leftTop.x = 17",
      "orgSkewmend2.leftTop.y = -18",
      "orgSkewmend2.leftBottom.x = 19",
      "orgSkewmend2.leftBottom.y = 20",
      "orgSkewmend2.rightTop.x = 21",
      "orgSkewmend2.rightTop.y = 22",
      "orgSkewmend2.rightBottom.x = 23",
      "orgSkewmend2.rightBottom.y = 24",
      "orgSkewmend2.bpp = " + std::to_string(bpp),
      std::string("orgSkewmend2.correct = ") + correct,
      std::string("orgSkewmend2.srcWidth = ") + src_width,
      std::string("orgSkewmend2.dstWidth = ") + dst_width,
      "orgSkewmend2<--------",
  };
}

class Trace : public test::LogOnTest {};

TEST_F(Trace, ShowsEveryFieldUpToTheWidthsAndNoFillField) {
  const int v116 = static_cast<int>(SKEWMEND2_V116_SIZE);
  const int v136 = static_cast<int>(SKEWMEND2_V136_SIZE);
  // A nonzero correct shows as TRUE, be it 1, 2 or 255. The last case declares 64 bytes more than
  // v136: the trace prints that size as declared and adds no lines.
  struct {
    int cb_size;
    unsigned char correct;
    std::vector<std::string> lines;
  } const cases[] = {
      {v136, 2, ExpectedTrace(v136, "TRUE", 24, "640", "480")},
      {v136, 0, ExpectedTrace(v136, "FALSE", 24, "640", "480")},
      {v116, 1, ExpectedTrace(v116, "TRUE", 24, "640", "480")},
      {v136 + 64, 255, ExpectedTrace(v136 + 64, "TRUE", 24, "640", "480")},
  };
  for (const auto& c : cases) {
    test::RemoveFile(test::LogPath());
    SKEWMEND2 rec = DistinctRecord();
    rec.cbSize = c.cb_size;
    rec.correct = c.correct;
    TraceRecord(&rec);
    EXPECT_EQ(test::LogMessages(), c.lines) << c.cb_size;
  }
}

TEST_F(Trace, OldRecordShowsTheWidthsDerivedFromItsPitches) {
  const int v105 = static_cast<int>(SKEWMEND2_V105_SIZE);
  const int v116 = static_cast<int>(SKEWMEND2_V116_SIZE);
  // Widths from the pitches: 1203 / 3 and 2409 / 3 for 24 bits, the bytes
  // themselves for any other depth.
  struct {
    // A size of 0 is traced as a v105 record, though cbSize still prints as 0. One byte short of
    // v116 is enough for the widths to be derived.
    int cb_size, bpp;
    std::vector<std::string> lines;
  } const cases[] = {
      {v105, 24, ExpectedTrace(v105, "TRUE", 24, "401", "803")},
      {0, 24, ExpectedTrace(0, "TRUE", 24, "401", "803")},
      {v116 - 1, 24, ExpectedTrace(v116 - 1, "TRUE", 24, "401", "803")},
      {v105, 1, ExpectedTrace(v105, "TRUE", 1, "1203", "2409")},
  };
  for (const auto& c : cases) {
    test::RemoveFile(test::LogPath());
    SKEWMEND2 full = DistinctRecord();
    full.cbSize = c.cb_size;
    full.bpp = c.bpp;
    full.srcWidth = 7777;  // not part of the record it declares
    full.dstWidth = 8888;
    // The caller's memory ends where its record does.
    std::vector<unsigned char> storage(c.cb_size == 0 ? v105 : c.cb_size);
    // Only the declared bytes are copied, so the block has nothing beyond them for the trace to
    // use.
    std::memcpy(storage.data(), &full, storage.size());
    TraceRecord(reinterpret_cast<const SKEWMEND2*>(storage.data()));
    EXPECT_EQ(test::LogMessages(), c.lines) << c.cb_size;
  }
}

TEST_F(Trace, RecordShorterThanTheOldestVersionShowsZeroForWhatItLacks) {
  // 60 bytes (on 32-bit targets) end before the slant; 4 hold only cbSize.
  const int before_slant = static_cast<int>(offsetof(SKEWMEND2, slant));
  for (int cb_size :
       {before_slant, 4, static_cast<int>(SKEWMEND2_V105_SIZE) - 1}) {
    SCOPED_TRACE(cb_size);
    SKEWMEND2 full = DistinctRecord();
    full.cbSize = cb_size;
    // The caller's memory ends where its record does.
    std::vector<unsigned char> storage(cb_size);
    std::memcpy(storage.data(), &full, storage.size());
    test::RemoveFile(test::LogPath());
    TraceRecord(reinterpret_cast<const SKEWMEND2*>(storage.data()));
    const std::vector<std::string> traced = test::LogMessages();

    // The reference is a full-sized record with the same leading bytes, cbSize included, and zeros
    // after them. Tracing it must give the same lines as the short record.
    SKEWMEND2 zeroed{};
    std::memcpy(&zeroed, storage.data(), storage.size());
    test::RemoveFile(test::LogPath());
    TraceRecord(&zeroed);
    EXPECT_EQ(traced, test::LogMessages());
    // Two markers and 29 fields. The indexing below relies on this count, so a mismatch stops the
    // test here.
    ASSERT_EQ(traced.size(), 31u);
    // Equal traces could still share a mistake, so this case also checks literal lines: the last
    // field present, the first one missing, and a width of 1203 rather than 401 because bpp reads
    // as 0.
    if (cb_size == before_slant) {
      EXPECT_EQ(traced[15], "orgSkewmend2.dstimg.srect.height = 14");
      EXPECT_EQ(traced[16], "orgSkewmend2.slant.x = 0");
      EXPECT_EQ(traced[26], "orgSkewmend2.bpp = 0");
      // No depth: the widths are the pitches' bytes.
      EXPECT_EQ(traced[28], "orgSkewmend2.srcWidth = 1203");
    }
  }
}

// This uses plain TEST, without the Trace fixture. Removing the file first means that a log found
// afterwards could only come from this call.
TEST(TraceLogOff, WritesNothing) {
  test::RemoveFile(test::LogPath());
  SKEWMEND2 rec = DistinctRecord();
  TraceRecord(&rec);
  EXPECT_FALSE(test::FileExists(test::LogPath()));
}

}  // namespace
}  // namespace skewmend
