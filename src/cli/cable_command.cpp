#include "cli/cable_command.h"

#include <cstdio>

#include "cli/exit_status.h"

namespace zorbly::cli {

int RunCableCommand(const std::vector<std::string>& args) {
  const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  if (!args.empty() && args[0] == "list") return RunCableList(rest);
  if (!args.empty() && args[0] == "udev-rule") return RunCableUdevRule(rest);
  std::fprintf(stderr, "zorbly: %s\nusage: zorbly cable list\n       zorbly cable udev-rule VVVV:PPPP\n",
               args.empty() ? "cable needs list or udev-rule" : ("unknown cable command '" + args[0] + "'").c_str());
  return kExitUsage;
}

}  // namespace zorbly::cli
