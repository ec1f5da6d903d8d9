/*
 * Gives the tests their own settings and temporary folder, with one implementation on the Windows
 * registry and API and another on POSIX folders and files. IsolateEnvironment comes first: it
 * points the environment variables at a new folder, and on POSIX it also fills the path that the
 * settings functions build on. Setters create the settings key when needed, while removing or
 * reading a setting does not. The scoped classes change process-wide state in the constructor and
 * put it back in the destructor.
 */
#include "support/test_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#endif

namespace skewmend::test {

// Tests that the file opens for reading, so one that exists but can't be read counts as absent.
bool FileExists(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in.good();
}

// A missing file gives an empty string, the same as an empty file.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void RemoveFile(const std::string& path) { std::remove(path.c_str()); }

#ifdef _WIN32

namespace {
constexpr char kKeyPath[] = "SOFTWARE\\Tarnwick\\Skewmend";
}

std::string IsolateEnvironment() {
  char base[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof base, base);
  // A return of 0 is a failure, and one of the buffer size or more is the length needed, with no
  // path stored.
  if (length == 0 || length >= sizeof base) std::abort();
  char folder[MAX_PATH + 64];
  std::snprintf(folder, sizeof folder, "%sskewmend-test-%lu-%lu", base,
                GetCurrentProcessId(), GetTickCount());
  if (!CreateDirectoryA(folder, nullptr)) std::abort();
  SetEnvironmentVariableA("TMP", folder);
  SetEnvironmentVariableA("TEMP", folder);
  RemoveSettingsKey();
  return folder;
}

void CreateSettingsKey() {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) == ERROR_SUCCESS)
    RegCloseKey(key);
}

void RemoveSettingsKey() { RegDeleteTreeA(HKEY_CURRENT_USER, kKeyPath); }

static void SetValue(const char* name, DWORD type, const void* data,
                     DWORD size) {
  CreateSettingsKey();
  HKEY key;
  // A failure in CreateSettingsKey goes unreported there and shows up as an abort here.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_WRITE, &key) !=
      ERROR_SUCCESS)
    std::abort();
  RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
}

void SetSettingDword(const char* name, std::uint32_t value) {
  DWORD data = value;
  SetValue(name, REG_DWORD, &data, sizeof data);
}

void SetSettingString(const char* name, const char* value) {
  SetValue(name, REG_SZ, value, static_cast<DWORD>(std::strlen(value) + 1));
}

void RemoveSetting(const char* name) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kKeyPath, 0, KEY_WRITE, &key) !=
      ERROR_SUCCESS)
    return;
  RegDeleteValueA(key, name);
  RegCloseKey(key);
}

bool GetSettingDword(const char* name, std::uint32_t* value) {
  DWORD type = 0, data = 0, size = sizeof data;
  // Any type is accepted so that the type can be checked afterwards; data larger than four bytes
  // fails the call.
  if (RegGetValueA(HKEY_CURRENT_USER, kKeyPath, name, RRF_RT_ANY, &type, &data,
                   &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return false;
  *value = data;
  return true;
}

std::string TempFolder() {
  char path[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof path, path);
  return std::string(path, length);
}

ForeignWriter::ForeignWriter(const std::string& path) {
  // Sharing for reading alone makes another open for writing fail while this handle is open; a
  // missing file is created.
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h != INVALID_HANDLE_VALUE) handle_ = h;
}

ForeignWriter::~ForeignWriter() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

ScopedTempFolder::ScopedTempFolder(const std::string& folder) {
  char saved[4096];
  DWORD n = GetEnvironmentVariableA("TMP", saved, sizeof saved);
  saved_.assign(saved, n < sizeof saved ? n : 0);
  SetEnvironmentVariableA("TMP", folder.c_str());
}

ScopedTempFolder::~ScopedTempFolder() {
  SetEnvironmentVariableA("TMP", saved_.c_str());
}

std::uint32_t LastError() { return GetLastError(); }
// The leading :: reaches the Windows function; without it this one would call itself.
void SetLastError(std::uint32_t code) { ::SetLastError(code); }

#else  // POSIX

namespace {
std::string g_config_home;

std::string KeyFolder() { return g_config_home + "/Tarnwick/Skewmend/"; }

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}
}  // namespace

std::string IsolateEnvironment() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base && *base ? base : "/tmp") + "/skewmend-test-XXXXXX";
  // mkdtemp replaces the X's in place, so pattern then names the new folder.
  if (mkdtemp(&pattern[0]) == nullptr) std::abort();
  std::string temp = pattern + "/tmp";
  g_config_home = pattern + "/config";
  if (mkdir(temp.c_str(), 0700) != 0 || mkdir(g_config_home.c_str(), 0700) != 0)
    std::abort();
  setenv("TMPDIR", temp.c_str(), 1);
  setenv("XDG_CONFIG_HOME", g_config_home.c_str(), 1);
  return pattern;
}

// mkdir makes one level at a time, so the parent comes first; results are ignored because the
// folders may exist already.
void CreateSettingsKey() {
  mkdir((g_config_home + "/Tarnwick").c_str(), 0700);
  mkdir(KeyFolder().c_str(), 0700);
}

void RemoveSettingsKey() {
  std::string folder = KeyFolder();
  // rmdir removes an empty folder only, so a setting stored under a further name must be added to
  // this list.
  for (const char* name : {"WriteLog", "image"})
    unlink((folder + name).c_str());
  rmdir(folder.c_str());
}

void SetSettingDword(const char* name, std::uint32_t value) {
  CreateSettingsKey();
  char text[32];
  // Writes 1 as dword:00000001, the form GetSettingDword parses.
  std::snprintf(text, sizeof text, "dword:%08x\n", value);
  WriteText(KeyFolder() + name, text);
}

void SetSettingString(const char* name, const char* value) {
  CreateSettingsKey();
  WriteText(KeyFolder() + name, value);
}

void RemoveSetting(const char* name) { unlink((KeyFolder() + name).c_str()); }

bool GetSettingDword(const char* name, std::uint32_t* value) {
  std::string text = ReadFileBytes(KeyFolder() + name);
  unsigned v;
  // A missing file reads as empty text and, like text without the dword: prefix, converts nothing.
  if (std::sscanf(text.c_str(), "dword:%8x", &v) != 1) return false;
  *value = v;
  return true;
}

std::string TempFolder() { return std::string(std::getenv("TMPDIR")) + "/"; }

ForeignWriter::ForeignWriter(const std::string& path) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // flock locks are advisory: they stop another opener that also asks for one. LOCK_NB reports a
  // taken lock at once instead of waiting.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return;
  }
  handle_ = new int(fd);
}

ForeignWriter::~ForeignWriter() {
  if (handle_ == nullptr) return;
  close(*static_cast<int*>(handle_));
  delete static_cast<int*>(handle_);
}

ScopedTempFolder::ScopedTempFolder(const std::string& folder)
    : saved_(std::getenv("TMPDIR")) {
  setenv("TMPDIR", folder.c_str(), 1);
}

ScopedTempFolder::~ScopedTempFolder() { setenv("TMPDIR", saved_.c_str(), 1); }

ScopedFileSizeLimit::ScopedFileSizeLimit(std::uint64_t bytes) {
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  saved_ = limit.rlim_cur;
  saved_handler_ = std::signal(SIGXFSZ, SIG_IGN);
  // Only the soft limit changes, so the destructor can raise it again without privileges. The
  // signal is ignored beforehand, since its default action would end the process.
  limit.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::abort();
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
  struct rlimit limit;
  getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_;
  // The limit goes back before the handler, so no write meets the lowered limit with the old
  // handler in place.
  setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, saved_handler_);
}

std::uint32_t LastError() { return static_cast<std::uint32_t>(errno); }
void SetLastError(std::uint32_t code) { errno = static_cast<int>(code); }

#endif

}  // namespace skewmend::test
