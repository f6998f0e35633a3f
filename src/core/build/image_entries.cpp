#include "core/build/image_entries.h"

#include "core/build/entry_header.h"

namespace zorbly {
namespace {

// Smallest offset where a header chain can start: the emulator in front of
// the entries is a console program, so at least its 192-byte header.
constexpr std::uint64_t kFirstPossibleEntry = 192;

std::uint32_t Word(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A header the builder could have written: a title of up to 31 characters
// (possibly none) padded with zero bytes, a ROM size in whole words that
// at least holds the ROM's own 16-byte header, the reserved word zero.
bool LooksLikeHeader(std::span<const std::uint8_t> image, std::uint64_t at, std::string* title) {
  if (at + kEntryHeaderSize > image.size()) return false;
  std::size_t length = 0;
  while (length < kEntryTitleFieldSize && image[at + length] != 0) {
    if (image[at + length] < 0x20 || image[at + length] == 0x7F) return false;
    ++length;
  }
  if (length == kEntryTitleFieldSize) return false;
  for (std::size_t i = length; i < kEntryTitleFieldSize; ++i)
    if (image[at + i] != 0) return false;
  const std::uint32_t romSize = Word(image, at + 32);
  if (romSize < 16 || romSize % 4 != 0 || Word(image, at + 44) != 0) return false;
  if (title) title->assign(reinterpret_cast<const char*>(image.data() + at), length);
  return true;
}

}  // namespace

std::vector<ImageEntry> FindImageEntries(std::span<const std::uint8_t> image) {
  for (std::uint64_t start = kFirstPossibleEntry; start + kEntryHeaderSize <= image.size(); start += 4) {
    if (!LooksLikeHeader(image, start, nullptr)) continue;
    std::vector<ImageEntry> entries;
    std::uint64_t at = start;
    while (at + kEntryHeaderSize <= image.size()) {
      ImageEntry entry;
      if (!LooksLikeHeader(image, at, &entry.title)) break;
      entry.position = static_cast<int>(entries.size()) + 1;
      entry.offset = at;
      entry.romSize = Word(image, at + 32);
      at = entry.end();
      entries.push_back(std::move(entry));
    }
    if (at == image.size() && !entries.empty()) return entries;
  }
  return {};
}

}  // namespace zorbly
