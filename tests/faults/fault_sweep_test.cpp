// A short fault sweep: every operation with faults at every 60th transfer.
// The whole sweep is scripts/fault-sweep.sh.

#include <gtest/gtest.h>

#include <sstream>

#include "tests/faults/fault_sweep.h"

namespace zorbly::faults {
namespace {

TEST(FaultSweep, NoFalseSuccessAndNothingLost) {
  SweepTotals totals;
  std::ostringstream problems;
  for (const SweepOperation& op : DownloadOperations()) {
    SCOPED_TRACE(op.name);
    totals += Sweep(op, {.every = 60, .seed = 7}, problems);
  }
  std::cout << SummaryLine(totals) << "\n";
  EXPECT_GT(totals.faults, 0u);
  EXPECT_EQ(totals.falseSuccesses, 0u);
  EXPECT_EQ(totals.silentFailures, 0u);
  EXPECT_EQ(totals.bytesLost, 0u);
  EXPECT_EQ(totals.unfinished, 0u);
  EXPECT_EQ(problems.str(), "");
}

}  // namespace
}  // namespace zorbly::faults
