#include "cli/option_value.h"

namespace zorbly::cli {

OptionWord SplitOption(const std::string& arg) {
  if (arg.size() > 2 && arg.starts_with("--")) {
    if (const std::size_t equals = arg.find('='); equals != std::string::npos)
      return {arg.substr(0, equals), arg.substr(equals + 1)};
  }
  return {arg, std::nullopt};
}

bool TakeOptionValue(const std::vector<std::string>& args, std::size_t& i, const OptionWord& option,
                     std::string& value, std::string& error) {
  if (option.value) {
    if (option.value->empty()) {
      error = option.name + " needs a value";
      return false;
    }
    value = *option.value;
    return true;
  }
  if (i + 1 >= args.size() || args[i + 1].empty()) {
    error = option.name + " needs a value";
    return false;
  }
  const std::string& next = args[i + 1];
  if (next.starts_with("--")) {
    error = option.name + " needs a value, not the option '" + next + "' (for a file of that name write " +
            option.name + "=" + next + ")";
    return false;
  }
  value = next;
  ++i;
  return true;
}

bool TakeSwitch(const OptionWord& option, std::string& error) {
  if (!option.value) return true;
  error = option.name + " takes no value";
  return false;
}

}  // namespace zorbly::cli
