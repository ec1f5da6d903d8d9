#include "io/safe_output.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#ifdef _WIN32
#include <direct.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace skewmend::tool {

namespace {

#ifdef _WIN32
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_BINARY;
int Fsync(int fd) { return _commit(fd); }
#else
constexpr int kCreateFlags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
int Fsync(int fd) { return fsync(fd); }
#endif

// Temporary names the signal handler removes.  A slot is claimed by a
// compare-exchange, its name written, then published; the handler reads only
// published names and calls only unlink, which is safe in a handler.
constexpr int kCleanupSlots = 256;
constexpr std::size_t kNameBytes = 4096;
enum SlotState : int { kFree, kClaimed, kPublished };
std::atomic<int> g_slot_state[kCleanupSlots];
char g_slot_name[kCleanupSlots][kNameBytes];

int PublishTempName(const std::string& name) {
  if (name.size() >= kNameBytes) return -1;
  for (int i = 0; i < kCleanupSlots; ++i) {
    int expected = kFree;
    if (g_slot_state[i].compare_exchange_strong(expected, kClaimed)) {
      std::memcpy(g_slot_name[i], name.c_str(), name.size() + 1);
      g_slot_state[i].store(kPublished);
      return i;
    }
  }
  return -1;  // more writers than slots: still safe, only not on a signal
}

void WithdrawTempName(int slot) {
  if (slot >= 0) g_slot_state[slot].store(kFree);
}

extern "C" void RemoveTempFilesAndDie(int sig) {
  for (int i = 0; i < kCleanupSlots; ++i)
    if (g_slot_state[i].load() == kPublished) {
#ifdef _WIN32
      _unlink(g_slot_name[i]);
#else
      unlink(g_slot_name[i]);
#endif
    }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::string Folder(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string BaseName(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The bytes a temporary name adds to the target's: a dot before it, and a
// dot, the ten-letter tag and ".tmp" after.
constexpr std::size_t kTempNameExtra = 16;
constexpr std::size_t kMaxNameBytes = 255;  // a name in a folder, as most file
                                            // systems allow

// The temporary name's start: the target's name behind a dot, cut where the
// whole would be longer than a folder takes, so that a target of a long
// name can still be written.
std::string TempStem(const std::string& name) {
  return "." +
         name.substr(0, std::min(name.size(), kMaxNameBytes - kTempNameExtra));
}

bool IsLink(const std::string& path) {
#ifdef _WIN32
  (void)path;
  return false;
#else
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
#endif
}

// Nobody may write it (a file made read-only to keep it, as root's
// chmod a-w), or this user may not.
bool IsReadOnly(const std::string& path, const struct stat& st) {
#ifdef _WIN32
  return (st.st_mode & _S_IWRITE) == 0 || _access(path.c_str(), 2) != 0;
#else
  return (st.st_mode & 0222) == 0 || access(path.c_str(), W_OK) != 0;
#endif
}

std::string RandomTag() {
  static std::atomic<unsigned> counter{0};
  static const unsigned seed = std::random_device{}();
  std::mt19937_64 mix(
      seed ^
      static_cast<unsigned>(
          std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (counter.fetch_add(1) * 0x9E3779B9u));
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string tag;
  for (int i = 0; i < 10; ++i) tag += kAlphabet[mix() % 36];
  return tag;
}

std::atomic<TempTagSource> g_tag_source{RandomTag};

// A temporary file for standard output: anywhere private will do.
std::string ScratchFolder() {
#ifdef _WIN32
  char buffer[MAX_PATH + 1];
  const DWORD n = GetTempPathA(sizeof buffer, buffer);
  return n > 0 && n < sizeof buffer ? std::string(buffer, n) : "";
#else
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
#endif
}

bool CopyToStandardOutput(int fd, std::string* error) {
#ifdef _WIN32
  _setmode(1, _O_BINARY);
  if (_lseek(fd, 0, SEEK_SET) != 0) {
#else
  if (lseek(fd, 0, SEEK_SET) != 0) {
#endif
    *error = std::string("standard output: ") + std::strerror(errno);
    return false;
  }
  char buffer[1 << 16];
  for (;;) {
    const auto n = read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      *error = std::string("standard output: ") + std::strerror(errno);
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const auto put = write(1, buffer + done, n - done);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        *error = std::string("standard output: ") + std::strerror(errno);
        return false;
      }
      done += put;
    }
  }
}

// Renames without replacing: fails with EEXIST when `to` exists.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  errno = GetLastError() == ERROR_ALREADY_EXISTS ||
                  GetLastError() == ERROR_FILE_EXISTS
              ? EEXIST
              : EIO;
  return -1;
#else
  // A second name, then the first removed: link never replaces.
  if (link(from.c_str(), to.c_str()) == 0) {
    unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return -1;
  // A file system without hard links: look, then rename.
  struct stat st;
  if (lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from.c_str(), to.c_str());
#endif
}

int RenameReplacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
  if (MoveFileExA(from.c_str(), to.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return 0;
  errno = EIO;
  return -1;
#else
  return std::rename(from.c_str(), to.c_str());
#endif
}

void SyncFolder(const std::string& folder) {
#ifndef _WIN32
  const int dir = open(folder.empty() ? "." : folder.c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
#else
  (void)folder;
#endif
}

}  // namespace

void InstallOutputCleanup() {
  std::signal(SIGINT, RemoveTempFilesAndDie);
  std::signal(SIGTERM, RemoveTempFilesAndDie);
#ifndef _WIN32
  // Every other signal that ends a process unless handled, but for the
  // profiler's.
  for (int sig : {SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU,
                  SIGVTALRM})
    std::signal(sig, RemoveTempFilesAndDie);
  // A file grown past `ulimit -f` fails its write (EFBIG) and is reported
  // and removed like any failed file, instead of ending the run.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

void SetTempTagSource(TempTagSource source) {
  g_tag_source.store(source != nullptr ? source : RandomTag);
}

bool SameFile(const std::string& a, const std::string& b) {
#ifdef _WIN32
  // The volume and file index name a file whatever path reaches it.
  auto identity = [](const std::string& path, BY_HANDLE_FILE_INFORMATION* id) {
    HANDLE h = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = GetFileInformationByHandle(h, id) != 0;
    CloseHandle(h);
    return ok;
  };
  BY_HANDLE_FILE_INFORMATION ia, ib;
  return identity(a, &ia) && identity(b, &ib) &&
         ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
         ia.nFileIndexHigh == ib.nFileIndexHigh &&
         ia.nFileIndexLow == ib.nFileIndexLow;
#else
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
#endif
}

std::string FileKey(const std::string& path) {
#ifdef _WIN32
  HANDLE h = CreateFileA(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION id;
    const bool known = GetFileInformationByHandle(h, &id) != 0;
    CloseHandle(h);
    if (known)
      return "file " + std::to_string(id.dwVolumeSerialNumber) + ":" +
             std::to_string(id.nFileIndexHigh) + ":" +
             std::to_string(id.nFileIndexLow);
  }
  // Windows names are the same in any case.
  char full[MAX_PATH + 1];
  const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  std::string name = n > 0 && n < sizeof full ? std::string(full, n) : path;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return "name " + name;
#else
  struct stat st;
  if (stat(path.c_str(), &st) == 0)
    return "file " + std::to_string(st.st_dev) + ":" +
           std::to_string(st.st_ino);
  // Not there yet: the folder, through any links, and the name in it.
  const std::string folder = Folder(path);
  char* full = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  const std::string key = "name " +
                          (full != nullptr ? std::string(full) : folder) + "/" +
                          BaseName(path);
  std::free(full);
  return key;
#endif
}

SafeOutput::~SafeOutput() { Discard(); }

void SafeOutput::Discard() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!temp_.empty()) {
#ifdef _WIN32
    _unlink(temp_.c_str());
#else
    unlink(temp_.c_str());
#endif
  }
  temp_.clear();
  WithdrawTempName(slot_);
  slot_ = -1;
}

namespace {

// Whether `target` may be replaced under `policy` (`inputs` are the files
// the run reads): false with a message naming it when not.  `replaced`
// receives the file there, when there is one.
bool MayWrite(const std::string& target, const std::vector<std::string>& inputs,
              const OutputPolicy& policy, std::optional<struct stat>* replaced,
              std::string* error) {
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    if (IsLink(target) && !policy.overwrite) {
      *error = target +
               ": is a link to a file that does not exist; give --overwrite "
               "(-f) to replace the link";
      return false;
    }
    return true;
  }
  if (S_ISDIR(st.st_mode)) {
    *error = target + ": is a folder, not a file to write";
    return false;
  }
  // Renaming over a pipe or a device would put a plain file in its place
  // (as root, over /dev/null) and feed it nothing.
  if (!S_ISREG(st.st_mode)) {
    *error = target +
             ": is not a regular file (a pipe, a device or the like), which "
             "skewmend does not replace; give another name, or '-' for "
             "standard output";
    return false;
  }
  bool is_input = false;
  for (const std::string& in : inputs)
    if (in != "-" && SameFile(in, target)) is_input = true;
  if (is_input && !policy.in_place) {
    *error = target +
             ": is also an input; give --in-place to replace it with the "
             "result";
    return false;
  }
  if (!is_input && !policy.overwrite) {
    *error = target + ": exists; give --overwrite (-f) to replace it";
    return false;
  }
  if (is_input && !policy.overwrite && IsReadOnly(target, st)) {
    *error = target +
             ": is read-only; give --overwrite (-f) as well to replace it "
             "with the result";
    return false;
  }
  *replaced = st;
  return true;
}

// The new file takes the replaced one's owner where this run may give it
// (root may; a user may keep a group of theirs), then its mode, which a
// change of owner can clear; a new file the usual mode.
void TakeOwnerAndMode(int fd, const std::optional<struct stat>& replaced) {
#ifndef _WIN32
  if (replaced && fchown(fd, replaced->st_uid, replaced->st_gid) != 0 &&
      fchown(fd, static_cast<uid_t>(-1), replaced->st_gid) != 0) {
    // Not permitted: the new file is this user's, as any file they make.
  }
  mode_t mode = 0666;
  if (replaced) {
    mode = replaced->st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  fchmod(fd, mode);
#else
  // Windows keeps no Unix mode or owner to carry over.
  (void)fd;
  (void)replaced;
#endif
}

}  // namespace

bool SafeOutput::Open(const std::string& target,
                      const std::vector<std::string>& inputs,
                      const OutputPolicy& policy, std::string* error) {
  Discard();
  target_ = target;
  const bool to_stdout = target == "-";
  std::optional<struct stat> replaced;
  if (!to_stdout) {
    if (!MayWrite(target, inputs, policy, &replaced, error)) return false;
    // Leave to replace covers a file that appears while this run writes.
    replace_ = policy.overwrite || policy.in_place;
    durable_ = policy.durable;
  }
  const std::string folder = to_stdout ? ScratchFolder() : Folder(target);
  if (!CreateTemporary(folder,
                       TempStem(to_stdout ? std::string("skewmend-stdout")
                                          : BaseName(target)),
                       error))
    return false;
  if (!to_stdout) {
    TakeOwnerAndMode(fd_, replaced);
  } else {
#ifndef _WIN32
    // Nobody else needs its name.
    unlink(temp_.c_str());
    temp_.clear();
    WithdrawTempName(slot_);
    slot_ = -1;
#endif
  }
  return true;
}

bool SafeOutput::CreateTemporary(const std::string& folder,
                                 const std::string& stem, std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        folder + stem + "." + g_tag_source.load()() + ".tmp";
    // The name is public before the file exists: a signal between the two
    // finds nothing to remove, never someone else's file, because the
    // exclusive create below refuses any name that already exists.
    slot_ = PublishTempName(name);
    fd_ = open(name.c_str(), kCreateFlags, 0600);
    if (fd_ >= 0) {
      temp_ = name;
      return true;
    }
    WithdrawTempName(slot_);
    slot_ = -1;
    if (errno != EEXIST) {
      *error = target_ + ": cannot create a temporary file in " +
               (folder.empty() ? std::string(".") : folder) + ": " +
               std::strerror(errno);
      return false;
    }
  }
  *error = target_ + ": cannot find a free temporary name in " + folder;
  return false;
}

bool SafeOutput::Commit(std::string* error) {
  if (fd_ < 0) {
    *error = target_ + ": nothing was written";
    return false;
  }
  if (target_ == "-") {
    const bool ok = CopyToStandardOutput(fd_, error);
    Discard();
    return ok;
  }
  if (durable_ && Fsync(fd_) != 0) {
    *error = target_ + ": cannot flush to disk: " + std::strerror(errno);
    Discard();
    return false;
  }
  close(fd_);
  fd_ = -1;
  const int rc = replace_ ? RenameReplacing(temp_, target_)
                          : RenameNoReplace(temp_, target_);
  if (rc != 0) {
    *error = errno == EEXIST
                 ? target_ +
                       ": appeared while this run was writing it (another "
                       "run?); left as it is, give --overwrite (-f) to "
                       "replace it"
                 : target_ + ": cannot put the file in place: " +
                       std::strerror(errno);
    Discard();
    return false;
  }
  temp_.clear();
  WithdrawTempName(slot_);
  slot_ = -1;
  if (durable_) SyncFolder(Folder(target_));
  return true;
}

bool MakeFolder(const std::string& path, std::string* error) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if ((st.st_mode & S_IFMT) == S_IFDIR) return true;
    *error = path + ": is not a folder";
    return false;
  }
#ifdef _WIN32
  const int made = _mkdir(path.c_str());
#else
  const int made = mkdir(path.c_str(), 0777);
#endif
  if (made != 0) {
    *error = path + ": cannot make the folder: " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace skewmend::tool
