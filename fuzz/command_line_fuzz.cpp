// Command-line arguments (NUL-separated in the input): parsed or refused
// with a reason, never both, never a crash.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zorbly::cli;
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  if (size == 0) args.clear();
  std::string error;
  const std::optional<CommandLine> line = ParseCommandLine(args, error);
  FUZZ_CHECK(line.has_value() == error.empty());
  if (line && line->command == Command::kBuild) FUZZ_CHECK(!line->output.empty() && !line->roms.empty());
  return 0;
}
