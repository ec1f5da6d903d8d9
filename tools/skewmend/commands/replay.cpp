// replay: re-runs a deskew request from a customer's Skewmend.log on the
// source image the library dumped for it, in fresh buffers of the traced
// sizes, and says what it reproduced and what the log could not tell.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "commands/command_line.h"
#include "commands/commands.h"
#include "commands/file_options.h"
#include "frame/record.h"
#include "io/image_file.h"
#include "io/page_output.h"
#include "io/trace_log.h"
#include "review/overlay.h"

namespace skewmend::tool {

namespace {

// Replays one traced request as a pipeline over a single `Replaying` object: `PickRequest` fills
// it from the log, `LoadSource` rebuilds the source rows, `ChooseFill` and `ChooseExport` settle
// what the log leaves open, and `RunExport` makes the library call. The steps must run in that
// order, since each one reads fields set by those before it. `Replay` drives them, then writes the
// result, the overlay and the report. The record exists twice: `traced.record` stays as logged for
// the report and overlay, while `rec` gets new fill fields and buffer addresses. With --list the
// log is only read and printed.
constexpr char kCommand[] = "replay";
constexpr int kDefaultThreshold = 200;

// Feeds the log at `path` to `parser` a line at a time.  Only a regular
// file is read (a device or a pipe may never end), and a line longer than
// any the library writes ends the reading with an error.
bool ParseLogFile(const std::string& path, TraceLogParser* parser,
                  std::string* error) {
  // `ec` tells the two failures apart: it is set when the path could not be examined, and clear
  // when the path is there but is a directory, device or pipe.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    *error = path + (ec ? ": cannot open: " + ec.message()
                        : std::string(": not a regular file"));
    return false;
  }
  // Binary mode leaves the bytes unchanged, so a line ending in CR LF reaches the parser with its
  // CR.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    *error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  std::string line;
  long long number = 1;
  bool ok = true;
  // `c` is an int so that a 0xFF byte in the log is not mistaken for EOF.
  for (int c; (c = std::getc(file)) != EOF;) {
    if (c != '\n') {
      // The test comes before the byte is added, so a line of exactly kMaxLogLine bytes passes and
      // the next byte ends the reading. This also bounds the memory a file without newlines can
      // take.
      if (line.size() == kMaxLogLine) {
        *error = path + ": line " + std::to_string(number) +
                 " is longer than " + std::to_string(kMaxLogLine / 1024) +
                 " KiB: not a Skewmend log";
        ok = false;
        break;
      }
      line.push_back(static_cast<char>(c));
      continue;
    }
    parser->Line(line);
    line.clear();
    ++number;
  }
  // getc returns EOF both at the end and on a failure; the stream has to be asked which it was
  // before it is closed.
  if (ok && std::ferror(file)) {
    *error = path + ": read error";
    ok = false;
  }
  std::fclose(file);
  if (!ok) return false;
  // Hands over what follows the last newline: the last line of a log that does not end in one,
  // otherwise an empty line. Finish comes after it and is not reached on an error, so a caller
  // must not use the parser's counts after a false return.
  parser->Line(line);
  parser->Finish();
  return true;
}

// A pixel buffer laid out as the host's was: |rowbytes| bytes a row, and
// row 0 at the end for a negative pitch.
struct HostBuffer {
  // Owns the memory that `addr` points into. Copying the struct would leave the copy's `addr`
  // pointing into the original's bytes.
  std::vector<unsigned char> bytes;
  unsigned char* addr = nullptr;
  int rowbytes = 0, rows = 0;

  // Works for both signs of the pitch because `addr` is row 0, not the lowest address. With
  // rowbytes -8 and 3 rows, `addr` is at byte 16, row 1 at byte 8 and row 2 at byte 0. The product
  // is taken in 64 bits since y * rowbytes can exceed an int.
  unsigned char* row(int y) {
    return addr + static_cast<long long>(y) * rowbytes;
  }
};

// Allocates |rowbytes| * rows bytes set to `fill` and points `addr` at row 0. The sizes come from
// the log, so a zero pitch, no rows or a total above kMaxPixelBytes is refused with a message
// naming `what`, and `out` is left untouched.
bool MakeHostBuffer(const char* what, int rowbytes, int rows,
                    unsigned char fill, HostBuffer* out, std::string* error) {
  // Widened before the absolute value, because the smallest int has no positive counterpart in an
  // int. The product with `rows` below then fits in 64 bits too.
  const long long pitch = std::llabs(static_cast<long long>(rowbytes));
  if (pitch == 0 || rows <= 0 ||
      pitch * rows > static_cast<long long>(kMaxPixelBytes)) {
    *error = std::string("the traced ") + what + " (rowbytes " +
             std::to_string(rowbytes) + ", " + std::to_string(rows) +
             " rows) cannot be rebuilt";
    return false;
  }
  out->bytes.assign(static_cast<std::size_t>(pitch * rows), fill);
  out->rowbytes = rowbytes;
  out->rows = rows;
  // For a negative pitch row 0 is the last block in memory: -8 and 3 rows give an offset of 8 * 2
  // = 16.
  out->addr = out->bytes.data() + (rowbytes < 0 ? pitch * (rows - 1) : 0);
  return true;
}

// Sets the pixels of every row to `value`, packed with byte 0 in the low bits as ParsePixelValue
// packs it.
void FillHostBuffer(HostBuffer* buffer, int bpp, std::uint32_t value) {
  const std::size_t pitch = static_cast<std::size_t>(
      std::llabs(static_cast<long long>(buffer->rowbytes)));
  for (int y = 0; y < buffer->rows; ++y) {
    unsigned char* row = buffer->row(y);
    if (bpp == 24) {
      // Writes whole pixels and leaves the remainder of the pitch alone: a pitch of 8 takes two
      // pixels in bytes 0 to 5, and bytes 6 and 7 keep what MakeHostBuffer put there.
      for (std::size_t i = 0; i + 3 <= pitch; i += 3) {
        row[i] = static_cast<unsigned char>(value);
        row[i + 1] = static_cast<unsigned char>(value >> 8);
        row[i + 2] = static_cast<unsigned char>(value >> 16);
      }
    } else {
      // At 1 bit a byte holds eight pixels, so bit 0 of the value is spread to 0xFF or 0; at other
      // depths the low byte is the pixel.
      std::memset(row, bpp == 1 ? ((value & 1) ? 0xFF : 0) : value & 0xFF,
                  pitch);
    }
  }
}

// The version of the record's layout that its size holds.
std::uint32_t RecordVersion(const SKEWMEND2& r) {
  const CallerRecord read = ReadCallerRecord(r);
  // The fill fields are tested first, so a record that has both them and the widths gets the
  // higher number. Other code compares with < 136 and >= 116 to learn which fields it may use.
  return read.HasFillFields() ? 136 : read.HasWidths() ? 116 : 105;
}

// The number of whole pixels that fit in the pitch, padding included, so it is an upper limit on
// the width rather than the width itself. Rowbytes -100 at 24 bits gives 800 / 24 = 33. A depth of
// zero or less counts as 8 bits, which avoids dividing by zero.
int PixelsInRow(int rowbytes, int bpp) {
  return static_cast<int>(std::llabs(static_cast<long long>(rowbytes)) * 8 /
                          (bpp > 0 ? bpp : 8));
}

std::string Point(const IMAGEPOINT& p) {
  return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
}

std::string Rect(const IMAGERECT& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," +
         std::to_string(r.width) + "," + std::to_string(r.height) + ")";
}

const char* FillName(FillSeen fill) {
  switch (fill) {
    case FillSeen::kOldRecord:
      return "none (the record predates the fill fields)";
    case FillSeen::kNone:
      return "none";
    case FillSeen::kAuto:
      return "auto";
    case FillSeen::kParameter:
      return "a colour";
    // Reached for kUnknown, when the trace did not show the fill.
    default:
      return "not in the log";
  }
}

void ListRequests(const std::string& log_path, int count, int incomplete) {
  std::printf("%s: %d traced request(s)", log_path.c_str(), count);
  if (incomplete > 0)
    std::printf(", %d incomplete trace(s) skipped", incomplete);
  std::printf("\n");
}

// Given to the parser in `ListLog` as its callback, so the parameters must keep the form
// TraceLogParser expects.
void ListRequest(int number, const TracedRequest& q) {
  const SKEWMEND2& r = q.record;
  std::printf(
      "  %d: %s thread %s, %d bits, source rowbytes %d x %d rows, "
      "destination rowbytes %d x %d rows, fill %s\n",
      number, q.time.c_str(), q.thread.c_str(), r.bpp, r.srcimg.rowbytes,
      r.srcimg.im_h, r.dstimg.rowbytes, r.dstimg.im_h, FillName(q.fill));
}

struct ReplayOptions {
  std::string log, dump, out;
  std::string overlay;  // a picture of the request, when given
  bool list = false;
  // Positive counts from 1 at the start of the log, negative from its end, so the default is the
  // last request. Zero is refused when the command line is parsed.
  int request = -1;
  std::string fill;  // empty: the log's
  int threshold = kDefaultThreshold;
  // Zero means not given; `ChooseFill` and `RunExport` then look to the dump's resolution.
  int dpi[2] = {0, 0};
  // Empty lets `ChooseExport` decide from the logged placement.
  std::optional<bool> right;
  int depth = 0;
  OutputPolicy policy;
};

// A request being replayed: which one, and what the steps made of it.
struct Replaying {
  // Left as logged. The report and the overlay read the record from here so that they show the
  // host's values and not the ones set for the replay.
  TracedRequest traced;
  int index = 0, count = 0;  // the request's place among those traced
  SKEWMEND2 rec{};           // as it goes to the library
  std::uint32_t version = 0;
  std::vector<std::string> notes;
  Raster dump;    // the source, from the dump
  Raster result;  // the destination, as the library left it
  // Starts as --dpi, or zeros; `ChooseFill` completes it for an automatic fill, and `RunExport`
  // passes it on to the result.
  int dpi[2] = {0, 0};
  // Also serves as the fill colour when the record asks for a fill by parameter.
  std::uint32_t start_value = 0;  // the host's buffer before the call
  FillSeen fill = FillSeen::kUnknown;
  std::string fill_text;
  int align = 0;
  std::string align_text;
  int rc = 0;
};

// The request asked for, read from the log: a first reading counts the
// requests; a second, where needed, keeps the one asked for.  -1 when it
// was found, else the exit status.
int PickRequest(const ReplayOptions& o, Replaying* r) {
  std::string error;
  const std::string& log_path = o.log;
  // A positive number is known before reading, so this pass can already keep the request. A
  // negative one needs the total first and takes a second pass.
  TraceLogParser counting(o.request > 0 ? TraceLogParser::KeepFn([&o](int n) {
    return n == o.request;
  })
                                        : TraceLogParser::KeepFn());
  if (!ParseLogFile(log_path, &counting, &error))
    return Failure(kCommand, error);
  r->count = counting.count();
  if (r->count == 0)
    return Failure(
        kCommand,
        log_path + ": no complete deskew request is traced in it" +
            (counting.incomplete() > 0
                 ? " (" + std::to_string(counting.incomplete()) + " incomplete)"
                 : std::string()));
  // Turns both ways of counting into a zero-based index. With 5 requests, -1 gives 4 and 2 gives
  // 1; -7 gives -2 and 9 gives 8, which the range check refuses.
  r->index = o.request < 0 ? r->count + o.request : o.request - 1;
  if (r->index < 0 || r->index >= r->count)
    return UsageError(kCommand, "--request " + std::to_string(o.request) +
                                    ": " + log_path + " traces " +
                                    std::to_string(r->count) + " request(s)");
  const int index = r->index;
  // The parser numbers requests from 1, hence index + 1.
  TraceLogParser picking([index](int n) { return n == index + 1; });
  const TraceLogParser* picked = &counting;
  if (o.request < 0) {
    if (!ParseLogFile(log_path, &picking, &error))
      return Failure(kCommand, error);
    picked = &picking;
  }
  // The index was checked against the first count, so a second reading that does not find exactly
  // one such request means the file differs from what was counted.
  if (picked->kept().size() != 1)
    return Failure(kCommand, log_path + ": changed while it was read");
  r->traced = picked->kept().front();
  // A copy, so that later steps can change it without touching the traced record.
  r->rec = r->traced.record;
  r->version = RecordVersion(r->rec);
  // Outside the exit statuses: `Replay` goes on only when the return is negative.
  return -1;
}

// --list: every complete request of the log, a line each.
int ListLog(const std::string& log_path) {
  std::string error;
  TraceLogParser counting{TraceLogParser::KeepFn()};
  if (!ParseLogFile(log_path, &counting, &error))
    return Failure(kCommand, error);
  ListRequests(log_path, counting.count(), counting.incomplete());
  TraceLogParser listing(nullptr, ListRequest);
  if (!ParseLogFile(log_path, &listing, &error))
    return Failure(kCommand, error);
  return 0;
}

// The source rows as the host held them, from the dump; false with a
// message when the dump cannot be that request's.
bool LoadSource(const std::string& dump_path, Replaying* r, HostBuffer* source,
                std::string* error) {
  const SKEWMEND2& rec = r->rec;
  Raster& dump = r->dump;
  if (!ReadImageFile(dump_path, &dump, error)) return false;
  if (!DepthSupported(rec.bpp)) {
    *error = "request " + std::to_string(r->index + 1) + " has " +
             std::to_string(rec.bpp) +
             " bits per pixel, which the tool cannot rebuild";
    return false;
  }
  // Beyond matching the dump to the request, this guards the copy below: the same number of rows,
  // and rows no longer than the traced pitch, keep every memcpy inside the buffer.
  if (dump.bpp != rec.bpp || dump.height != rec.srcimg.im_h ||
      dump.rowbytes > std::llabs(static_cast<long long>(rec.srcimg.rowbytes))) {
    *error = dump_path + " is " + std::to_string(dump.width) + "x" +
             std::to_string(dump.height) + " at " + std::to_string(dump.bpp) +
             " bits, but request " + std::to_string(r->index + 1) +
             " has a source of " + std::to_string(rec.srcimg.im_h) +
             " rows of " + std::to_string(rec.srcimg.rowbytes) + " bytes at " +
             std::to_string(rec.bpp) + " bits: is it that request's dump?";
    return false;
  }
  // A different width is noted but does not stop the run, since the rows still fit. Records before
  // 116 have no srcWidth to compare.
  if (r->version >= 116 && dump.width != rec.srcWidth)
    r->notes.push_back("the dump is " + std::to_string(dump.width) +
                       " pixels wide, the record says srcWidth " +
                       std::to_string(rec.srcWidth));
  // Filled with zeros, so the bytes between the end of a dump row and the end of the pitch have a
  // known value.
  if (!MakeHostBuffer("source", rec.srcimg.rowbytes, rec.srcimg.im_h, 0, source,
                      error))
    return false;
  // Copied row by row because the pitches may differ, and for a negative rowbytes the rows lie in
  // the opposite order in memory.
  for (int y = 0; y < dump.height; ++y)
    std::memcpy(source->row(y), dump.row(y),
                static_cast<std::size_t>(dump.rowbytes));
  return true;
}

// The destination fill: what the log shows, unless told otherwise; the
// fields of the record it needs, and what the run says of it.  False with a
// message for a --fill the depth cannot take.
bool ChooseFill(const ReplayOptions& o, Replaying* r, std::string* error) {
  SKEWMEND2& rec = r->rec;
  // White unless a --fill colour replaces it below; "auto" and "none" leave it white.
  r->start_value = host::WhiteValue(rec.bpp);
  r->fill = r->traced.fill;
  if (!o.fill.empty()) {
    const std::string& f = o.fill;
    if (f == "auto") {
      r->fill = FillSeen::kAuto;
    } else if (f == "none") {
      r->fill = FillSeen::kNone;
    } else {
      if (!ParsePixelValue(f, rec.bpp, &r->start_value, error)) return false;
      r->fill = FillSeen::kParameter;
      rec.fillColor = static_cast<int>(r->start_value);
      r->fill_text = "the colour " + f + " (from --fill)";
    }
  }
  // Cleared first, so the traced mode never carries over; just the automatic and parameter cases
  // below set it again.
  rec.fillMode = 0;
  // Such a record cannot carry a fill, even one given with --fill. A --fill colour still has an
  // effect through `start_value`, which colours the destination before the call.
  if (r->version < 136) {
    r->fill_text = "none: a version " + std::to_string(r->version) +
                   " record has no fill fields";
  } else if (r->fill == FillSeen::kAuto) {
    rec.fillMode = 1;
    // The resolution is taken from --dpi, then from the dump, then as 300. A dump with 200 across
    // and none down gives 200x200.
    if (r->dpi[0] == 0) {
      r->dpi[0] = r->dump.xdpi > 0 ? r->dump.xdpi : 300;
      r->dpi[1] = r->dump.ydpi > 0 ? r->dump.ydpi : r->dpi[0];
    }
    const auto t = static_cast<unsigned>(o.threshold);
    // Repeats the threshold in the three low bytes, one a channel: 200 is 0xC8 and becomes
    // 0xC8C8C8.
    rec.bgThreshold = t | t << 8 | t << 16;
    rec.xResolution = r->dpi[0];
    rec.yResolution = r->dpi[1];
    r->fill_text = "auto, with threshold " + std::to_string(o.threshold) +
                   " and " + std::to_string(r->dpi[0]) + "x" +
                   std::to_string(r->dpi[1]) + " dpi (the log keeps neither)";
    if (r->traced.has_den)
      r->fill_text += "; the host's estimate counted " +
                      std::to_string(r->traced.den) + " border pixels";
  } else if (r->fill == FillSeen::kParameter) {
    rec.fillMode = 2;
    // Still empty when the colour case came from the log and not from --fill. The log has no value
    // to use, so `start_value`, here white, stands in and the report says so.
    if (r->fill_text.empty()) {
      rec.fillColor = static_cast<int>(r->start_value);
      r->fill_text =
          "the host's colour, which the log does not keep: used white "
          "(give --fill VALUE)";
    }
  } else if (r->fill == FillSeen::kUnknown) {
    r->fill_text = "not in the log: none (give --fill)";
  } else {
    r->fill_text = "none";
  }
  return true;
}

// Which export: the placement the driver logged tells them apart.
void ChooseExport(const std::optional<bool>& right, Replaying* r) {
  const int w = r->rec.dstimg.srect.width;
  // The page's centre when it lies at the left or the right edge. For a destination 1000 wide and
  // a rectangle 800 wide these are 400 and 599. At 1001 and 1000 both are 500, so the placement
  // cannot tell the exports apart.
  const int left_x = w / 2,
            right_x = ReadCallerRecord(r->rec).dst_width - w / 2 - 1;
  const TracedRequest& traced = r->traced;
  if (right) {
    r->align = *right ? 1 : 0;
    r->align_text = " (from --align)";
  } else if (traced.has_pos2 && traced.pos2.x == left_x) {
    r->align = 0;
    if (left_x == right_x) r->align_text = " (both exports place it the same)";
  } else if (traced.has_pos2 && traced.pos2.x == right_x) {
    r->align = 1;
  } else {
    // Falls back to the left export without failing; the text makes the report show that this was
    // a guess.
    r->align = 0;
    r->align_text =
        traced.has_pos2
            ? " (the logged placement fits neither export; give --align)"
            : " (the log does not show the placement; give --align)";
  }
}

// The request through the export, on buffers laid out as the host's; the
// destination copied out to `result`.
bool RunExport(HostBuffer* source, Replaying* r, std::string* error) {
  SKEWMEND2& rec = r->rec;
  // Lives only for this call, so the address put in `rec.dstimg` is invalid after the return. What
  // later steps need is copied into `result`.
  HostBuffer destination;
  if (!MakeHostBuffer("destination", rec.dstimg.rowbytes, rec.dstimg.im_h, 0,
                      &destination, error))
    return false;
  Raster& result = r->result;
  // The recorded width is limited to what the pitch can hold, and to at least 1. A dstWidth of
  // 3000 with 3000 bytes a row at 24 bits gives 1000. Older records have no width, so the pitch
  // alone decides.
  const int out_width = std::max(
      1, std::min(r->version >= 116 ? rec.dstWidth
                                    : PixelsInRow(rec.dstimg.rowbytes, rec.bpp),
                  PixelsInRow(rec.dstimg.rowbytes, rec.bpp)));
  if (!AllocateRaster(out_width, rec.dstimg.im_h, rec.bpp, &result, error)) {
    *error = "the traced destination: " + *error;
    return false;
  }
  // The host's buffer content before the call is not logged; start from
  // white, or the --fill value.
  FillHostBuffer(&destination, rec.bpp, r->start_value);
  // Both addresses must be replaced before the call, as the library works on the buffers they
  // name. For a negative rowbytes they point to the last row in memory, which is row 0.
  rec.srcimg.addr = source->addr;
  rec.dstimg.addr = destination.addr;
  r->rc = r->align == 1 ? fnSkewmend2(&rec) : fnSkewmend3(&rec);
  // Done whatever the library returned, because the overlay shows the destination of a refused
  // request too.
  for (int y = 0; y < result.height; ++y) {
    std::memcpy(result.row(y), destination.row(y),
                static_cast<std::size_t>(result.rowbytes));
    // memcpy takes whole bytes, so the last byte of a 1-bit row can bring bits from beyond the
    // width: a width of 10 uses 2 of the second byte's 8 bits.
    if (result.bpp == 1) ClearRowTail(result.row(y), result.width);
  }
  result.xdpi = r->dpi[0] > 0 ? r->dpi[0] : r->dump.xdpi;
  result.ydpi = r->dpi[1] > 0 ? r->dpi[1] : r->dump.ydpi;
  return true;
}

// --overlay: the request drawn over the source and the result; for a
// refused request too, which is when it helps.
bool DrawOverlay(const ReplayOptions& o, const Replaying& r,
                 std::string* error) {
  ReplayScene scene;
  // The scene borrows both rasters from `r`, so `r` has to outlive the drawing.
  scene.source = &r.dump;
  scene.destination = &r.result;
  scene.record = r.traced.record;
  scene.right_aligned = r.align == 1;
  scene.fill = r.fill_text;
  scene.heading = {
      "Request " + std::to_string(r.index + 1) + " of " +
          std::to_string(r.count) + " in " + o.log + " (thread " +
          r.traced.thread + ", " + r.traced.time + ")",
      std::string(r.align == 1 ? "fnSkewmend2" : "fnSkewmend3") +
          ", record version " + std::to_string(r.version) + ", " +
          (r.traced.record.correct ? "bilinear" : "nearest neighbour") +
          "; the library returned " + std::to_string(r.rc)};
  Raster picture;
  // The picture is written only if drawing succeeded, and is moved since nothing needs it
  // afterwards.
  return DrawReplayOverlay(scene, &picture, nullptr, error) &&
         WriteReviewPicture(kCommand, o.overlay, std::move(picture),
                            {o.log, o.dump}, o.policy, error);
}

// What was replayed, on standard output.
void PrintReplay(const ReplayOptions& o, const Replaying& r) {
  const SKEWMEND2& t = r.traced.record;
  const TracedRequest& traced = r.traced;
  std::printf("Replayed request %d of %d traced in %s (thread %s, %s)\n",
              r.index + 1, r.count, o.log.c_str(), traced.thread.c_str(),
              traced.time.c_str());
  std::printf("  export:      %s, the page at the %s%s\n",
              r.align == 1 ? "fnSkewmend2" : "fnSkewmend3",
              r.align == 1 ? "right" : "left", r.align_text.c_str());
  std::printf("  record:      version %u (cbSize %d), %d bits, %s\n", r.version,
              t.cbSize, t.bpp, t.correct ? "bilinear" : "nearest neighbour");
  std::printf("  source:      %s, %dx%d, rowbytes %d, %d rows\n",
              o.dump.c_str(), r.dump.width, r.dump.height, t.srcimg.rowbytes,
              t.srcimg.im_h);
  std::printf("  page:        corners LT %s LB %s RT %s RB %s, slant %s\n",
              Point(t.leftTop).c_str(), Point(t.leftBottom).c_str(),
              Point(t.rightTop).c_str(), Point(t.rightBottom).c_str(),
              Point(t.slant).c_str());
  // The width goes through ReadCallerRecord instead of the dstWidth field, which records before
  // version 116 do not have.
  std::printf("  destination: rowbytes %d, %d rows, rectangle %s, width %d\n",
              t.dstimg.rowbytes, t.dstimg.im_h, Rect(t.dstimg.srect).c_str(),
              ReadCallerRecord(t).dst_width);
  std::printf("  fill:        %s\n", r.fill_text.c_str());
  if (traced.has_pos2)
    std::printf("  the host's rotation: pos1 %s, pos2 %s, radian %s\n",
                Point(traced.pos1).c_str(), Point(traced.pos2).c_str(),
                traced.has_radian ? traced.radian.c_str() : "not logged");
  for (const std::string& note : r.notes)
    std::printf("  note:        %s\n", note.c_str());
}

int Replay(const ReplayOptions& o) {
  // --list excludes DUMP and --overlay; a replay needs DUMP and at least one of OUT and --overlay.
  // This is checked here because what is needed depends on the combination, which the options
  // cannot express one by one.
  if (o.list ? !o.dump.empty() || !o.overlay.empty()
             : o.dump.empty() || (o.out.empty() && o.overlay.empty()))
    return UsageError(kCommand, o.list ? "--list expects only LOG"
                                       : "expected LOG, DUMP and OUT (or "
                                         "--overlay PICTURE)");
  // Tested before the log is opened, so a build without overlays fails at once and not after a
  // replay.
  if (!o.overlay.empty() && !OverlaysBuiltIn())
    return Failure(kCommand,
                   "--overlay: this skewmend was built without "
                   "Cairo and draws no overlays");
  if (o.list) return ListLog(o.log);
  Replaying r;
  // Copied because `ChooseFill` may complete the resolution, while the options stay const.
  r.dpi[0] = o.dpi[0];
  r.dpi[1] = o.dpi[1];
  const int picked = PickRequest(o, &r);
  if (picked >= 0) return picked;
  std::string error;
  // Declared here and not in `LoadSource` because the library reads it during `RunExport`.
  HostBuffer source;
  if (!LoadSource(o.dump, &r, &source, &error)) return Failure(kCommand, error);
  if (!ChooseFill(o, &r, &error))
    return UsageError(kCommand, "--fill: " + error);
  ChooseExport(o.right, &r);
  if (!RunExport(&source, &r, &error)) return Failure(kCommand, error);
  // A refused request leaves only the fill in the destination: nothing is
  // written, and the run fails after saying what was asked.
  if (r.rc == 0 && !o.out.empty() &&
      !WriteResult(kCommand, o.out, r.result, o.depth, {o.log, o.dump},
                   o.policy, &error))
    return Failure(kCommand, error);
  // Not tied to the return code, unlike the result above. It comes before the report, so a failed
  // overlay ends the run without one.
  if (!o.overlay.empty() && !DrawOverlay(o, r, &error))
    return Failure(kCommand, "--overlay: " + error);
  PrintReplay(o, r);
  if (r.rc != 0) {
    // Flushes the buffered report so that it comes out ahead of the failure message.
    std::fflush(stdout);
    return Failure(
        kCommand, "the library refused request " + std::to_string(r.index + 1) +
                      " (" + (r.align == 1 ? "fnSkewmend2" : "fnSkewmend3") +
                      " returned " + std::to_string(r.rc) +
                      "), as it did the host's; nothing written");
  }
  if (!o.out.empty())
    std::printf(
        "  result:      the library returned 0; wrote %s (%dx%d, %d bits)\n",
        o.out.c_str(), r.result.width, r.result.height,
        o.depth != 0 ? o.depth : r.result.bpp);
  else
    std::printf("  result:      the library returned 0\n");
  if (!o.overlay.empty()) std::printf("  overlay:     %s\n", o.overlay.c_str());
  return 0;
}

}  // namespace

Command AddReplayCommand(CLI::App* tool) {
  // Shared because the options store into it after this function has returned. The returned `run`
  // holds a reference too, which keeps it alive until the replay is over.
  auto o = std::make_shared<ReplayOptions>();
  CLI::App* app = tool->add_subcommand(
      kCommand,
      "re-runs a request traced in Skewmend.log on the source image the "
      "library dumped\n"
      "Re-runs a deskew request traced in LOG (the library's Skewmend.log, "
      "written with the WriteLog setting) on DUMP, the source image the "
      "library saved for it (skewmendNNN.bmp, with the image setting), and "
      "writes the destination to OUT. The record is rebuilt field by field as "
      "traced, with fresh buffers of the traced row pitches and heights, and "
      "handed to the export the log shows. With --list: only LOG, and the "
      "traced requests are listed.");
  app->add_option("LOG", o->log, "the library's log")->required();
  // Not marked required, since --list goes without it; `Replay` checks for it. A function is used
  // so that a path of unknown image type is refused while parsing, before any file is opened.
  app->add_option_function<std::string>(
      "DUMP",
      [o](const std::string& text) {
        FileFormat format;
        std::string error;
        if (!FormatOfPath(text, &format, &error))
          throw CLI::ValidationError(error);
        o->dump = text;
      },
      "the source image the library dumped for the request");
  AddImagePositional(app, "OUT", "the destination image to write", &o->out)
      ->required(false);
  AddImagePositional(app, "--overlay",
                     "a picture of the request: the "
                     "host's corners, slant and rotation over the scan, and "
                     "where the page landed in the destination (OUT may "
                     "then be left out)",
                     &o->overlay)
      ->required(false)
      ->option_text("PICTURE");
  // Without the override, forms such as --list=false are refused.
  app->add_flag("--list", o->list, "list the traced requests and stop")
      ->disable_flag_override();
  AddValueOption(app, "--request", "N",
                 "which request: 1 the first, 2 the second, ..., -1 the last "
                 "(default), -2 the one before",
                 "1, 2, ... or -1, -2, ... counted from the last",
                 [o](const std::string& text, std::string*) {
                   // kMaxCoordinate serves here merely as a generous bound. Zero lies within it
                   // but names no request, so it is refused separately.
                   return ParseInteger(text, -kMaxCoordinate, kMaxCoordinate,
                                       &o->request) &&
                          o->request != 0;
                 });
  AddFillOption(app,
                "the destination fill, when it should differ from the log's; "
                "the log keeps no fill colour (default white)",
                &o->fill);
  AddThresholdOption(app,
                     "auto fill threshold, which the log does not keep "
                     "(default 200)",
                     &o->threshold);
  AddDpiOption(app,
               "the scan's resolution, which the log does not keep (default: "
               "DUMP's, which the library writes as 300)",
               o->dpi);
  AddAlignOption(app, "the export, when the log does not show it", &o->right);
  AddDepthOption(app, "write OUT at this depth (default: the request's)",
                 &o->depth);
  AddOutputPolicyOptions(app, "OUT or the --overlay PICTURE", &o->policy);
  return {app, [o] { return Replay(*o); }};
}

}  // namespace skewmend::tool
