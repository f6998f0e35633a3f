#include "sim/waitstate.h"

namespace zorbly::sim {
namespace {
constexpr int kNonSequential[4] = {4, 3, 2, 8};
}

int Waitstate::BackupCycles() const { return kNonSequential[waitcnt_ & 3]; }

int Waitstate::FirstAccessCycles(int waitState) const {
  const int shift = 2 + 3 * waitState;
  return kNonSequential[(waitcnt_ >> shift) & 3];
}

int Waitstate::SecondAccessCycles(int waitState) const {
  static constexpr int kSlow[3] = {2, 4, 8};
  const int bit = 4 + 3 * waitState;
  return ((waitcnt_ >> bit) & 1) ? 1 : kSlow[waitState];
}

}  // namespace zorbly::sim
