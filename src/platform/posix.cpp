// Linux implementation of the platform layer.
//
// Settings: the registry key "SOFTWARE\A\B" is the folder
// $XDG_CONFIG_HOME/A/B (default $HOME/.config/A/B); each value is a file named
// after it, holding "dword:" and eight hex digits (a registry export's
// notation) for a DWORD.  The folder is never created.
//
// Diagnostic files live in a temporary folder that other users may share, and
// may show document content: they are created 0600, never through a symbolic
// link, and written only when they are regular files of ours with one link.
// An exclusive non-blocking flock stands in for "shared for reading only".
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include "platform/platform.h"

namespace skewmend::platform {

struct SettingsKey {
  std::string folder;  // ends in '/'
};

struct File {
  int fd;
};

namespace {

constexpr char kDwordTag[] = "dword:";
constexpr std::size_t kDwordTagLength = sizeof kDwordTag - 1;

bool ConfigHome(std::string* out) {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg != nullptr && *xdg != '\0') {
    *out = xdg;
    return true;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') return false;
  *out = std::string(home) + "/.config";
  return true;
}

// "SOFTWARE\A\B" -> "A/B/"; false for a path outside SOFTWARE or one that
// could climb out of the configuration folder.
bool KeyFolder(const char* key_path, std::string* out) {
  constexpr char kRoot[] = "SOFTWARE\\";
  if (std::strncmp(key_path, kRoot, sizeof kRoot - 1) != 0) return false;
  std::string rest = key_path + sizeof kRoot - 1;
  std::string folder;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('\\', start);
    if (end == std::string::npos) end = rest.size();
    std::string part = rest.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." ||
        part.find('/') != std::string::npos)
      return false;
    folder += part;
    folder += '/';
    start = end + 1;
  }
  *out = folder;
  return true;
}

bool ValueNameIsPlain(const char* name) {
  return *name != '\0' && std::strchr(name, '/') == nullptr &&
         std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

bool ParseDword(const char* text, std::size_t length, std::uint32_t* value) {
  if (length < kDwordTagLength + 8 ||
      std::memcmp(text, kDwordTag, kDwordTagLength) != 0)
    return false;
  std::uint32_t v = 0;
  for (std::size_t i = kDwordTagLength; i < kDwordTagLength + 8; ++i) {
    char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return false;
    v = v << 4 | static_cast<std::uint32_t>(digit);
  }
  std::size_t rest = length - kDwordTagLength - 8;
  const char* tail = text + kDwordTagLength + 8;
  bool newline_only = rest == 0 || (rest == 1 && tail[0] == '\n') ||
                      (rest == 2 && tail[0] == '\r' && tail[1] == '\n');
  if (!newline_only) return false;
  *value = v;
  return true;
}

// A file we may write: a regular file of ours with no other name.
bool IsPrivateRegularFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return false;
  // One that others may write into could hold lines this process never
  // wrote, or lose those it did.
  if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1 ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    errno = EPERM;
    return false;
  }
  return true;
}

}  // namespace

SettingsKey* OpenSettingsKey(const char* path, KeyAccess access) {
  try {  // no exception leaves the library: out of memory, no key
    std::string home, relative;
    if (!ConfigHome(&home) || !KeyFolder(path, &relative)) return nullptr;
    std::string folder = home + "/" + relative;
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    if (access == KeyAccess::kWrite && ::access(folder.c_str(), W_OK) != 0)
      return nullptr;
    return new SettingsKey{std::move(folder)};
  } catch (...) {
    return nullptr;
  }
}

bool QueryValue(SettingsKey* key, const char* name, std::uint32_t* type,
                std::uint32_t* data) {
  if (key == nullptr || !ValueNameIsPlain(name)) return false;
  std::string file;
  try {
    file = key->folder + name;
  } catch (...) {
    return false;
  }
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st;
  char text[64];
  ssize_t length = -1;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    length = read(fd, text, sizeof text);
  close(fd);
  if (length < 0) return false;
  std::uint32_t value;
  if (ParseDword(text, static_cast<std::size_t>(length), &value)) {
    *type = kValueDword;
    *data = value;
  } else {
    *type = kValueString;  // anything else is a value of another kind
  }
  return true;
}

bool SetDwordValue(SettingsKey* key, const char* name, std::uint32_t value) {
  if (key == nullptr || !ValueNameIsPlain(name)) return false;
  std::string target, temp;
  try {
    target = key->folder + name;
    temp = key->folder + "." + name + ".XXXXXX";
  } catch (...) {
    return false;
  }
  int fd = mkostemp(&temp[0], O_CLOEXEC);
  if (fd < 0) return false;
  char text[32];
  int length = std::snprintf(text, sizeof text, "%s%08x\n", kDwordTag, value);
  bool ok = write(fd, text, static_cast<std::size_t>(length)) == length;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

void CloseSettingsKey(SettingsKey* key) { delete key; }

std::size_t TempFolder(char* buf, std::size_t capacity) {
  const char* dir = std::getenv("TMPDIR");
  if (dir == nullptr || *dir == '\0') dir = "/tmp";
  std::size_t length = std::strlen(dir);
  bool needs_slash = dir[length - 1] != '/';
  std::size_t total = length + (needs_slash ? 1 : 0);
  if (capacity == 0) return total + 1;
  if (total + 1 > capacity) {
    buf[0] = '\0';
    return total + 1;
  }
  std::memcpy(buf, dir, length);
  if (needs_slash) buf[length] = '/';
  buf[total] = '\0';
  return total;
}

File* OpenDiagnosticFile(const char* path, FileOpen mode) {
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                0600);
  if (fd < 0) return nullptr;
  // Truncate only once the file is known to be ours and no one else writes.
  bool ok = IsPrivateRegularFile(fd) && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (ok) {
    ok = mode == FileOpen::kTruncate ? ftruncate(fd, 0) == 0
                                     : lseek(fd, 0, SEEK_END) >= 0;
  }
  File* file = ok ? new (std::nothrow) File{fd} : nullptr;
  if (file == nullptr) {
    int saved = errno;
    close(fd);
    errno = saved;
  }
  return file;
}

bool WriteDiagnosticFile(File* file, const void* data, std::size_t size) {
  if (file == nullptr) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(file->fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::int64_t DiagnosticFileOffset(File* file) {
  if (file == nullptr) return -1;
  return lseek(file->fd, 0, SEEK_CUR);
}

bool TruncateDiagnosticFile(File* file, std::int64_t size) {
  if (file == nullptr || size < 0) return false;
  return ftruncate(file->fd, size) == 0 &&
         lseek(file->fd, size, SEEK_SET) == size;
}

bool RenameDiagnosticFile(const char* from, const char* to) {
  return rename(from, to) == 0;  // replaces a planted link, not its target
}

void RemoveDiagnosticFile(const char* path) { unlink(path); }

void CloseDiagnosticFile(File* file) {
  if (file == nullptr) return;
  close(file->fd);  // releases the lock
  delete file;
}

LocalTime Now() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tm;
  time_t seconds = tv.tv_sec;
  localtime_r(&seconds, &tm);
  return LocalTime{tm.tm_year + 1900,
                   tm.tm_mon + 1,
                   tm.tm_mday,
                   tm.tm_hour,
                   tm.tm_min,
                   tm.tm_sec,
                   static_cast<int>(tv.tv_usec / 1000)};
}

std::uint32_t CurrentThreadId() {
  return static_cast<std::uint32_t>(syscall(SYS_gettid));
}

std::uint32_t ThreadLastError() { return static_cast<std::uint32_t>(errno); }

void SetThreadLastError(std::uint32_t code) { errno = static_cast<int>(code); }

bool ShowMessage(const char*, const char*) { return false; }

}  // namespace skewmend::platform
