#pragma once
// Time on the console's side of the virtual cable, in nanoseconds: what a
// real console and cable would have spent. The CPU's instructions, the link
// words and the waits for busy chips add up on one line; the host's sleeps
// and the time-outs of stalled transfers are added directly.

#include <cstdint>

namespace zorbly::sim {

class Console;

class SimulatedTime {
 public:
  // 16.78 MHz system clock; about two cycles per instruction for code in
  // internal work RAM that often touches I/O registers and external RAM.
  static constexpr std::uint64_t kInstructionNs = 119;
  // Normal-mode link at a 2 MHz shift clock: 32 bits a word.
  static constexpr std::uint64_t kLinkWordNs = 16'000;

  // Follows the counters of the console that is powered on now.
  void Attach(Console* console);
  std::uint64_t NowNs() const;
  void Advance(std::uint64_t ns) { baseNs_ += ns; }
  // The CPU waited for a chip that finishes at `readyNs`.
  void WaitUntil(std::uint64_t readyNs);

  std::uint64_t instructionNs() const;
  std::uint64_t linkNs() const;
  std::uint64_t chipWaitNs() const { return chipWaitNs_; }
  std::uint64_t linkWords() const;

 private:
  Console* console_ = nullptr;
  std::uint64_t baseNs_ = 0;
  // Counts of consoles powered off earlier.
  std::uint64_t pastInstructions_ = 0;
  std::uint64_t pastWords_ = 0;
  std::uint64_t chipWaitNs_ = 0;
};

}  // namespace zorbly::sim
