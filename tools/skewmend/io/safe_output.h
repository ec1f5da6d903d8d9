// Every file the tool writes goes through here.  The bytes go to a
// temporary file created exclusively (never through a link) in the target's
// folder; once complete it is flushed to disk and renamed over the target.
// A failed or interrupted run leaves an existing target as it was and no
// temporary file behind, and two runs writing one target leave one whole
// file.  "-" is standard output, written only once the file is complete.
#pragma once

#include <string>
#include <vector>

namespace skewmend::tool {

// What a run may replace.
struct OutputPolicy {
  bool overwrite = false;  // an existing file that is not an input
  bool in_place = false;   // a file the run also reads
  // Flushed to disk before it is put in place, so that a crash leaves the
  // old file or the whole new one.  Off for files a run can make again (a
  // report's pictures), where flushing each costs more than making it.
  bool durable = true;
};

// Removes the temporary files still open when SIGINT, SIGTERM or SIGHUP
// arrives, then lets the signal end the process as it would have.
void InstallOutputCleanup();

class SafeOutput {
 public:
  SafeOutput() = default;
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;
  // A temporary file not committed is removed.
  ~SafeOutput();

  // Checks `target` against `policy` (an existing file, one of `inputs`, a
  // folder) and creates the temporary file.  False with a message naming
  // the target.
  bool Open(const std::string& target, const std::vector<std::string>& inputs,
            const OutputPolicy& policy, std::string* error);
  // The temporary file, open for writing; writers may seek.  It stays owned
  // here: a writer that wants its own descriptor duplicates it.
  int fd() const { return fd_; }
  // Flushes, keeps the replaced file's mode and renames into place (or
  // copies to standard output).  Without permission to replace, a target
  // that appeared meanwhile is left as it is and this fails.
  bool Commit(std::string* error);

 private:
  void Discard();
  // The temporary file in `folder` under a name starting with `stem`.
  bool CreateTemporary(const std::string& folder, const std::string& stem,
                       std::string* error);

  std::string target_, temp_;
  int fd_ = -1;
  int slot_ = -1;  // the temporary name's place in the signal cleanup list
  bool replace_ = false;
  bool durable_ = true;
};

// Where the random part of a temporary name comes from; tests plant files
// at the names they make it give.
using TempTagSource = std::string (*)();
void SetTempTagSource(TempTagSource source);  // nullptr: the random one

// Makes the folder `path` unless it is one already (its parent must exist).
// False with a message naming it.
bool MakeFolder(const std::string& path, std::string* error);

// True when `a` and `b` name one existing file.
bool SameFile(const std::string& a, const std::string& b);

// What names a file whatever path reaches it: an existing file's identity
// on its volume, else its folder's full path and its name.  Two paths of
// one key would write one file.
std::string FileKey(const std::string& path);

}  // namespace skewmend::tool
