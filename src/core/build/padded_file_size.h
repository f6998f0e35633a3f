#pragma once
// The room a file takes in the output image: its length rounded up to a
// multiple of 4, so that every piece of the image starts 4-aligned.

#include <cstdint>
#include <optional>

#include "core/io/file_system.h"

namespace zorbly {

constexpr std::uint64_t PadToFour(std::uint64_t length) { return (length + 3) & ~std::uint64_t{3}; }

// Null when the file's length can't be told.
std::optional<std::uint64_t> PaddedFileSize(InputFile& file);

}  // namespace zorbly
