#pragma once
// `zorbly save backup|restore|verify FILE` and `zorbly cart info [--png FILE]`:
// the console's backup memory and cartridge, through the loader, with the
// same cable options as `zorbly download`.

#include <string>
#include <vector>

namespace zorbly::cli {

// `args` are the words after the command name; returns the exit status.
int RunSaveCommand(const std::vector<std::string>& args);
int RunCartCommand(const std::vector<std::string>& args);

}  // namespace zorbly::cli
