#pragma once
// One ROM of the list, in output order.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace zorbly {

inline constexpr std::size_t kRomEntryHeaderSize = 48;   // bytes in front of each ROM in the image
inline constexpr std::size_t kMaxTitleLength = 31;       // title field is 32 bytes with its NUL
inline constexpr std::size_t kMaxRomPathLength = 511;    // directory + separator + file name

// Option flags.
inline constexpr std::uint32_t kFlagPpuHack = 0x01;
inline constexpr std::uint32_t kFlagNoCpuHack = 0x02;
inline constexpr std::uint32_t kFlagPal = 0x04;
inline constexpr std::uint32_t kFlagFollowMemory = 0x20;

struct RomEntry {
  // Shared by all entries added together; immutable so no entry can change
  // another's directory, and freed with the last entry that uses it.
  std::shared_ptr<const std::string> directory;
  std::string fileName;
  std::string title;  // at most kMaxTitleLength characters
  std::int32_t flags = 0;
  std::int32_t followAddress = 0;
  std::int32_t size = 0;  // padded file size + the entry header
  std::uint32_t crc = 0;
};

// A title as an entry holds it: the text before any NUL, cut at a whole
// UTF-8 character to kMaxTitleLength bytes, so it fits the image's title
// field and the settings list as it is.
std::string FitTitle(std::string_view text);

// directory + separator + fileName.
std::string RomEntryPath(const RomEntry& entry, char separator);
std::string JoinRomPath(const std::string& directory, std::string_view fileName, char separator);

}  // namespace zorbly
