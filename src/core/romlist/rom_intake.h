#pragma once
// AddRomFile: checks that a file is an iNES ROM, measures it and gives it a
// title and options. Appending the entry to the list is RomList's job.

#include <memory>
#include <string>
#include <string_view>

#include "core/common/result.h"
#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/io/file_system.h"
#include "core/romlist/rom_entry.h"

namespace zorbly {

inline constexpr std::uint32_t kInesSignature = 0x1A53454E;  // "NES" 0x1A, little-endian
inline constexpr std::size_t kInesHeaderSize = 16;
inline constexpr std::size_t kIntakeBlockSize = 4096;

enum class IntakeRefusal {
  kCantOpen,     // missing, a directory, no permission
  kNotInes,      // shorter than 4 bytes or a wrong signature
  kPathTooLong,  // more than kMaxRomPathLength characters
  kReadError,
  kTooLarge,     // the entry size would not fit the image's 32-bit fields
  kLineBreak,    // the path holds a CR or LF: it could not be one saved-list line
};

std::string_view IntakeRefusalText(IntakeRefusal refusal);

// `directory` is kept by the entry as is (callers share one copy between the
// entries they add together); the file name is copied.
Result<RomEntry, IntakeRefusal> AddRomFile(FileSystem& fs, const SettingsDatabase& settings,
                                           const TitleDatabase& titles,
                                           std::shared_ptr<const std::string> directory,
                                           std::string_view fileName);

}  // namespace zorbly
