#pragma once
// `zorbly cart dump FILE [--from ADDRESS] [--size BYTES] [--force]`,
// `zorbly cart verify IMAGE` and `zorbly save erase [--no-backup]`, with the
// same cable options as `zorbly download`.

#include <optional>
#include <string>
#include <vector>

namespace zorbly::cli {

// The exit status when `args` (the whole command line after the program's
// name) is one of these commands; nullopt when it is not.
std::optional<int> RunCartToolCommand(const std::vector<std::string>& args);

}  // namespace zorbly::cli
