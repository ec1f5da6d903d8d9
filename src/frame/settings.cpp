/*
 * Each call opens the settings key, uses it and closes it again, so no key stays open between
 * calls.
 */
#include "frame/settings.h"

#include "platform/platform.h"

namespace skewmend {

bool ReadSettingDword(const char* name, std::uint32_t* value) {
  platform::SettingsKey* key =
      platform::OpenSettingsKey(kSettingsKey, platform::KeyAccess::kRead);
  if (key == nullptr) return false;
  std::uint32_t type = platform::kValueDword;
  std::uint32_t data = 0;
  bool ok = platform::QueryValue(key, name, &type, &data);
  platform::CloseSettingsKey(key);
  // A query also succeeds for values of other types, so the type is checked before *value is
  // touched.
  if (!ok || type != platform::kValueDword) return false;
  *value = data;
  return true;
}

bool WriteSettingDword(const char* name, std::uint32_t value) {
  platform::SettingsKey* key =
      platform::OpenSettingsKey(kSettingsKey, platform::KeyAccess::kWrite);
  if (key == nullptr) return false;
  // The result is held so the key is closed after a failed store too.
  bool ok = platform::SetDwordValue(key, name, value);
  platform::CloseSettingsKey(key);
  return ok;
}

}  // namespace skewmend
