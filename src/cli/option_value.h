#pragma once
// How every zorbly option takes its value: "--name VALUE" or "--name=VALUE".
// A separate VALUE that starts with "--" is an option the user typed after
// forgetting the value, not a file name (a file really named so is given
// as "--name=--odd").

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorbly::cli {

struct OptionWord {
  std::string name;                  // "--trace", "-o"
  std::optional<std::string> value;  // what followed '=' in "--trace=FILE"
};

// args[i] split at its first '=' when it is a long option.
OptionWord SplitOption(const std::string& arg);

// The value of `option` (at args[i]): its "=VALUE" or the next word, which
// is then consumed. False with `error` set when there is none, it is empty,
// or it looks like another option.
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const OptionWord& option,
                     std::string& value, std::string& error);
template <typename Target>
bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const OptionWord& option,
                     Target& target, std::string& error) {
  std::string value;
  if (!TakeOptionValue(args, i, option, value, error)) return false;
  target = std::move(value);
  return true;
}

// False with `error` set when a switch was given a value ("--verify=yes").
bool TakeSwitch(const OptionWord& option, std::string& error);

}  // namespace zorbly::cli
