// Reading the deskew requests that the library traced in Skewmend.log.
//
// Each line of the log is "time   Thread ID(id) : message".  A request
// shows as the 31 lines from "orgSkewmend2-------->" to
// "orgSkewmend2<--------", one field of the record each, written by one
// thread; the lines of other threads may come between them.  The same
// thread logs the destination fill just before the trace and the rotation
// it built just after it.
#pragma once

#include <cstdint>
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

struct TraceLog {
  std::vector<TracedRequest> requests;  // complete traces, in log order
  int incomplete = 0;  // traces with lines missing (dropped or cut off)
};

// Lines end in "\r\n" or "\n".  Never fails: a log without traces gives an
// empty list.
TraceLog ParseTraceLog(const std::string& text);

}  // namespace skewmend::tool
