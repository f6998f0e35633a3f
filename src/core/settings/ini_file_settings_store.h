#pragma once
// Settings kept in one section of an INI file, read and written the way the
// platform's private-profile functions do it: section and key names compare
// without regard to ASCII case, values lose surrounding blanks and one pair
// of matching quotes, and the first matching section and key count. The
// file is read once, at the first read, in one pass; every write goes to the
// file at once, rewriting the file as it is then (keeping all other lines
// byte for byte) and updating what later reads see.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/io/file_system.h"
#include "core/settings/settings_store.h"

namespace zorbly {

class IniFileSettingsStore : public SettingsStore {
 public:
  IniFileSettingsStore(FileSystem& fs, std::string path,
                       std::string section = std::string(kSettingsSection));

  // Decimal digits at the start of the value; a value not starting with a
  // digit (a sign included) gives 0, and a number above INT_MAX gives INT_MAX.
  int GetInt(std::string_view key, int defaultValue) override;
  std::string GetString(std::string_view key, std::string_view defaultValue,
                        std::size_t size) override;
  // False, with the file untouched, when the file can't be read or written,
  // or when key or value would not survive as one line (a line end or NUL,
  // or a key that is empty, holds '=' or starts with '[' or ';').
  bool WriteString(std::string_view key, std::string_view value) override;

  const std::string& path() const { return path_; }

 private:
  // Lower-case key -> value as stored (trimmed, still quoted).
  using Values = std::map<std::string, std::string, std::less<>>;
  const Values& Load();
  void Collect(std::string_view text);
  std::optional<std::string_view> Find(std::string_view key);

  FileSystem& fs_;
  std::string path_;
  std::string section_;
  std::optional<Values> values_;
};

}  // namespace zorbly
