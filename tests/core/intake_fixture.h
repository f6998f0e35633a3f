#pragma once
// Shared by the ROM list and build tests: a memory file system with iNES
// files, empty databases and helpers to fill them.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/db/settings_database.h"
#include "core/db/title_database.h"
#include "core/io/memory_file_system.h"

namespace zorbly::testing {

// An iNES file of `size` bytes (at least 4): signature, then a byte pattern
// seeded by `seed` so different files differ.
inline std::vector<std::uint8_t> InesFile(std::size_t size, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
  const std::uint8_t signature[] = {'N', 'E', 'S', 0x1A};
  for (std::size_t i = 0; i < 4 && i < size; ++i) bytes[i] = signature[i];
  return bytes;
}

// A GoodNES-format database with one game line per (title, crc).
inline std::string GoodNesText(const std::vector<std::pair<std::string, std::uint32_t>>& games) {
  std::string text = "[GAMES]\r\n";
  for (const auto& [title, crc] : games) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08X", crc);
    text += "x" + title + "\xAC" "f2\xAC" "f3\xAC" "f4\xAC" "f5\xAC" + hex + "\xAC" "f7\r\n";
  }
  return text;
}

}  // namespace zorbly::testing
