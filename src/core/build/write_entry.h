#pragma once
// Writes one ROM of the list into the image: entry header, then the ROM file
// padded to a multiple of 4.

#include <cstdint>
#include <span>
#include <string>

#include "core/build/entry_header.h"
#include "core/io/file_system.h"
#include "core/romlist/rom_entry.h"

namespace zorbly {

enum class EntryWriteStatus {
  kWritten,
  kSkippedCantOpen,      // nothing written: no header, no data, no saved-list line
  kSkippedPathTooLong,   // likewise
  kReadError,            // part of the entry may be written; the image is unusable
  kWriteError,
};

struct EntryWriteResult {
  EntryWriteStatus status = EntryWriteStatus::kSkippedCantOpen;
  std::string path;
  EntryHeader header;        // as written
  bool sizeChanged = false;  // the file's size differs from the one measured at intake
  FileError readError = FileError::kNone;  // why it could not be opened or read
};

// `position` is the entry's 0-based index in the list; numbering shows it
// counted from 1 even when earlier entries were skipped. The ROM is measured
// again when opened, so the header's romSize always equals the bytes that
// follow it. `savedList`, when given, gets its line first.
EntryWriteResult WriteEntry(const RomEntry& entry, FileSystem& fs, OutputFile& out,
                            bool autonumber, bool flagSmall, int position, OutputFile* savedList,
                            std::span<std::uint8_t> block);

}  // namespace zorbly
