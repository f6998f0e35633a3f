#pragma once
// Reading console memory whose bytes decide something (what to keep, where
// an image lies): every 32 KB block read over the link is checked against
// the CRC-32 the loader computes of the same bytes on the console, and read
// again, with the reply stream first brought back in step, while the two
// differ. A read that never agrees is a failure, never a result.

#include <cstdint>
#include <span>
#include <string>

#include "core/console/loader_calls.h"

namespace zorbly::console {

inline constexpr std::uint32_t kCheckedReadBlock = 0x8000;
inline constexpr int kCheckedReadAttempts = 4;

struct CheckedReadOutcome {
  CableStatus link = CableStatus::kOk;  // a transfer failed
  bool agreed = false;                  // every block matched its CRC: the bytes are the console's
  std::uint32_t blocksReadAgain = 0;
  std::uint32_t badAddress = 0;  // the block that never agreed
  bool ok() const { return link == CableStatus::kOk && agreed; }
};

// `out.size()` bytes from any console address (any length; whole words
// travel).
CheckedReadOutcome CheckedRead(LoaderCalls& calls, std::uint32_t address, std::span<std::uint8_t> out);

// "The cable stopped answering (...)." or "The console's bytes at 0x... read
// differently every time (4 tries)." for a failed outcome.
std::string DescribeCheckedRead(const CheckedReadOutcome& outcome);

}  // namespace zorbly::console
