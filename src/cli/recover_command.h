#pragma once
// `zorbly cart recover [--verify] [cable options]`: finishes a cartridge
// write that was cut short, from its recovery journal.

#include <optional>
#include <string>
#include <vector>

namespace zorbly::cli {

// The exit status when `args` (the whole command line after the program's
// name) is this command; nullopt when it is not.
std::optional<int> RunRecoverCommand(const std::vector<std::string>& args);

}  // namespace zorbly::cli
