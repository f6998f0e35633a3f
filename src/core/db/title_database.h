#pragma once
// CRC-32 -> title, loaded from GoodNES-format files. Read only; grows, never
// shrinks; a later line for the same CRC replaces the earlier title.

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "core/io/file_system.h"

namespace zorbly {

class TitleDatabase {
 public:
  // 1 when the "[GAMES]" header was found among the first 15 lines (the
  // file was read, however many game lines it had), 0 when the file can't be
  // opened or has no header; on 0 nothing was added.
  int ReadGoodNesFile(FileSystem& fs, const std::string& path);
  // The title stored for crc, or null.
  const std::string* FindTitle(std::uint32_t crc) const;
  std::size_t size() const { return titles_.size(); }

 private:
  // Only ever looked up by key, never walked in order; hashing keeps a
  // 30,000-title load well inside its time budget.
  std::unordered_map<std::uint32_t, std::string> titles_;
};

}  // namespace zorbly
