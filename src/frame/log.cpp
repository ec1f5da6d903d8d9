#include "frame/log.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/settings.h"
#include "frame/temp_path.h"
#include "platform/platform.h"

namespace skewmend {

namespace {

constexpr char kLogFileName[] = "Skewmend.log";
constexpr std::size_t kPathSize = 261;
constexpr std::size_t kTempFolderLimit = 260;
constexpr std::size_t kBufferStep = 1024;

// The first calls may come from several threads at once.  Reading the
// setting twice does no harm, so the answer is simply published; the path is
// built in each caller's own buffer and published once, whole.
enum : int { kUnknown, kOff, kOn };
std::atomic<int> g_log_state{kUnknown};

enum : int { kPathUnset, kPathPublishing, kPathReady, kPathUnavailable };
std::atomic<int> g_path_state{kPathUnset};
char g_path[kPathSize];

// Reading the setting keeps the last-error code, as every log call does.
bool ReadWriteLogSetting() {
  std::uint32_t saved_error = platform::ThreadLastError();
  std::uint32_t value = 0;
  bool on = ReadSettingDword("WriteLog", &value) && value != 0;
  platform::SetThreadLastError(saved_error);
  return on;
}

// The log path, or null when it does not fit.  `scratch` holds the path for
// a caller that loses the race to publish it.
const char* LogPath(char (&scratch)[kPathSize]) {
  int state = g_path_state.load(std::memory_order_acquire);
  if (state == kPathReady) return g_path;
  if (state == kPathUnavailable) return nullptr;
  if (!TempFilePath(kLogFileName, scratch, kPathSize, kTempFolderLimit)) {
    g_path_state.store(kPathUnavailable, std::memory_order_release);
    return nullptr;
  }
  int expected = kPathUnset;
  if (g_path_state.compare_exchange_strong(expected, kPathPublishing,
                                           std::memory_order_acq_rel)) {
    std::memcpy(g_path, scratch, kPathSize);
    g_path_state.store(kPathReady, std::memory_order_release);
  }
  return scratch;
}

void AppendLine(const char* message) {
  platform::LocalTime t = platform::Now();
  char scratch[kPathSize];
  const char* path = LogPath(scratch);
  if (path == nullptr) return;
  platform::File* file =
      platform::OpenDiagnosticFile(path, platform::FileOpen::kAppend);
  if (file == nullptr) return;  // another writer holds it: drop the line
  char prefix[64];
  int length = std::snprintf(
      prefix, sizeof prefix,
      "\r\n%4d/%2d/%2d %2d:%02d:%02d.%03d   Thread ID(%8X) : ", t.year, t.month,
      t.day, t.hour, t.minute, t.second, t.millisecond,
      static_cast<unsigned>(platform::CurrentThreadId()));
  if (length > 0) {
    std::size_t prefix_length = static_cast<std::size_t>(length) < sizeof prefix
                                    ? static_cast<std::size_t>(length)
                                    : sizeof prefix - 1;
    // A line the disk cannot take whole is taken back, so the log never
    // holds half of one.
    const std::int64_t end = platform::DiagnosticFileOffset(file);
    if (!platform::WriteDiagnosticFile(file, prefix, prefix_length) ||
        !platform::WriteDiagnosticFile(file, message, std::strlen(message)))
      platform::TruncateDiagnosticFile(file, end);
  }
  platform::CloseDiagnosticFile(file);
}

}  // namespace

bool LogEnabled() {
  int state = g_log_state.load(std::memory_order_acquire);
  if (state == kUnknown) {
    state = ReadWriteLogSetting() ? kOn : kOff;
    g_log_state.store(state, std::memory_order_release);
  }
  return state == kOn;
}

void LogMessage(const char* format, ...) {
  if (!LogEnabled()) return;
  std::uint32_t saved_error = platform::ThreadLastError();
  std::size_t size = kBufferStep;
  char* buffer = static_cast<char*>(std::malloc(size));
  while (buffer != nullptr) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n >= 0 && static_cast<std::size_t>(n) <= size - 1) break;  // fits
    std::free(buffer);
    buffer = nullptr;
    // Grow in steps of the first size, straight to the one that fits when
    // the formatter tells how long the message is.
    std::size_t needed = n >= 0 ? static_cast<std::size_t>(n) + 1 : size + 1;
    std::size_t grown = (needed + kBufferStep - 1) / kBufferStep * kBufferStep;
    if (grown > static_cast<std::size_t>(INT_MAX)) break;
    size = grown;
    buffer = static_cast<char*>(std::malloc(size));
  }
  if (buffer != nullptr) {
    AppendLine(buffer);
    std::free(buffer);
  }
  platform::SetThreadLastError(saved_error);
}

void ResetLogStateForTesting() {
  g_log_state.store(kUnknown);
  g_path[0] = '\0';
  g_path_state.store(kPathUnset);
}

}  // namespace skewmend
