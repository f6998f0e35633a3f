#pragma once
// Finds the ROM entries in a built image from its bytes alone: the chain of
// 48-byte entry headers that runs from somewhere after the emulator (and
// splash) to the very end of the file. Used to name the entries that an
// oversized image would lose.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zorbly {

struct ImageEntry {
  int position = 0;          // counted from 1
  std::uint64_t offset = 0;  // of the entry header in the image
  std::string title;
  std::uint32_t romSize = 0;
  std::uint64_t end() const { return offset + 48 + romSize; }
};

// The entries of the first header chain that ends exactly at the image's
// end; empty when there is none.
std::vector<ImageEntry> FindImageEntries(std::span<const std::uint8_t> image);

}  // namespace zorbly
