#pragma once
// Cutting text to a number of bytes without splitting a UTF-8 character.

#include <cstddef>
#include <string_view>

namespace zorbly {

// The longest start of `text` that has at most `maxBytes` bytes and ends on
// a character boundary. Bytes that are not part of a well-formed UTF-8
// sequence count as characters of their own, so text in a single-byte code
// page is cut exactly at `maxBytes`.
std::string_view CutAtCharacter(std::string_view text, std::size_t maxBytes);

}  // namespace zorbly
