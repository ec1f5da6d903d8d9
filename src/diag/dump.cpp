#include "diag/dump.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "diag/bitmap.h"
#include "frame/record.h"
#include "frame/settings.h"
#include "frame/temp_path.h"
#include "platform/platform.h"

namespace skewmend {

namespace {

constexpr char kImageCounter[] = "image";
constexpr std::size_t kNameBufferSize = 64;
constexpr std::size_t kPathBufferSize = 260;
constexpr std::size_t kTempFolderLimit = 260;
constexpr int kDumpDpi = 300;

// The dump is written under a name of the writing thread and moved into place
// only once it is whole and its number is used up, so a dump file is always
// complete and the counter advances exactly when one was written: a full
// disk, a held file or a settings key that cannot take the next number
// leaves no file behind and the number for the next request.
void SaveSourceImage(const CallerRecord& rec, std::int32_t counter) {
  char name[kNameBufferSize];
  std::snprintf(name, sizeof name, "skewmend%03d.bmp", counter);
  char path[kPathBufferSize];
  if (!TempFilePath(name, path, sizeof path, kTempFolderLimit)) return;
  // As long as a three-digit name, so any folder that takes the dump takes
  // its partial file too.
  char partial_name[kNameBufferSize];
  std::snprintf(partial_name, sizeof partial_name, "~sm%08X.tmp",
                static_cast<unsigned>(platform::CurrentThreadId()));
  char partial[kPathBufferSize];
  if (!TempFilePath(partial_name, partial, sizeof partial, kTempFolderLimit))
    return;

  // The whole source buffer, not only the page's rectangle.  A record
  // without widths is dumped as wide as the fit-to driver takes it.
  DumpImage image;
  image.width = rec.src_width;
  image.height = rec.fields.srcimg.im_h;
  image.stride = rec.fields.srcimg.rowbytes;
  image.xdpi = kDumpDpi;
  image.ydpi = kDumpDpi;
  image.bpp = rec.fields.bpp;
  image.data = rec.fields.srcimg.addr;
  if (SaveBitmap(partial, &image) != kBitmapOk) {
    platform::RemoveDiagnosticFile(partial);
    return;
  }

  // 32-bit wrap: 0xFFFFFFFF is followed by 0, which ends the dumps.
  const auto next = static_cast<std::uint32_t>(counter) + 1u;
  if (!WriteSettingDword(kImageCounter, next)) {
    platform::RemoveDiagnosticFile(partial);
    return;
  }
  if (!platform::RenameDiagnosticFile(partial, path)) {
    platform::RemoveDiagnosticFile(partial);
    WriteSettingDword(kImageCounter, static_cast<std::uint32_t>(counter));
  }
}

}  // namespace

void DumpSourceImage(const SKEWMEND2* rec) {
  if (rec != nullptr) DumpSourceImage(ReadCallerRecord(*rec));
}

void DumpSourceImage(const CallerRecord& rec) {
  // The host sees the same last-error code as without the dump.
  std::uint32_t saved_error = platform::ThreadLastError();
  std::uint32_t counter = 0;
  if (ReadSettingDword(kImageCounter, &counter) && counter != 0)
    SaveSourceImage(rec, static_cast<std::int32_t>(counter));
  platform::SetThreadLastError(saved_error);
}

}  // namespace skewmend
