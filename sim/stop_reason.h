#pragma once
// Why a console run came to an end.

namespace zorbly::sim {

enum class StopReason {
  kWaitingForLink,        // the loader polls an armed link port and the master has nothing queued
  kRestartIntoRam,        // SoftReset with a non-zero boot flag
  kRestartIntoCartridge,  // SoftReset with boot flag 0
  kBudgetExceeded,        // the run's instruction budget is spent
  kFault,                 // unmapped access, undefined instruction, unsupported BIOS call
};

const char* StopReasonName(StopReason reason);

}  // namespace zorbly::sim
