// Win32 implementation of the platform layer, and the DLL entry point.
#include <windows.h>

#include "platform/platform.h"

namespace skewmend::platform {

namespace {
// Wraps registry, file, clock, error-code and message-box calls so that callers see only opaque
// pointers and plain types. SettingsKey and File are never real objects: their pointers are the
// Win32 handles themselves, cast back on use. Whatever an open call returns must go to the
// matching close call, and null stands for a failed open.
HKEY AsHkey(SettingsKey* key) { return reinterpret_cast<HKEY>(key); }
HANDLE AsHandle(File* file) { return reinterpret_cast<HANDLE>(file); }
}  // namespace

SettingsKey* OpenSettingsKey(const char* path, KeyAccess access) {
  HKEY key = nullptr;
  // KEY_WRITE carries no right to query, so QueryValue needs a key opened with kRead.
  REGSAM sam = access == KeyAccess::kRead ? KEY_READ : KEY_WRITE;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, sam, &key) != ERROR_SUCCESS)
    return nullptr;
  return reinterpret_cast<SettingsKey*>(key);
}

bool QueryValue(SettingsKey* key, const char* name, std::uint32_t* type,
                std::uint32_t* data) {
  DWORD value_type = *type;
  DWORD value = *data;
  // Room for four bytes only: a longer value fails and leaves both outputs untouched. The type is
  // passed back unchecked, so the caller must test it.
  DWORD size = sizeof value;
  if (RegQueryValueExA(AsHkey(key), name, nullptr, &value_type,
                       reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
    return false;
  *type = value_type;
  *data = value;
  return true;
}

bool SetDwordValue(SettingsKey* key, const char* name, std::uint32_t value) {
  DWORD data = value;
  return RegSetValueExA(AsHkey(key), name, 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&data),
                        sizeof data) == ERROR_SUCCESS;
}

void CloseSettingsKey(SettingsKey* key) {
  if (key != nullptr) RegCloseKey(AsHkey(key));
}

std::size_t TempFolder(char* buf, std::size_t capacity) {
  DWORD length = GetTempPathA(static_cast<DWORD>(capacity), buf);
  // On success the length excludes the terminator; when buf is too small it is the size needed,
  // terminator included. A 12-character path with capacity 10 gives 13, so buf is emptied.
  if (length >= capacity && capacity > 0) buf[0] = '\0';
  return length;
}

File* OpenDiagnosticFile(const char* path, FileOpen mode) {
  DWORD disposition = mode == FileOpen::kAppend ? OPEN_ALWAYS : CREATE_ALWAYS;
  // Others may read the file while it is open, but renaming or deleting it fails until the handle
  // is closed.
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // 0xFFFFFFFF is also the low half of a valid offset, so only the last error tells failure apart.
  if (mode == FileOpen::kAppend &&
      SetFilePointer(handle, 0, nullptr, FILE_END) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    // CloseHandle may overwrite the error the caller will want to read.
    DWORD error = GetLastError();
    CloseHandle(handle);
    ::SetLastError(error);
    return nullptr;
  }
  return reinterpret_cast<File*>(handle);
}

bool WriteDiagnosticFile(File* file, const void* data, std::size_t size) {
  DWORD written = 0;
  return ::WriteFile(AsHandle(file), data, static_cast<DWORD>(size), &written,
                     nullptr) != FALSE &&
         written == size;
}

std::int64_t DiagnosticFileOffset(File* file) {
  LARGE_INTEGER zero{}, offset{};
  // Moving by zero bytes reports the position without changing it.
  if (file == nullptr ||
      !SetFilePointerEx(AsHandle(file), zero, &offset, FILE_CURRENT))
    return -1;
  return offset.QuadPart;
}

bool TruncateDiagnosticFile(File* file, std::int64_t size) {
  LARGE_INTEGER to{};
  to.QuadPart = size;
  return file != nullptr && size >= 0 &&
         SetFilePointerEx(AsHandle(file), to, nullptr, FILE_BEGIN) &&
         SetEndOfFile(AsHandle(file));
}

void CloseDiagnosticFile(File* file) {
  if (file != nullptr) CloseHandle(AsHandle(file));
}

bool RenameDiagnosticFile(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != FALSE;
}

void RemoveDiagnosticFile(const char* path) { DeleteFileA(path); }

LocalTime Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LocalTime{t.wYear,   t.wMonth,  t.wDay,         t.wHour,
                   t.wMinute, t.wSecond, t.wMilliseconds};
}

std::uint32_t CurrentThreadId() { return GetCurrentThreadId(); }

std::uint32_t ThreadLastError() { return GetLastError(); }

void SetThreadLastError(std::uint32_t code) { ::SetLastError(code); }

bool ShowMessage(const char* text, const char* caption) {
  MessageBoxA(nullptr, text, caption, MB_OK);
  return true;
}

}  // namespace skewmend::platform

// The library keeps no per-thread or per-process resources to set up.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
