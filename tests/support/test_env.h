// A private settings key and temporary folder for the tests, set up before
// any test runs, so the real user's are never touched.
#pragma once

#include <cstdint>
#include <string>

namespace skewmend::test {

// Points the temporary folder and the settings at fresh folders, and
// returns the folder that holds them.
std::string IsolateEnvironment();

// The settings key: created and removed by the tests (the library never
// creates it).
void CreateSettingsKey();
void RemoveSettingsKey();
void SetSettingDword(const char* name, std::uint32_t value);
void SetSettingString(const char* name, const char* value);
void RemoveSetting(const char* name);
// False when the value is missing or not a DWORD.
bool GetSettingDword(const char* name, std::uint32_t* value);

// The temporary folder the library sees, with its trailing separator.
std::string TempFolder();
bool FileExists(const std::string& path);
std::string ReadFileBytes(const std::string& path);
void RemoveFile(const std::string& path);

// Holds a file open for writing the way another program writing it would,
// so the library's own open for writing fails.
class ForeignWriter {
 public:
  explicit ForeignWriter(const std::string& path);
  ~ForeignWriter();
  ForeignWriter(const ForeignWriter&) = delete;
  ForeignWriter& operator=(const ForeignWriter&) = delete;
  bool holding() const { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
};

// Points the library's temporary folder at `folder` (with its trailing
// separator) for the scope.
class ScopedTempFolder {
 public:
  explicit ScopedTempFolder(const std::string& folder);
  ~ScopedTempFolder();
  ScopedTempFolder(const ScopedTempFolder&) = delete;
  ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

 private:
  std::string saved_;
};

#ifndef _WIN32
// Limits the size of any file this process writes to `bytes` for the scope,
// as a disk that fills up would: a write past it fails (or writes less)
// instead of raising SIGXFSZ.
class ScopedFileSizeLimit {
 public:
  explicit ScopedFileSizeLimit(std::uint64_t bytes);
  ~ScopedFileSizeLimit();
  ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
  ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

 private:
  std::uint64_t saved_;
  void (*saved_handler_)(int);
};
#endif

// The calling thread's last-error code (errno on Linux).
std::uint32_t LastError();
void SetLastError(std::uint32_t code);

}  // namespace skewmend::test
