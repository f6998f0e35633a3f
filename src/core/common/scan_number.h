#pragma once
// Numbers at the start of a text, read the way the C library's "%x" and "%i"
// conversions read them: leading white space skipped, an optional sign, then
// digits up to the first character that is not one.
//
// Out-of-range numbers are well defined here: the digits are taken modulo
// 2^32 and a minus sign negates modulo 2^32, so every 32-bit value written
// with "%X", "%x" or "%i" reads back unchanged and longer numbers keep
// their low 32 bits.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorbly {

struct ScannedNumber {
  std::uint32_t value;  // two's complement for negative "%i" numbers
  std::size_t length;   // characters consumed, blanks and sign included
};

// "%x": hexadecimal, digits in either case, an optional "0x" or "0X".
std::optional<ScannedNumber> ScanHex(std::string_view text);
// "%i": "0x" starts a hexadecimal number, a leading 0 an octal one,
// anything else is decimal.
std::optional<ScannedNumber> ScanInt(std::string_view text);

}  // namespace zorbly
