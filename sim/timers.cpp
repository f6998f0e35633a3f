#include "sim/timers.h"

namespace zorbly::sim {
namespace {

constexpr std::uint64_t kDivider[4] = {1, 64, 256, 1024};

}  // namespace

std::uint64_t Timers::Tick(Timer& timer, std::uint64_t ticks) {
  const std::uint64_t toOverflow = 0x10000u - timer.counter;
  if (ticks < toOverflow) {
    timer.counter = static_cast<std::uint16_t>(timer.counter + ticks);
    return 0;
  }
  // After the first overflow the counter runs from the reload value.
  const std::uint64_t period = 0x10000u - timer.reload;
  const std::uint64_t after = ticks - toOverflow;
  timer.counter = static_cast<std::uint16_t>(timer.reload + after % period);
  return 1 + after / period;
}

void Timers::Advance() {
  if (!now_) return;
  const double now = now_();
  const std::uint64_t cycles = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  if (cycles <= lastCycles_) return;
  const std::uint64_t elapsed = cycles - lastCycles_;
  lastCycles_ = cycles;
  std::uint64_t overflowsBelow = 0;
  for (std::size_t i = 0; i < timers_.size(); ++i) {
    Timer& timer = timers_[i];
    std::uint64_t overflows = 0;
    if (timer.control & kEnable) {
      std::uint64_t ticks;
      if (i > 0 && (timer.control & kCountUp)) {
        ticks = overflowsBelow;
      } else {
        const std::uint64_t divider = kDivider[timer.control & 3];
        timer.cyclesPending += elapsed;
        ticks = timer.cyclesPending / divider;
        timer.cyclesPending %= divider;
      }
      overflows = Tick(timer, ticks);
    }
    overflowsBelow = overflows;
  }
}

std::uint16_t Timers::Read16(std::uint32_t reg) {
  Advance();
  return Peek16(reg);
}

std::uint16_t Timers::Peek16(std::uint32_t reg) const {
  const Timer& timer = timers_[(reg - kTM0CNT_L) / 4];
  return (reg & 2) ? timer.control : timer.counter;
}

void Timers::Write16(std::uint32_t reg, std::uint16_t value) {
  Advance();
  Timer& timer = timers_[(reg - kTM0CNT_L) / 4];
  if ((reg & 2) == 0) {
    timer.reload = value;
    return;
  }
  const bool starting = (timer.control & kEnable) == 0 && (value & kEnable) != 0;
  timer.control = value & 0x00C7;
  if (starting) {
    timer.counter = timer.reload;
    timer.cyclesPending = 0;
  }
}

}  // namespace zorbly::sim
