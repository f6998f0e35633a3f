#pragma once
// Time on the console's side of the virtual cable, in nanoseconds: what a
// real console and cable would have spent. It runs on the console's own
// clock (instruction cycles, waits for the link and for busy chips, see
// Console), so work the loader does while a link word shifts or a chip is
// busy overlaps them as on the hardware. The host's sleeps, the boot
// transfer and the time-outs of stalled transfers are added directly.

#include <cstdint>

namespace zorbly::sim {

class Console;

class SimulatedTime {
 public:
  // Normal-mode link at a 2 MHz shift clock: 32 bits a word.
  static constexpr std::uint64_t kLinkWordNs = 16'000;

  // Follows the clock of the console that is powered on now.
  void Attach(Console* console);
  std::uint64_t NowNs() const;
  void Advance(std::uint64_t ns) { baseNs_ += ns; }
  // The CPU waited for a chip that finishes at `readyNs`.
  void WaitUntil(std::uint64_t readyNs);

  // The parts of the consoles' time: the CPU running, waiting for the link,
  // waiting for chips.
  std::uint64_t busyNs() const;
  std::uint64_t linkWaitNs() const;
  std::uint64_t chipWaitNs() const;
  // The link's own time: every word clocked so far at 16 us.
  std::uint64_t linkNs() const;
  std::uint64_t linkWords() const;

 private:
  static std::uint64_t Ns(double cycles);

  Console* console_ = nullptr;
  std::uint64_t baseNs_ = 0;
  // Of consoles powered off earlier.
  double pastBusy_ = 0, pastLinkWait_ = 0, pastChipWait_ = 0, pastIdle_ = 0;
  std::uint64_t pastWords_ = 0;
};

}  // namespace zorbly::sim
