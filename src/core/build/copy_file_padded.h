#pragma once
// Appends a source file to the image through the caller's block buffer.

#include <cstdint>
#include <span>

#include "core/io/file_system.h"

namespace zorbly {

inline constexpr std::size_t kCopyBlockSize = 16384;

enum class CopyResult { kCopied, kReadError, kWriteError };

// Writes exactly `length` bytes: the source from its start, then zero bytes
// if it ends early. A source that grew since `length` was measured is cut,
// so the bytes written always match the size recorded for them. Every block
// goes through `block`; nothing is allocated.
CopyResult CopyFilePadded(OutputFile& out, InputFile& source, std::span<std::uint8_t> block,
                          std::uint64_t length);

}  // namespace zorbly
