#include "cli/program_name.h"

namespace zorbly::cli {

std::string UnderProgramName(std::string_view text) {
  constexpr std::string_view kWritten = "zorbly ";
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(kWritten, at)) != std::string_view::npos; at = found + kWritten.size()) {
    out.append(text.substr(at, found - at));
    // Only the word on its own: not the end of a longer name.
    const char before = found == 0 ? ' ' : text[found - 1];
    const bool word = before == ' ' || before == '\n' || before == '(';
    out.append(word ? std::string(kProgramName) + ' ' : std::string(kWritten));
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace zorbly::cli
