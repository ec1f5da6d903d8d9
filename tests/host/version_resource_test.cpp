// The DLL's version resource, which Windows shows in the file's properties
// and installers compare, gives the version of the header it was built with.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "skewmend.h"

namespace {

// Looks in one language and code page block only, so a string stored under another block counts as
// missing. Returning "(missing)" lets the caller's comparison fail with a readable value while the
// remaining checks still run.
std::string StringValue(const std::vector<char>& info, const char* name) {
  char* text = nullptr;
  UINT length = 0;
  const std::string path = std::string("\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueA(info.data(), path.c_str(),
                      reinterpret_cast<void**>(&text), &length))
    return "(missing)";
  // The query hands back a pointer into info, so the text is copied to outlive that buffer.
  return std::string(text);
}

TEST(VersionResource, GivesTheHeadersVersion) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(SKEWMEND_LIBRARY_FILE, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(SKEWMEND_LIBRARY_FILE, 0, size, info.data()));

  // Points into info after the query, so info must stay alive and unresized while it is used.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\",
                             reinterpret_cast<void**>(&fixed), &length));
  ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two parts, the first in its high word: version 1.2.3 would give 0x00010002
  // here and 0x00030000 in the LS half.
  for (DWORD ms : {fixed->dwFileVersionMS, fixed->dwProductVersionMS}) {
    EXPECT_EQ(HIWORD(ms), SKEWMEND_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(ms), SKEWMEND_VERSION_MINOR);
  }
  for (DWORD ls : {fixed->dwFileVersionLS, fixed->dwProductVersionLS}) {
    EXPECT_EQ(HIWORD(ls), SKEWMEND_VERSION_PATCH);
    EXPECT_EQ(LOWORD(ls), 0);
  }
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  EXPECT_EQ(StringValue(info, "FileVersion"), SKEWMEND_VERSION_STRING);
  EXPECT_EQ(StringValue(info, "ProductVersion"), SKEWMEND_VERSION_STRING);
  EXPECT_EQ(StringValue(info, "OriginalFilename"), "skewmend.dll");
  EXPECT_EQ(StringValue(info, "ProductName"), "Skewmend");
  // Searching backwards from position 0 can match only at the start, so the rest of the notice is
  // free to change.
  EXPECT_EQ(StringValue(info, "LegalCopyright").rfind("Copyright ", 0), 0u);
}

}  // namespace
