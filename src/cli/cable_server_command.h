#pragma once
// `zorbly cable-server`: the virtual console behind a networked cable, so
// programs that cannot run the simulator (the Windows programs under Wine)
// can download to it.

#include <string>
#include <vector>

namespace zorbly::cli {

// args: everything after "cable-server". Returns the exit status.
int RunCableServer(const std::vector<std::string>& args);

}  // namespace zorbly::cli
