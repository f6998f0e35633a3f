#pragma once
// Database lines written readably in tests: '^' stands for the separator 0xAC.

#include <string>
#include <string_view>

namespace zorbly {

inline std::string DbText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '^') c = '\xAC';
  }
  return out;
}

}  // namespace zorbly
