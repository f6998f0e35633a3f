#pragma once
// Writing the program's text files (databases, saved list). They carry CR LF
// line ends on every platform, so a file moves between systems unchanged;
// the readers accept LF as well.

#include <cstdint>
#include <span>
#include <string_view>

#include "core/io/file_system.h"

namespace zorbly {

inline constexpr std::string_view kTextLineEnd = "\r\n";

inline bool WriteText(OutputFile& file, std::string_view text) {
  return file.Write(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace zorbly
