#pragma once
// The program's settings: section "config" of "zorbly.ini". Nothing is
// cached; every read goes to the store and every write goes to it at once.

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbly {

inline constexpr std::string_view kSettingsSection = "config";
inline constexpr std::string_view kSettingsFileName = "zorbly.ini";
inline constexpr std::string_view kSavedListFileName = "saved.txt";
inline constexpr std::string_view kDefaultFamicartFileName = "goodFamicart.lst";

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The integer at the start of the stored value (a value not starting with
  // a digit gives 0), or defaultValue when the key, section or file is missing.
  virtual int GetInt(std::string_view key, int defaultValue) = 0;
  // The stored value or defaultValue, cut to size - 1 characters (size is
  // the caller's buffer size, as in the key table).
  virtual std::string GetString(std::string_view key, std::string_view defaultValue,
                                std::size_t size) = 0;
  // Replaces the key's value or adds the key; creates section and file when
  // missing. False when the write failed; the window ignores it and goes on.
  virtual bool WriteString(std::string_view key, std::string_view value) = 0;
};

}  // namespace zorbly
