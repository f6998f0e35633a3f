#pragma once
// Backup memory (saved games) moved between the console and the host,
// through the loader. A save is always moved whole: the file holds every
// byte the memory has, in the layout emulators use (the memory in address
// order; 32 KB of SRAM, 64 KB of banked SRAM or 128 KB when a mapper
// switches in a second bank, 64 KB or 128 KB of flash, 512 bytes or 8 KB of
// EEPROM with each 8-byte block in the order its bits travel, the 1 MB
// cartridge-flash save area). Every read is checked against the loader's
// CRC of the same bytes; reads and writes go in pieces, with progress and a
// chance to cancel between them.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cable/download_status.h"
#include "core/console/loader_calls.h"
#include "core/console/save_types.h"
#include "core/console/tool_status.h"
#include "core/io/file_system.h"

namespace zorbly::console {

// The console's backup memory as LoaderInfo and MapperInfo tell it.
struct SaveMemory {
  std::uint32_t type = 0;      // 0 to 7
  bool mapperPresent = false;  // banked SRAM then has a second 64 KB bank
};

// The type's name, with the banks of banked SRAM: "banked SRAM (2 banks of 64 KB)".
std::string SaveMemoryName(const SaveMemory& memory);
// Bytes in the whole memory: what a backup holds and what restore and
// verify compare; 0 for none.
std::uint32_t SaveBytes(const SaveMemory& memory);
// Every size a backup of some memory may have, smallest first.
std::vector<std::uint32_t> AllSaveFileSizes();

// How a read or a write of the save went.
struct SaveTransfer {
  CableStatus status = CableStatus::kOk;
  bool agreed = true;          // a read: every piece matched the loader's check
  std::uint32_t badOffset = 0; // the piece that never did
  bool cancelled = false;      // stopped between pieces, as asked
  std::uint32_t bytes = 0;     // moved before it ended
  bool ok() const { return status == CableStatus::kOk && agreed && !cancelled; }
};

// The whole memory into `out` (SaveBytes of it). With `progress` each piece
// is counted and a cancel is honoured between pieces.
SaveTransfer ReadSave(LoaderCalls& calls, const SaveMemory& memory, std::vector<std::uint8_t>& out,
                      ToolProgress* progress = nullptr);
// `data` (SaveBytes long) over the memory, piece by piece from its start;
// `bytes` tells how far it got when it stopped. With `length` only that
// much is written (a whole number of the pieces an earlier write reported).
SaveTransfer WriteSave(LoaderCalls& calls, const SaveMemory& memory, std::span<const std::uint8_t> data,
                       ToolProgress* progress = nullptr, std::uint32_t length = 0);

// How much of the memory a write erases at once: to put back what a write
// stopped part way changed, this much is written again from the start of
// the span it stopped in (the cartridge-flash area erases 64 KB with the
// first of its sectors).
std::uint32_t SaveEraseSpan(const SaveMemory& memory);

// A path beside `path` that nothing is at yet: "DIR/NAME-TAG.sav", then
// "DIR/NAME-TAG-2.sav" and so on.
std::string FreshPathBeside(FileSystem& fs, const std::string& path, const std::string& tag);

// What is wrong with `path` as a file to restore or verify, judged without
// the console: it can't be read, or no backup memory has its size. Lower
// case, no final stop.
std::optional<std::string> CheckBackupFile(FileSystem& fs, const std::string& path);

// For the download's safety copy of a save: the whole save into a new file
// at `path`, through the checked read.
struct SaveOutcome {
  bool ok = false;
  std::string message;  // a sentence, for the user
  cable::CableStatus linkStatus = cable::CableStatus::kOk;
  bool cancelled = false;
};
SaveOutcome BackupSaveToFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory, const std::string& path,
                             cable::DownloadStatus* status = nullptr);

}  // namespace zorbly::console
