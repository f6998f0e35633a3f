#pragma once
// Paths stored in the settings. A stored path longer than its key takes is
// refused whole: cut short it would name some other file.

#include <optional>
#include <string>

#include "core/settings/setting_keys.h"
#include "core/settings/settings_store.h"

namespace zorbly {

// The key's value (or its default); nullopt when it is longer than the
// key's readSize - 1 characters.
inline std::optional<std::string> GetSettingPath(SettingsStore& store, const SettingKey& key) {
  std::string path = store.GetString(key.name, key.defaultValue, key.readSize + 1);
  if (path.size() > key.readSize - 1) return std::nullopt;
  return path;
}

}  // namespace zorbly
