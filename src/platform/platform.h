// The few system services the library needs, behind one small interface:
// the per-user settings key, the temporary folder, diagnostic files, local
// time, the thread id, the thread's last-error code and the message box.
// win32.cpp maps it onto the Win32 API, posix.cpp onto Linux.
#pragma once

#include <cstddef>
#include <cstdint>

namespace skewmend::platform {

// Value types as the Windows registry numbers them.
constexpr std::uint32_t kValueNone = 0;
constexpr std::uint32_t kValueString = 1;
constexpr std::uint32_t kValueDword = 4;

enum class KeyAccess { kRead, kWrite };

struct SettingsKey;  // an open per-user settings key

// Opens `path` (registry notation, e.g. "SOFTWARE\\Vendor\\Product") under the
// current user's settings; never creates it.  Null when it cannot be opened.
SettingsKey* OpenSettingsKey(const char* path, KeyAccess access);

// Queries a value into 4 bytes.  True when the query succeeded; *type is the
// value's type and *data its first four bytes (left as preset otherwise).
// A value longer than four bytes fails.
bool QueryValue(SettingsKey* key, const char* name, std::uint32_t* type,
                std::uint32_t* data);

// Stores a DWORD value; a reader never sees half of it.
bool SetDwordValue(SettingsKey* key, const char* name, std::uint32_t value);

void CloseSettingsKey(SettingsKey* key);

// Writes the temporary folder, ending in its separator, into buf.  Returns
// its length, 0 when the system reports none, or a value of `capacity` or
// more (and buf[0] == 0) when it does not fit.
std::size_t TempFolder(char* buf, std::size_t capacity);

// Diagnostic files: shared for reading only, so a second writer's open
// fails while one holds the file.
enum class FileOpen {
  kAppend,    // open or create, keep content, write at the end
  kTruncate,  // create or truncate
};
struct File;  // an open diagnostic file
File* OpenDiagnosticFile(const char* path, FileOpen mode);  // null on failure
bool WriteDiagnosticFile(File* file, const void* data, std::size_t size);
// Where the next write goes, and cutting the file back to such a place, so a
// write that failed half-way leaves nothing of itself.  -1 / false on failure.
std::int64_t DiagnosticFileOffset(File* file);
bool TruncateDiagnosticFile(File* file, std::int64_t size);
void CloseDiagnosticFile(File* file);
// Moves a finished diagnostic file over `to` in the same folder, replacing
// what was there; removes one that will not be finished.
bool RenameDiagnosticFile(const char* from, const char* to);
void RemoveDiagnosticFile(const char* path);

struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};
LocalTime Now();

std::uint32_t CurrentThreadId();

// The calling thread's last-error code (errno on Linux).
std::uint32_t ThreadLastError();
void SetThreadLastError(std::uint32_t code);

// Shows a modal message with an OK button and no owner window.  Returns
// false where there is no window system to show it on.
bool ShowMessage(const char* text, const char* caption);

}  // namespace skewmend::platform
