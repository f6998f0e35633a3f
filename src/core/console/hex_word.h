#pragma once
// A console address or 32-bit value as messages and listings show it:
// "0x08000000".

#include <cstdint>
#include <cstdio>
#include <string>

namespace zorbly::console {

inline std::string HexWord(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

}  // namespace zorbly::console
