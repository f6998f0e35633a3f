#pragma once
// Derives a list title from a file name or a title-database title when the
// settings database has no record for the ROM.

#include <string>
#include <string_view>

namespace zorbly {

// First 31 bytes, cut at a whole character; cut at the last '.'; from the second character on,
// '_' becomes a space and the first '(' ends the title; one trailing space
// removed.
std::string CleanUpTitle(std::string_view source);

}  // namespace zorbly
