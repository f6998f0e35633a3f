#pragma once
// Shared by both database formats.

#include <cstddef>
#include <string_view>

namespace zorbly {

// The field separator of both formats.
inline constexpr char kFieldSeparator = '\xAC';

// The formats are C-string based: a NUL ends a line's text.
inline std::string_view TextBeforeNul(std::string_view piece) {
  return piece.substr(0, piece.find('\0'));
}

}  // namespace zorbly
