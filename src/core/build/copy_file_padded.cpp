#include "core/build/copy_file_padded.h"

#include <algorithm>

namespace zorbly {

CopyResult CopyFilePadded(OutputFile& out, InputFile& source, std::span<std::uint8_t> block,
                          std::uint64_t length) {
  if (block.empty()) return CopyResult::kWriteError;
  if (!source.SeekTo(0)) return CopyResult::kReadError;
  std::uint64_t remaining = length;
  while (remaining > 0) {
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), remaining));
    std::optional<std::size_t> got = source.Read(block.first(want));
    if (!got) return CopyResult::kReadError;
    if (*got == 0) break;
    if (!out.Write(block.first(*got))) return CopyResult::kWriteError;
    remaining -= *got;
  }
  // Pad with zeros, never with what an earlier file left in the buffer.
  if (remaining > 0) {
    std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), remaining));
    std::fill_n(block.begin(), chunk, std::uint8_t{0});
    while (remaining > 0) {
      std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, remaining));
      if (!out.Write(block.first(n))) return CopyResult::kWriteError;
      remaining -= n;
    }
  }
  return CopyResult::kCopied;
}

}  // namespace zorbly
