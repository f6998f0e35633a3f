#include "core/common/scan_number.h"

namespace zorbly {
namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// base 0 picks the base from the prefix, as "%i" does.
std::optional<ScannedNumber> Scan(std::string_view text, int base) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  // "0x" counts as a prefix only when a hexadecimal digit follows; otherwise
  // the number is the lone 0 before the x.
  const bool hexPrefix = at + 2 < text.size() && text[at] == '0' &&
                         (text[at + 1] == 'x' || text[at + 1] == 'X') &&
                         DigitValue(text[at + 2]) < 16;
  if (base == 16 || base == 0) {
    if (hexPrefix) {
      at += 2;
      base = 16;
    } else if (base == 0) {
      base = at < text.size() && text[at] == '0' ? 8 : 10;
    }
  }
  const std::size_t firstDigit = at;
  std::uint32_t value = 0;
  while (at < text.size() && DigitValue(text[at]) < base) {
    value = value * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(DigitValue(text[at]));
    ++at;
  }
  if (at == firstDigit) return std::nullopt;
  if (negative) value = 0u - value;
  return ScannedNumber{value, at};
}

}  // namespace

std::optional<ScannedNumber> ScanHex(std::string_view text) { return Scan(text, 16); }
std::optional<ScannedNumber> ScanInt(std::string_view text) { return Scan(text, 0); }

}  // namespace zorbly
