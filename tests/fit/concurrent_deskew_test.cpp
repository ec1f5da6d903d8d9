// Sixteen deskews of different images at once, with the log and the dump
// on: each result is the one the same request gives alone, and the shared
// log and dump files hold only whole lines and whole bitmaps.  Run under
// ThreadSanitizer as well, where any data race between the calls fails it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "skewmend.h"
#include "support/image.h"
#include "support/log_reader.h"
#include "support/test_env.h"

namespace skewmend {
namespace {

namespace fs = std::filesystem;
using test::Image;

constexpr int kThreads = 16;

// Request i: its own depth, size, tilt, sampling and fill, over a seeded
// scan.
struct Request {
  explicit Request(int i)
      : scan(60 + 7 * i, 50 + 5 * i, kDepths[i % 3]),
        dst(50 + 3 * i, 40 + 4 * i, kDepths[i % 3]) {
    scan.FillSeeded(0xC0FFEE + i);
    dst.FillValue(0x11);
    rec.cbSize = sizeof rec;
    rec.srcimg = scan.desc;
    rec.dstimg = dst.desc;
    rec.dstimg.srect = IMAGERECT{0, 0, dst.width, dst.height};
    const int t = i - kThreads / 2;  // tilt of the page's edges in pixels
    const int w = scan.width - 20, h = scan.height - 20;
    rec.slant = {1000, t == 0 ? 0 : 1000 * t / w};
    rec.leftTop = {10, 10 + (t > 0 ? t : 0)};
    rec.rightTop = {10 + w, 10 + (t < 0 ? -t : 0)};
    rec.leftBottom = {10 + (t < 0 ? -t : 0), 10 + h};
    rec.rightBottom = {10 + w, 10 + h};
    rec.bpp = kDepths[i % 3];
    rec.correct = static_cast<unsigned char>(i % 2);
    rec.srcWidth = scan.width;
    rec.dstWidth = dst.width;
    rec.fillMode = i % 3;
    rec.bgThreshold = 0x646464;
    rec.xResolution = 300;
    rec.yResolution = 300;
    rec.fillColor = 0x203040;
    fresh = dst.bytes;
  }
  int Run() { return index % 2 ? fnSkewmend2(&rec) : fnSkewmend3(&rec); }

  static constexpr int kDepths[3] = {1, 8, 24};
  int index = 0;
  Image scan, dst;
  SKEWMEND2 rec{};
  std::vector<unsigned char> fresh;  // the destination before the call
};

// "yyyy/mm/dd hh:mm:ss.mmm   Thread ID(xxxxxxxx) : " and a message: '9' a
// digit, '_' a digit or a space, 'X' a hexadecimal capital or a space.
bool HasWholePrefix(const std::string& line) {
  static const std::string kShape =
      "9999/_9/_9 _9:99:99.999   Thread ID(XXXXXXXX) : ";
  if (line.size() < kShape.size()) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    const bool ok = kShape[i] == '9'   ? digit
                    : kShape[i] == '_' ? digit || c == ' '
                    : kShape[i] == 'X'
                        ? digit || c == ' ' || (c >= 'A' && c <= 'F')
                        : c == kShape[i];
    if (!ok) return false;
  }
  return true;
}

std::string Message(const std::string& line) { return line.substr(50); }

class ConcurrentDeskew : public test::LogOnTest {};

TEST_F(ConcurrentDeskew,
       SixteenThreadsGetWhatEachGetsAloneAndWholeDiagnostics) {
  std::vector<std::unique_ptr<Request>> requests;
  for (int i = 0; i < kThreads; ++i) {
    requests.push_back(std::make_unique<Request>(i));
    requests.back()->index = i;
  }
  // Alone, one after another: the results to match, and every message the
  // requests log.
  test::SetSettingDword("image", 1);
  std::vector<int> alone_result(kThreads);
  std::vector<std::vector<unsigned char>> alone_dst(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    alone_result[i] = requests[i]->Run();
    alone_dst[i] = requests[i]->dst.bytes;
    ASSERT_EQ(alone_result[i], 0) << "request " << i;
    ASSERT_TRUE(alone_dst[i] != requests[i]->fresh) << "request " << i;
    requests[i]->dst.bytes = requests[i]->fresh;
  }
  std::set<std::string> messages;
  for (const std::string& line : test::LogLines()) {
    ASSERT_TRUE(HasWholePrefix(line)) << line;
    messages.insert(Message(line));
  }
  for (const auto& entry : fs::directory_iterator(test::TempFolder()))
    fs::remove(entry.path());

  // All at once, released together.
  std::atomic<int> waiting{kThreads};
  std::vector<int> result(kThreads, -2);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      result[i] = requests[i]->Run();
    });
  for (std::thread& t : threads) t.join();

  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(result[i], alone_result[i]) << "request " << i;
    EXPECT_TRUE(requests[i]->dst.bytes == alone_dst[i]) << "request " << i;
    EXPECT_TRUE(requests[i]->dst.GuardsIntact()) << "request " << i;
  }
  // The log may drop lines of a contended open, but never holds part of
  // one or a line no request logs.
  const std::vector<std::string> lines = test::LogLines();
  EXPECT_FALSE(lines.empty());
  for (const std::string& line : lines) {
    ASSERT_TRUE(HasWholePrefix(line)) << line;
    EXPECT_EQ(messages.count(Message(line)), 1u) << line;
  }
  // Dumps may share a number, but each file left is a whole bitmap.
  for (const auto& entry : fs::directory_iterator(test::TempFolder())) {
    const std::string name = entry.path().filename().string();
    if (name == "Skewmend.log") continue;
    ASSERT_EQ(name.rfind("skewmend", 0), 0u) << "left " << name;
    const std::string file = test::ReadFileBytes(entry.path().string());
    ASSERT_GE(file.size(), 54u) << name;
    const int bpp = static_cast<unsigned char>(file[28]);
    const std::uint32_t width = static_cast<unsigned char>(file[18]) |
                                static_cast<unsigned char>(file[19]) << 8;
    const std::uint32_t height = static_cast<unsigned char>(file[22]) |
                                 static_cast<unsigned char>(file[23]) << 8;
    const std::size_t row = ((width * bpp + 7) / 8 + 3) / 4 * 4;
    const std::size_t palette = bpp == 1 ? 8 : bpp == 8 ? 1024 : 0;
    EXPECT_EQ(file.size(), 54 + palette + row * height) << name;
  }
  test::RemoveSetting("image");
}

}  // namespace
}  // namespace skewmend
