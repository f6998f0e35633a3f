/*
 * Keeps one running total of simulated console time by adding the cycle counts banked from
 * consoles attached earlier to the live counts of the attached one, then converting cycles to
 * nanoseconds at Console::kClockHz. Attach must run on every console swap so that the old
 * console's counts move into the past totals before the pointer changes.
 */
#include "sim/cable/simulated_time.h"

#include "sim/console.h"

namespace zorbly::sim {

std::uint64_t SimulatedTime::Ns(double cycles) {
  // Adding 0.5 before truncation rounds to the nearest nanosecond rather than always down.
  return static_cast<std::uint64_t>(cycles * 1e9 / Console::kClockHz + 0.5);
}

void SimulatedTime::Attach(Console* console) {
  if (console_ != nullptr) {
    pastBusy_ += console_->busyCycles();
    pastLinkWait_ += console_->waitedCycles(Console::Wait::kLink);
    pastChipWait_ += console_->waitedCycles(Console::Wait::kChip);
    pastIdle_ += console_->waitedCycles(Console::Wait::kIdle);
    pastWords_ += console_->link().transfers();
  }
  console_ = console;
}

std::uint64_t SimulatedTime::linkWords() const {
  return pastWords_ + (console_ ? console_->link().transfers() : 0);
}

std::uint64_t SimulatedTime::busyNs() const { return Ns(pastBusy_ + (console_ ? console_->busyCycles() : 0)); }

std::uint64_t SimulatedTime::linkWaitNs() const {
  return Ns(pastLinkWait_ + (console_ ? console_->waitedCycles(Console::Wait::kLink) : 0));
}

std::uint64_t SimulatedTime::chipWaitNs() const {
  return Ns(pastChipWait_ + (console_ ? console_->waitedCycles(Console::Wait::kChip) : 0));
}

std::uint64_t SimulatedTime::linkNs() const { return linkWords() * kLinkWordNs; }

std::uint64_t SimulatedTime::NowNs() const {
  const double cycles =
      pastBusy_ + pastLinkWait_ + pastChipWait_ + pastIdle_ + (console_ ? console_->NowCycles() : 0);
  return baseNs_ + Ns(cycles);
}

void SimulatedTime::WaitUntil(std::uint64_t readyNs) {
  const std::uint64_t now = NowNs();
  if (readyNs <= now) return;
  const double ns = static_cast<double>(readyNs - now);
  if (console_ != nullptr) {
    // With a console, the gap is spent as chip-wait cycles, so it shows in chipWaitNs as well as
    // NowNs; without one, only the base moves.
    console_->WaitCycles(ns * Console::kClockHz / 1e9, Console::Wait::kChip);
  } else {
    baseNs_ += readyNs - now;
  }
}

}  // namespace zorbly::sim
