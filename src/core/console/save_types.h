#pragma once
// The backup-memory types by name, as the command line and the virtual
// console take them: one table, so every list and every parser agree.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorbly::console {

struct SaveTypeChoice {
  std::string_view name;  // "sram32k"
  std::uint32_t type;     // the loader's backup-memory type, 0 to 7
  std::string_view description;
};

// In type order; the first name of each type is what its number stands for.
std::span<const SaveTypeChoice> SaveTypeChoices();

// By name, or by type number (0-7, its first name).
std::optional<SaveTypeChoice> FindSaveTypeChoice(std::string_view text);

// What a type reported by the loader is called in every message ("banked
// SRAM" for type 2, which the loader reports for 64 KB and 128 KB alike);
// "none" for 0 and anything unknown.
const char* SaveTypeName(std::uint32_t type);

}  // namespace zorbly::console
