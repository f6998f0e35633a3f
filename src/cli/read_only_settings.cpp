#include "cli/read_only_settings.h"

#include <cstdlib>

namespace zorbly::cli {

int ReadOnlySettings::GetInt(std::string_view key, int defaultValue) {
  if (auto it = overrides_.find(key); it != overrides_.end()) return std::atoi(it->second.c_str());
  return file_.GetInt(key, defaultValue);
}

std::string ReadOnlySettings::GetString(std::string_view key, std::string_view defaultValue,
                                        std::size_t size) {
  if (auto it = overrides_.find(key); it != overrides_.end())
    return size == 0 ? std::string() : it->second.substr(0, size - 1);
  return file_.GetString(key, defaultValue, size);
}

}  // namespace zorbly::cli
