#pragma once
// Minimal PNG encoding (8-bit RGB, no filtering) on zlib, for looking at
// the banner and the simulated screen.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/io/file_system.h"

namespace zorbly::png {

std::vector<std::uint8_t> EncodePng(int width, int height, std::span<const std::uint8_t> rgb);
// Through `fs`, replacing the file whole; FileError::kNone once written.
FileError WritePngFile(FileSystem& fs, const std::string& path, int width, int height,
                       std::span<const std::uint8_t> rgb);
// The same through the standard library's file system; false when the file
// cannot be written.
bool WritePngFile(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb);

}  // namespace zorbly::png
