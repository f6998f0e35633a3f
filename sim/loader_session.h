#pragma once
// Boots the real console loader in a fresh console (empty slot, no backup
// memory) and runs it until it waits for its first call word. Every call
// after that queues words on the link and runs the loader until it stops.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/console.h"

namespace zorbly::sim {

class LoaderSession {
 public:
  // Enough for any single call the tests make; a hung loader ends on it
  // within seconds (a status-polling loop runs ~20 M instructions/s). Longer
  // runs raise it with SetBudget.
  static constexpr std::uint64_t kDefaultBudget = 200'000'000;
  static constexpr std::uint32_t kLoadAddress = 0x02000000;

  LoaderSession();

  Console& console() { return console_; }

  StopReason Call(std::uint32_t code, std::uint32_t arg1 = 0, std::uint32_t arg2 = 0, std::uint32_t arg3 = 0);
  // Words the loader receives.
  StopReason Send(std::span<const std::uint32_t> words);
  // Clocks count transfers and returns what the loader put on the link.
  std::vector<std::uint32_t> Receive(std::size_t count);
  // Queued words the loader has not taken yet.
  std::size_t PendingToLoader() const;
  StopReason lastStop() const { return lastStop_; }
  // Instructions the last Call, Send or Receive ran (block count).
  std::uint64_t lastRunInstructions() const { return lastRunInstructions_; }

  void SetBudget(std::uint64_t budget) { budget_ = budget; }

 private:
  StopReason RunLoader();

  Console console_;
  std::uint64_t budget_ = kDefaultBudget;
  StopReason lastStop_ = StopReason::kFault;
  std::uint64_t lastRunInstructions_ = 0;
};

}  // namespace zorbly::sim
