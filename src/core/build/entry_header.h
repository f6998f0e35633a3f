#pragma once
// The 48-byte header in front of each ROM in the output image.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorbly {

inline constexpr std::size_t kEntryHeaderSize = 48;
inline constexpr std::size_t kEntryTitleFieldSize = 32;
// Entries up to 191 KB (header included) may get the small-ROM marker.
inline constexpr std::int64_t kSmallEntryLimit = 191 * 1024;

struct EntryHeader {
  std::string title;  // at most 31 characters; zero-filled to 32 bytes
  std::uint32_t romSize = 0;
  std::uint32_t flags = 0;
  std::int32_t followAddress = 0;
  std::uint32_t reserved = 0;

  // Little-endian, field by field, whatever the host's byte order and padding.
  std::array<std::uint8_t, kEntryHeaderSize> Serialize() const;
};

constexpr bool IsSmallEntry(std::int64_t entrySize) { return entrySize <= kSmallEntryLimit; }

// The title as written into the image: "%i%c %s" with numbering (position
// counted from 1, '*' when marked, '.' otherwise), "%s%c" without ('*' or
// nothing); at most 31 bytes, cut at a whole UTF-8 character. A marked
// title without numbering is cut before its '*', so the marker stays.
std::string MakeOutputTitle(std::string_view title, int position, bool autonumber, bool marked);

}  // namespace zorbly
