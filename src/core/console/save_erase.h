#pragma once
// Erasing the backup memory: SRAM filled with 0xFF, flash and EEPROM
// erased (they read 0xFF). What it held is first kept in a new file, as a
// restore keeps it, unless the caller says not to; afterwards it is read
// back to show that it took.

#include <string>

#include "core/console/loader_calls.h"
#include "core/console/save_transfer.h"
#include "core/io/file_system.h"

namespace zorbly::console {

struct SaveEraseOptions {
  bool keepCopy = true;
  // The kept copy goes to a fresh path beside this one ("NAME-before-erase.sav").
  std::string keepBeside = "console-save.sav";
};

SaveOutcome EraseSave(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory, const SaveEraseOptions& options);

}  // namespace zorbly::console
