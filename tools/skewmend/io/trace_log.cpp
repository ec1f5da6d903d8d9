/*
 * Rebuilds traced requests from a log in which the lines of several threads are mixed.
 * TraceLogParser::Line splits off the thread id, finds that thread's state, and lets the state
 * decide how the message is read: as the next field of an open trace, as a rotation line for a
 * request just kept, or as a fill line for the next request. Fill details wait in the state until
 * a start line takes them over, and a request is numbered and handed on at its end line. Lines
 * must be given in log order, with Finish after the last.
 */
#include "io/trace_log.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace skewmend::tool {

namespace {

constexpr char kTraceStart[] = "orgSkewmend2-------->";
constexpr char kTraceEnd[] = "orgSkewmend2<--------";
constexpr char kFieldPrefix[] = "orgSkewmend2.";
constexpr char kFillStart[] =
    "ChangeDestinationImage(SKEWMEND2 &orgSkewmend2) start";
constexpr char kFitTo[] = "fnSkewmendFitTo";

// The traced fields after the start line, in the order they are logged.
enum class Kind { kInt, kAddress, kBool };
struct TraceField {
  const char* name;
  Kind kind;
  int* (*field)(SKEWMEND2&);
};

// The member path is also turned into the logged name, so the two cannot drift apart. The lambda
// captures nothing, which lets it convert to the plain function pointer in TraceField.
#define SKEWMEND_INT_FIELD(path)                             \
  {                                                          \
#path, Kind::kInt, [](SKEWMEND2 & r) { return &r.path; } \
  }
// Position matters here: a trace is matched against this table strictly in order, ApplyFieldLine
// knows the source address by its index 1, and the two widths must stay last for
// kFieldsBeforeWidths.
const TraceField kFields[] = {
    SKEWMEND_INT_FIELD(cbSize),
    {"srcimg.addr", Kind::kAddress, nullptr},
    SKEWMEND_INT_FIELD(srcimg.rowbytes),
    SKEWMEND_INT_FIELD(srcimg.im_h),
    SKEWMEND_INT_FIELD(srcimg.srect.x),
    SKEWMEND_INT_FIELD(srcimg.srect.y),
    SKEWMEND_INT_FIELD(srcimg.srect.width),
    SKEWMEND_INT_FIELD(srcimg.srect.height),
    {"dstimg.addr", Kind::kAddress, nullptr},
    SKEWMEND_INT_FIELD(dstimg.rowbytes),
    SKEWMEND_INT_FIELD(dstimg.im_h),
    SKEWMEND_INT_FIELD(dstimg.srect.x),
    SKEWMEND_INT_FIELD(dstimg.srect.y),
    SKEWMEND_INT_FIELD(dstimg.srect.width),
    SKEWMEND_INT_FIELD(dstimg.srect.height),
    SKEWMEND_INT_FIELD(slant.x),
    SKEWMEND_INT_FIELD(slant.y),
    SKEWMEND_INT_FIELD(leftTop.x),
    SKEWMEND_INT_FIELD(leftTop.y),
    SKEWMEND_INT_FIELD(leftBottom.x),
    SKEWMEND_INT_FIELD(leftBottom.y),
    SKEWMEND_INT_FIELD(rightTop.x),
    SKEWMEND_INT_FIELD(rightTop.y),
    SKEWMEND_INT_FIELD(rightBottom.x),
    SKEWMEND_INT_FIELD(rightBottom.y),
    SKEWMEND_INT_FIELD(bpp),
    {"correct", Kind::kBool, nullptr},
    SKEWMEND_INT_FIELD(srcWidth),
    SKEWMEND_INT_FIELD(dstWidth),
};
#undef SKEWMEND_INT_FIELD
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];
// A record older than the widths may be traced without their two lines.
constexpr int kFieldsBeforeWidths = kFieldCount - 2;

struct LogLine {
  std::string time, thread, message;
};

std::string Trim(const std::string& s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const std::size_t last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

// "2024/ 5/ 7 13:02:09.120   Thread ID(     4D2) : message"; a line without
// the prefix is taken as a message of an unnamed thread.
LogLine SplitLine(const std::string& line) {
  LogLine out;
  const std::size_t id = line.find("Thread ID(");
  const std::size_t close =
      id == std::string::npos ? id : line.find(") : ", id);
  if (close == std::string::npos) {
    out.message = Trim(line);
    return out;
  }
  out.time = Trim(line.substr(0, id));
  // The 10 is the length of "Thread ID(" and the 4 below that of ") : ". The padding inside the
  // brackets is trimmed, so "(     4D2)" gives the id "4D2".
  out.thread = Trim(line.substr(id + 10, close - id - 10));
  out.message = Trim(line.substr(close + 4));
  return out;
}

bool ParseDecimal(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // strtoll clamps a number too long for it to the ends of long long, which this range check then
  // rejects, so errno need not be read. Thus 2147483648 fails, and *value is left as it was.
  if (*end != '\0' || v < -2147483648LL || v > 2147483647LL) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseHex(const std::string& text, std::uint64_t* value) {
  // Sixteen hex digits fill 64 bits exactly, so the conversion below cannot overflow. Unlike
  // ParseDecimal, this writes *value even when trailing text makes it fail.
  if (text.empty() || text.size() > 16) return false;
  char* end = nullptr;
  *value = std::strtoull(text.c_str(), &end, 16);
  return *end == '\0';
}

// "(x,y)" as the rotation logs its points.
bool ParsePointText(const std::string& text, IMAGEPOINT* point) {
  if (text.size() < 5 || text.front() != '(' || text.back() != ')')
    return false;
  const std::string inner = text.substr(1, text.size() - 2);
  const std::size_t comma = inner.find(',');
  return comma != std::string::npos &&
         ParseDecimal(Trim(inner.substr(0, comma)), &point->x) &&
         ParseDecimal(Trim(inner.substr(comma + 1)), &point->y);
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// What one thread is in the middle of.
struct ThreadState {
  FillSeen fill = FillSeen::kUnknown;  // seen since the fill's start line
  bool has_den = false;
  int den = 0;
  bool tracing = false;
  int next_field = 0;
  TracedRequest current;
  // An index and not a pointer, because kept_ may move its elements when another thread's request
  // is added.
  int after_index = -1;  // the finished request still taking its rotation
};

void ApplyFillLine(const std::string& m, ThreadState* t) {
  if (m == "struct version is old. do nothing return;") {
    t->fill = FillSeen::kOldRecord;
  } else if (m == "do nothing") {
    t->fill = FillSeen::kNone;
  } else if (m == "fill_auto start") {
    t->fill = FillSeen::kAuto;
  } else if (m == "fill_use_param start") {
    t->fill = FillSeen::kParameter;
  } else if (StartsWith(m, "den is ")) {
    t->has_den = ParseDecimal(m.substr(7), &t->den);
  }
}

// A field line "orgSkewmend2.name = value"; false when it is not the one
// expected next.
bool ApplyFieldLine(const std::string& m, ThreadState* t) {
  // The caller must make sure that next_field is below kFieldCount. On failure the record may be
  // partly filled, and Line throws it away.
  const TraceField& f = kFields[t->next_field];
  const std::string expected = std::string(kFieldPrefix) + f.name + " = ";
  if (!StartsWith(m, expected.c_str())) return false;
  const std::string value = m.substr(expected.size());
  SKEWMEND2& r = t->current.record;
  switch (f.kind) {
    case Kind::kInt:
      if (!ParseDecimal(value, f.field(r))) return false;
      break;
    case Kind::kAddress:
      if (!ParseHex(value, t->next_field == 1 ? &t->current.src_addr
                                              : &t->current.dst_addr))
        return false;
      break;
    case Kind::kBool:
      if (value != "TRUE" && value != "FALSE") return false;
      r.correct = value == "TRUE" ? 1 : 0;
      break;
  }
  ++t->next_field;
  return true;
}

// The radian line is the one that ends the wait: once has_radian is set, Line stops sending this
// thread's messages here.
void ApplyRotationLine(const std::string& m, TracedRequest* r) {
  if (StartsWith(m, "skewmend.pos1 = ")) {
    ParsePointText(m.substr(16), &r->pos1);
  } else if (StartsWith(m, "skewmend.pos2 = ")) {
    r->has_pos2 = ParsePointText(m.substr(16), &r->pos2);
  } else if (StartsWith(m, "skewmend.radian = ")) {
    r->radian = m.substr(18);
    r->has_radian = true;
  }
}

}  // namespace

// by_age is last_seen turned round, and the two must change together. Line numbers only grow and
// belong to one thread each, so the first entry of by_age is the thread silent for longest.
struct TraceLogParser::Threads {
  std::map<std::string, ThreadState> by_id;
  std::map<std::string, long long> last_seen;  // the line last heard from
  std::map<long long, std::string> by_age;     // the same, oldest first
  long long line = 0;

  void Forget(const std::string& id) {
    // This has to come before last_seen loses the id, since the key to erase is read from there.
    by_age.erase(last_seen[id]);
    last_seen.erase(id);
    by_id.erase(id);
  }
};

TraceLogParser::TraceLogParser(KeepFn keep, TraceFn on_trace)
    : keep_(std::move(keep)),
      on_trace_(std::move(on_trace)),
      threads_(new Threads) {}

// Defined here, where Threads is a complete type, as unique_ptr needs that to delete it.
TraceLogParser::~TraceLogParser() = default;

namespace {

// Such a thread holds nothing that a fresh ThreadState would lack, so forgetting it changes no
// result.
bool Idle(const ThreadState& t) {
  return !t.tracing && t.after_index < 0 && t.fill == FillSeen::kUnknown &&
         !t.has_den;
}

}  // namespace

void TraceLogParser::Line(const std::string& text) {
  const LogLine line = SplitLine(text);
  if (line.message.empty()) return;
  Threads& all = *threads_;
  ++all.line;
  if (all.by_id.size() >= kMaxThreads && all.by_id.count(line.thread) == 0) {
    // Forget the idle threads and, if that is not enough, those heard from
    // longest ago, down to half the limit, so this is done rarely.
    std::vector<std::string> idle;
    for (const auto& entry : all.by_id)
      if (Idle(entry.second)) idle.push_back(entry.first);
    for (const std::string& id : idle) all.Forget(id);
    while (all.by_id.size() > kMaxThreads / 2) {
      // A copy is needed: Forget erases the by_age entry that holds this string and goes on using
      // the id afterwards.
      const std::string oldest = all.by_age.begin()->second;
      if (all.by_id[oldest].tracing) ++incomplete_;
      all.Forget(oldest);
    }
  }
  const auto seen = all.last_seen.find(line.thread);
  if (seen != all.last_seen.end()) all.by_age.erase(seen->second);
  all.last_seen[line.thread] = all.line;
  all.by_age[all.line] = line.thread;
  ThreadState& t = all.by_id[line.thread];
  const std::string& m = line.message;

  if (t.tracing) {
    // The end line counts only after 29 fields, or 27 when the widths are absent. Anywhere else it
    // fails as a field line and cuts the trace short.
    if (m == kTraceEnd &&
        (t.next_field == kFieldCount || t.next_field == kFieldsBeforeWidths)) {
      t.tracing = false;
      ++count_;
      // The callback runs before any rotation line has been read, so pos1, pos2 and radian are
      // still unset in what it sees.
      if (on_trace_) on_trace_(count_, t.current);
      t.after_index = -1;
      if (keep_ && keep_(count_)) {
        kept_.push_back(t.current);
        t.after_index = static_cast<int>(kept_.size()) - 1;
      }
      t.current = TracedRequest{};
      return;
    }
    // The bound check keeps ApplyFieldLine inside the table when all fields are in and something
    // other than the end line follows.
    if (t.next_field < kFieldCount && ApplyFieldLine(m, &t)) return;
    // Anything else cuts the trace short; the line itself is read below.
    t.tracing = false;
    t.current = TracedRequest{};
    ++incomplete_;
  }

  if (m == kTraceStart) {
    t.tracing = true;
    t.next_field = 0;
    t.after_index = -1;
    t.current = TracedRequest{};
    t.current.thread = line.thread;
    t.current.time = line.time;
    t.current.fill = t.fill;
    t.current.has_den = t.has_den;
    t.current.den = t.den;
    // The fill now belongs to this request. Clearing it keeps a later request without fill lines
    // from inheriting it.
    t.fill = FillSeen::kUnknown;
    t.has_den = false;
    return;
  }
  // Either line shows that the thread has moved on, so a kept request stops waiting for its
  // rotation even if no radian came.
  if (m == kFillStart || m == kFitTo) {
    t.after_index = -1;
    if (m == kFillStart) {
      t.fill = FillSeen::kUnknown;
      t.has_den = false;
    }
    return;
  }
  if (t.after_index >= 0) {
    TracedRequest& r = kept_[static_cast<std::size_t>(t.after_index)];
    ApplyRotationLine(m, &r);
    if (r.has_radian) t.after_index = -1;
    return;
  }
  ApplyFillLine(m, &t);
}

void TraceLogParser::Finish() {
  for (auto& entry : threads_->by_id)
    if (entry.second.tracing) {
      // Clearing the flag means a second call does not count the same trace again.
      entry.second.tracing = false;
      ++incomplete_;
    }
}

}  // namespace skewmend::tool
