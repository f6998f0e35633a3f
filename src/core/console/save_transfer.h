#pragma once
// Backup memory (saved games) to and from files, through the loader. Files
// are raw dumps in the layout emulators use: the memory in address order,
// 32 KB or 64 KB (128 KB with a second bank) of SRAM, 64 KB or 128 KB of
// flash, 512 bytes or 8 KB of EEPROM (each 8-byte block in the order its
// bits travel), and the 1 MB cartridge-flash save area.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/cable/download_status.h"
#include "core/console/loader_calls.h"
#include "core/console/save_types.h"
#include "core/io/file_system.h"

namespace zorbly::console {

// The console's backup memory as LoaderInfo and MapperInfo tell it.
struct SaveMemory {
  std::uint32_t type = 0;      // 0 to 7
  bool mapperPresent = false;  // banked SRAM can then hold a second 64 KB bank
};

// File sizes a backup of this type may have; empty for "none".
std::vector<std::uint32_t> SaveFileSizes(const SaveMemory& memory);

// A long read's progress is shown on `status`, which may cancel it between
// pieces; `cancelled` then says so (the read returns kFailed).
struct SaveReadWatch {
  cable::DownloadStatus& status;
  bool cancelled = false;
};

// Banked SRAM with a mapper is read as two banks when they differ, or when
// `bytes` asks for both.
[[nodiscard]] CableStatus ReadSave(LoaderCalls& calls, const SaveMemory& memory, std::vector<std::uint8_t>& out,
                                   std::uint32_t bytes = 0, SaveReadWatch* watch = nullptr);
// `data` must have one of SaveFileSizes.
[[nodiscard]] CableStatus WriteSave(LoaderCalls& calls, const SaveMemory& memory, std::span<const std::uint8_t> data);

struct SaveOutcome {
  bool ok = false;
  std::string message;     // what happened, for the user
  std::string backupPath;  // where what the console held was kept (restore, download)
  cable::CableStatus linkStatus = cable::CableStatus::kOk;
  bool cancelled = false;
};

// A path beside `path` that nothing is at yet: "DIR/NAME-TAG.sav", then
// "DIR/NAME-TAG-2.sav" and so on.
std::string FreshPathBeside(FileSystem& fs, const std::string& path, const std::string& tag);

// Every size a backup file of any type may have, smallest first.
std::vector<std::uint32_t> AllSaveFileSizes();
// What is wrong with `path` as a file to restore or verify, judged without
// the console: it can't be read, or no backup memory has its size.
std::optional<std::string> CheckBackupFile(FileSystem& fs, const std::string& path);

// With `status`, the read shows its progress and can be cancelled.
SaveOutcome BackupSaveToFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory, const std::string& path,
                             cable::DownloadStatus* status = nullptr);
SaveOutcome VerifySaveAgainstFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory,
                                  const std::string& path);
// Refuses a file of the wrong size before touching anything; keeps what the
// console held in a new file beside `path`, writes, reads back and compares.
SaveOutcome RestoreSaveFromFile(LoaderCalls& calls, FileSystem& fs, const SaveMemory& memory,
                                const std::string& path);

}  // namespace zorbly::console
