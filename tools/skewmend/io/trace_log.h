// Reading the deskew requests that the library traced in Skewmend.log.
//
// Each line of the log is "time   Thread ID(id) : message".  A request
// shows as the 31 lines from "orgSkewmend2-------->" to
// "orgSkewmend2<--------", one field of the record each, written by one
// thread; the lines of other threads may come between them.  The same
// thread logs the destination fill just before the trace and the rotation
// it built just after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skewmend.h"

namespace skewmend::tool {

enum class FillSeen {
  kUnknown,    // no fill lines for this request in the log
  kOldRecord,  // "struct version is old": no fill fields, nothing filled
  kNone,       // "do nothing"
  kAuto,       // fill_auto
  kParameter,  // fill_use_param (the colour itself is not logged)
};

struct TracedRequest {
  std::string thread;  // the thread id as logged
  std::string time;    // the time of the trace's first line
  SKEWMEND2 record{};  // every traced field; the addresses are left null
  std::uint64_t src_addr = 0, dst_addr = 0;  // as logged

  FillSeen fill = FillSeen::kUnknown;
  bool has_den = false;
  int den = 0;  // border pixels the auto fill counted
  bool has_pos2 = false;
  IMAGEPOINT pos1{}, pos2{};  // the rotation the driver built
  bool has_radian = false;
  std::string radian;  // as logged
};

// Reads a log one line at a time, holding only what the threads are in the
// middle of and the requests it is asked to keep, so a log of any length
// takes a bounded amount of memory.
class TraceLogParser {
 public:
  // Requests are numbered from 1 in the order their traces end; `keep`
  // says which to hold (with the rotation lines that follow their traces).
  // `on_trace`, when set, sees each request as its trace ends.
  using KeepFn = std::function<bool(int number)>;
  using TraceFn = std::function<void(int number, const TracedRequest&)>;
  explicit TraceLogParser(KeepFn keep, TraceFn on_trace = nullptr);
  ~TraceLogParser();
  TraceLogParser(const TraceLogParser&) = delete;
  TraceLogParser& operator=(const TraceLogParser&) = delete;

  // One line, without its line end (a trailing '\r' is ignored).
  void Line(const std::string& line);
  // After the last line: traces still open count as incomplete.
  void Finish();

  int count() const { return count_; }
  int incomplete() const { return incomplete_; }
  const std::vector<TracedRequest>& kept() const { return kept_; }

  // Threads followed at once; past this, idle threads are forgotten, and a
  // log naming more busy threads than this loses the unfinished traces of
  // those heard from longest ago.
  static constexpr std::size_t kMaxThreads = 4096;

 private:
  struct Threads;
  KeepFn keep_;
  TraceFn on_trace_;
  std::unique_ptr<Threads> threads_;
  std::vector<TracedRequest> kept_;
  int count_ = 0;
  int incomplete_ = 0;
};

// Longest line a log reader takes: the library's trace lines are far
// shorter, so a longer one is no log of it.
constexpr std::size_t kMaxLogLine = 64 * 1024;

}  // namespace skewmend::tool
