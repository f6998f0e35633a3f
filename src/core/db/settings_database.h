#pragma once
// CRC-32 -> SettingsRecord, loaded from and written back to a Famicart list.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/db/title_database.h"
#include "core/io/file_system.h"

namespace zorbly {

// Longest title a record holds.
inline constexpr std::size_t kSettingsTitleLength = 31;

struct SettingsRecord {
  std::string title;  // at most 31 characters
  int colorCode = 0;  // 0 none, 1 "Red", 2 "Yellow", 3 "Green"
  std::optional<std::string> details;
  std::int32_t flags = 0;
  std::int32_t followAddress = 0;
};

// The colour column: 0 is the empty name; only "Red", "Yellow" and "Green",
// spelt exactly so, give 1 to 3. Codes outside 1..3 write as the empty name.
int ColorCodeFromName(std::string_view name);
std::string_view ColorNameFromCode(int colorCode);

enum class DatabaseFileKind { kNone = 0, kGoodNes = 1, kFamicart = 2 };

class SettingsDatabase {
 public:
  const SettingsRecord* FindSettings(std::uint32_t crc) const;
  // Sets title (cut to 31 characters and at a NUL), flags and follow address
  // under crc; a record already there keeps its colour and details.
  void UpdateSettingsFromEntry(std::uint32_t crc, std::string_view title, std::int32_t flags,
                               std::int32_t followAddress);
  std::size_t size() const { return records_.size(); }
  const std::map<std::uint32_t, SettingsRecord>& records() const { return records_; }

 private:
  friend DatabaseFileKind ReadDatabaseFile(FileSystem&, const std::string&, SettingsDatabase&,
                                           TitleDatabase&);
  std::map<std::uint32_t, SettingsRecord> records_;
};

// Recognises the file: a first line starting with 'C' is a Famicart list,
// loaded into `settings` (kFamicart); anything else goes to
// titles.ReadGoodNesFile (kGoodNes on success). kNone when neither.
DatabaseFileKind ReadDatabaseFile(FileSystem& fs, const std::string& path,
                                  SettingsDatabase& settings, TitleDatabase& titles);

enum class SettingsFileWrite {
  kWritten,
  kSkippedNoPath,       // empty famicart setting
  kSkippedNotFamicart,  // the existing file is not a Famicart list; left alone
  kFailed,              // unreadable, or couldn't be created or written; the old file stays
};

// Rewrites the Famicart list at `path` (all records, ascending unsigned CRC)
// through a temporary file renamed over it. An existing file whose first line
// does not start with 'C' is some other file and is left alone; an empty one
// is written. Lines end in CR LF. Characters that would break the line
// layout (0xAC, CR, LF) are written as blanks.
SettingsFileWrite WriteSettingsFile(FileSystem& fs, const std::string& path,
                                    const SettingsDatabase& settings);

}  // namespace zorbly
