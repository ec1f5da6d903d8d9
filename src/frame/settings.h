// The per-user settings key and its DWORD values.
#pragma once

#include <cstdint>

namespace skewmend {

// Under the current user's settings; the library never creates it.
inline constexpr char kSettingsKey[] = "SOFTWARE\\Tarnwick\\Skewmend";

// Reads a DWORD value with read access.  False when the key does not open,
// the value is missing, longer than four bytes or of another type.
bool ReadSettingDword(const char* name, std::uint32_t* value);

// Stores a DWORD value with write access; false when the key does not open.
bool WriteSettingDword(const char* name, std::uint32_t value);

}  // namespace skewmend
