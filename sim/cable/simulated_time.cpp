#include "sim/cable/simulated_time.h"

#include "sim/console.h"

namespace zorbly::sim {

void SimulatedTime::Attach(Console* console) {
  if (console_ != nullptr) {
    pastInstructions_ += console_->instructionsExecuted();
    pastWords_ += console_->link().transfers();
  }
  console_ = console;
}

std::uint64_t SimulatedTime::linkWords() const {
  return pastWords_ + (console_ ? console_->link().transfers() : 0);
}

std::uint64_t SimulatedTime::instructionNs() const {
  return (pastInstructions_ + (console_ ? console_->instructionsExecuted() : 0)) * kInstructionNs;
}

std::uint64_t SimulatedTime::linkNs() const { return linkWords() * kLinkWordNs; }

std::uint64_t SimulatedTime::NowNs() const { return baseNs_ + instructionNs() + linkNs() + chipWaitNs_; }

void SimulatedTime::WaitUntil(std::uint64_t readyNs) {
  const std::uint64_t now = NowNs();
  if (readyNs > now) chipWaitNs_ += readyNs - now;
}

}  // namespace zorbly::sim
