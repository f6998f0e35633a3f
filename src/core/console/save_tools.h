#pragma once
// The save tools: backup, verify, restore and erase of the console's backup
// memory. What the console holds is read whole through the checked read; a
// restore or an erase first keeps it in a new file, confirmed equal to the
// console, and only then writes; a cancel while writing puts the kept copy
// back. Each ends with a report that says what the console and the files
// now hold.

#include <string>

#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "core/console/tool_report.h"
#include "core/console/tool_status.h"
#include "core/io/file_system.h"

namespace zorbly::console {

struct SaveToolContext {
  LoaderCalls& calls;
  FileSystem& fs;
  ToolStatus& status;
  SaveMemory memory;
  // How the texts name the console: "the console", "the virtual console".
  std::string console = "the console";
};

// The whole save into `path` (replaced if it is there).
ToolReport BackupSave(SaveToolContext& context, const std::string& path);
// Compares the whole save with `path`; a difference is a failure.
ToolReport VerifySave(SaveToolContext& context, const std::string& path);
// Writes `path` over the whole save. A file of another size is refused
// before anything is read; what the save held is kept beside `path`
// ("NAME-console.sav") before anything is written.
ToolReport RestoreSave(SaveToolContext& context, const std::string& path);

struct SaveEraseOptions {
  bool keepCopy = true;
  // The kept copy goes to a fresh path beside this one ("NAME-before-erase.sav").
  std::string keepBeside = "console-save.sav";
};
// SRAM filled with 0xFF, flash and EEPROM erased (they read 0xFF).
ToolReport EraseSave(SaveToolContext& context, const SaveEraseOptions& options);

}  // namespace zorbly::console
