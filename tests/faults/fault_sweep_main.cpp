// The whole fault sweep, for scripts/fault-sweep.sh:
//   fault_sweep [--every K] [--seed S] [--only NAME-PART]
// Prints a line per problem, a line per operation and the summary; exits 1
// on any false success, silent failure, lost byte or unfinished operation.

#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/faults/fault_sweep.h"

int main(int argc, char** argv) {
  using namespace zorbly::faults;
  SweepOptions options;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--every") options.every = std::strtoull(argv[i + 1], nullptr, 10);
    else if (arg == "--seed") options.seed = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    else if (arg == "--only") only = argv[i + 1];
    else {
      std::cerr << "usage: fault_sweep [--every K] [--seed S] [--only NAME-PART]\n";
      return 2;
    }
  }
  SweepTotals totals;
  for (const SweepOperation& op : DownloadOperations()) {
    if (!only.empty() && op.name.find(only) == std::string::npos) continue;
    const SweepTotals one = Sweep(op, options, std::cerr);
    std::cout << op.name << " (" << one.transfers << " transfers): " << SummaryLine(one) << "\n" << std::flush;
    totals += one;
  }
  std::cout << SummaryLine(totals) << " (every " << options.every << " transfers, seed " << options.seed << ")\n";
  const bool clean = totals.falseSuccesses == 0 && totals.silentFailures == 0 && totals.bytesLost == 0 &&
                     totals.unfinished == 0;
  return clean ? 0 : 1;
}
