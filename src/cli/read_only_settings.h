#pragma once
// The settings as the command line sees them: zorbly.ini of the current
// directory, with values given on the command line taking precedence.
// Writes are dropped, so the command line never changes zorbly.ini.

#include <map>
#include <string>

#include "core/settings/settings_store.h"

namespace zorbly::cli {

class ReadOnlySettings : public SettingsStore {
 public:
  explicit ReadOnlySettings(SettingsStore& file) : file_(file) {}

  void Override(std::string_view key, std::string value) { overrides_[std::string(key)] = std::move(value); }

  int GetInt(std::string_view key, int defaultValue) override;
  std::string GetString(std::string_view key, std::string_view defaultValue, std::size_t size) override;
  bool WriteString(std::string_view, std::string_view) override { return false; }

 private:
  SettingsStore& file_;
  std::map<std::string, std::string, std::less<>> overrides_;
};

}  // namespace zorbly::cli
