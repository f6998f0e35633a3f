#pragma once
// The saved ROM list: one full ROM path per line, written by the build and
// read back at start-up through ordinary intake.

#include <cstddef>
#include <string>
#include <vector>

#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/io/file_system.h"
#include "core/romlist/rom_intake.h"
#include "core/romlist/rom_list.h"

namespace zorbly {

// The line for one ROM path (directory, separator, file name), line end included.
std::string SavedListLine(const std::string& romPath);

struct RestoredLine {
  std::string path;
  IntakeRefusal refusal;
};

struct RestoreReport {
  bool opened = false;
  std::size_t added = 0;
  std::size_t ignoredLines = 0;        // blank or without a separator
  std::size_t overlongLines = 0;       // longer than a line buffer: skipped whole
  std::vector<RestoredLine> refused;   // named a file intake refused
};

// Adds every ROM the list at `path` names, in its order, each line with a
// directory copy of its own. A missing file adds nothing.
RestoreReport RestoreSavedList(FileSystem& fs, const std::string& path,
                               const SettingsDatabase& settings, const TitleDatabase& titles,
                               RomList& list);

}  // namespace zorbly
