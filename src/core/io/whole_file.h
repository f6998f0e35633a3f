#pragma once
// Small files read or written in one piece, through a FileSystem (so every
// write is the same safe replacement).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/io/file_system.h"

namespace zorbly {

struct WholeFile {
  std::vector<std::uint8_t> bytes;  // empty when the file is over the limit
  std::uint64_t size = 0;           // the file's real size
  bool overLimit = false;
};

// nullopt with `why` set when the file can't be opened or read. A file over
// `limit` bytes is not read: only its size is told.
std::optional<WholeFile> ReadWholeFile(FileSystem& fs, const std::string& path, std::uint64_t limit,
                                       FileError& why);

// FileError::kNone once `bytes` replaced the file whole.
FileError WriteWholeFile(FileSystem& fs, const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace zorbly
