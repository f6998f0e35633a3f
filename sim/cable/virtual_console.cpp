/*
 * Keeps one simulated Console and moves it through its states: PowerCycle builds a fresh machine
 * waiting for a boot, BootLength then BootProgram load and start the loader, Exchange and RunUntil
 * let it serve the link, and RunStartedImage runs whatever it restarted into. Each run is bounded
 * by an instruction budget, and AfterRun turns the reason a run ended into the next state. The
 * slot contents and the simulated clock are shared with the cable that owns this object, so the
 * console sees the same cartridge and time as the host side.
 */
#include "sim/cable/virtual_console.h"

namespace zorbly::sim {

VirtualConsole::VirtualConsole(SlotContents& slot, SimulatedTime& time) : slot_(slot), time_(time) {}

// A whole new Console replaces the old one, so no memory or link state survives the power cycle;
// the boot-length flag is cleared so a length announced before the cycle cannot pair with a
// program sent after it.
void VirtualConsole::PowerCycle() {
  auto fresh = std::make_unique<Console>();
  fresh->PlugCartridge(slot_.slot);
  fresh->PlugBackup(slot_.backup);
  fresh->PlugEeprom(slot_.eeprom);
  fresh->SetCycleTiming(true);
  time_.Attach(fresh.get());
  console_ = std::move(fresh);
  state_ = State::kBootWait;
  haveBootLength_ = false;
  startedInCartridge_ = false;
  startedImageRan_ = false;
}

bool VirtualConsole::BootLength(std::uint32_t bytes) {
  if (state_ != State::kBootWait) return false;
  bootLength_ = bytes;
  haveBootLength_ = true;
  time_.Advance(SimulatedTime::kLinkWordNs);
  return true;
}

bool VirtualConsole::BootProgram(std::span<const std::uint32_t> words) {
  if (state_ != State::kBootWait || !haveBootLength_) return false;
  // Cleared before the checks, so a rejected program needs a fresh length too.
  haveBootLength_ = false;
  // Words must cover the length rounded up: 10 bytes need (10+3)/4 = 3 words; a length of 0 or
  // beyond EWRAM is refused.
  if (bootLength_ == 0 || bootLength_ > Console::kEwramSize || words.size() != (bootLength_ + 3) / 4) {
    return false;
  }
  time_.Advance(SimulatedTime::kLinkWordNs * words.size());
  std::vector<std::uint8_t> bytes(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Little-endian: the word 0x44332211 becomes the bytes 11 22 33 44.
    for (int b = 0; b < 4; ++b) bytes[i * 4 + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
  }
  console_->WriteBytes(kBootAddress, bytes);
  console_->SetProgramCounter(kBootAddress);
  state_ = State::kRunning;
  AfterRun(console_->Run(kRunBudget));
  // What the program put on the link while starting is nobody's answer.
  console_->link().TakeReceived();
  // False when the loader faulted, ran out of budget or restarted already during its start-up.
  return state_ == State::kRunning;
}

void VirtualConsole::AfterRun(StopReason reason) {
  switch (reason) {
    case StopReason::kWaitingForLink: break;
    case StopReason::kRestartIntoRam:
    case StopReason::kRestartIntoCartridge:
      state_ = State::kStarted;
      startedInCartridge_ = reason == StopReason::kRestartIntoCartridge;
      ++restarts_;
      break;
    case StopReason::kBudgetExceeded:
    case StopReason::kFault: state_ = State::kStopped; break;
  }
}

std::size_t VirtualConsole::Exchange(std::span<const std::uint32_t> words, std::vector<std::uint32_t>* received) {
  if (state_ != State::kRunning || words.empty()) return 0;
  LinkMaster& link = console_->link();
  for (std::uint32_t word : words) link.Queue(word);
  // The budget grows with the words: three words allow 30,000,000 + 3 × 4,000 instructions.
  AfterRun(console_->Run(kRunBudget + kBudgetPerWord * words.size()));
  // Words the console did not take stay unclocked; a console that stopped
  // taking words is switched off and on before it takes any again.
  const std::size_t left = link.queued();
  std::vector<std::uint32_t> got = link.TakeReceived();
  if (received != nullptr) received->insert(received->end(), got.begin(), got.end());
  // Five words queued with two left over returns 3.
  return words.size() - left;
}

void VirtualConsole::RunUntil(std::uint64_t untilNs) {
  while (state_ == State::kRunning && time_.NowNs() < untilNs) {
    // Remaining nanoseconds become CPU cycles at the console's clock rate.
    const double cycles = static_cast<double>(untilNs - time_.NowNs()) * Console::kClockHz / 1e9;
    console_->SetIdleUntil(console_->NowCycles() + cycles);
    // No instruction takes less than a cycle: a program that never polls
    // the link is stopped by the budget once the time is up.
    const StopReason reason = console_->Run(static_cast<std::uint64_t>(cycles) + kBudgetPerWord);
    console_->SetIdleUntil(std::nullopt);
    // Running out of budget here only means the time is up, so the state stays kRunning.
    if (reason == StopReason::kBudgetExceeded) return;
    AfterRun(reason);
    if (reason == StopReason::kWaitingForLink) return;
  }
}

bool VirtualConsole::RunStartedImage(std::uint64_t instructions) {
  // A second call returns true without running the image again.
  if (state_ != State::kStarted || startedImageRan_) return state_ == State::kStarted;
  startedImageRan_ = true;
  // A capacity of 0 falls back to the whole cartridge space.
  if (startedInCartridge_) console_->RunCartridgeFromCopy(slot_.capacity > 0 ? slot_.capacity : Console::kCartridgeSize);
  console_->Run(instructions);
  return true;
}

}  // namespace zorbly::sim
