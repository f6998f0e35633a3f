#pragma once
// The four 16-bit timers at 0x04000100. TMxCNT_L reads the counter and
// writes the reload value; TMxCNT_H holds the divider (1, 64, 256 or 1024
// system cycles), count-up (a timer ticks when the one below overflows;
// ignored on timer 0), the overflow IRQ flag and the enable bit. Turning a
// timer on loads its reload value; an overflow loads it again. Counters move
// on the console's clock, brought up to date whenever a timer register is
// touched. Overflow interrupts are kept as a bit but never raised: the
// console model has no interrupt controller.

#include <array>
#include <cstdint>
#include <functional>

namespace zorbly::sim {

class Timers {
 public:
  static constexpr std::uint32_t kTM0CNT_L = 0x100;
  static constexpr std::uint32_t kTM3CNT_H = 0x10E;
  static constexpr std::uint16_t kEnable = 0x0080;
  static constexpr std::uint16_t kCountUp = 0x0004;

  static bool Handles(std::uint32_t reg) { return reg >= kTM0CNT_L && reg <= kTM3CNT_H; }
  // The console's clock in cycles.
  void SetClock(std::function<double()> now) { now_ = std::move(now); }

  std::uint16_t Read16(std::uint32_t reg);
  std::uint16_t Peek16(std::uint32_t reg) const;
  void Write16(std::uint32_t reg, std::uint16_t value);

 private:
  struct Timer {
    std::uint16_t counter = 0;
    std::uint16_t reload = 0;
    std::uint16_t control = 0;
    std::uint64_t cyclesPending = 0;  // system cycles not yet a whole tick
  };

  void Advance();
  // Adds `ticks` to a timer; returns its overflows.
  static std::uint64_t Tick(Timer& timer, std::uint64_t ticks);

  std::array<Timer, 4> timers_{};
  std::function<double()> now_;
  std::uint64_t lastCycles_ = 0;
};

}  // namespace zorbly::sim
