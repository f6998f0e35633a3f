#pragma once
// Settings through the system's private-profile functions: the same INI file
// the portable store reads and writes, handled by Windows itself. Paths and
// values are narrow strings in the process's code page.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/settings/settings_store.h"

namespace zorbly::win32 {

class ProfileSettingsStore : public SettingsStore {
 public:
  explicit ProfileSettingsStore(std::string path,
                                std::string section = std::string(kSettingsSection));

  // Decimal digits at the start of the value, as the portable store reads
  // them: a sign or other character first gives 0, past INT_MAX gives INT_MAX.
  int GetInt(std::string_view key, int defaultValue) override;
  std::string GetString(std::string_view key, std::string_view defaultValue,
                        std::size_t size) override;
  // False, with the file untouched, when the key or value would not survive
  // as one line (a line end or NUL, or a key that is empty, holds '=' or
  // starts with '[' or ';'), or when the system refuses the write.
  bool WriteString(std::string_view key, std::string_view value) override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string section_;
};

// `name` resolved against the current directory (GetFullPathNameA); `name`
// itself when that fails. Any length.
std::string FullPathInCurrentDirectory(std::string_view name);

}  // namespace zorbly::win32
