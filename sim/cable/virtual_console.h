#pragma once
// The console at the far end of the virtual cable: switched on into its boot
// state, booted with a program sent over the cable, then a link slave that
// takes and gives words until that program restarts it into an image. Every
// run is bounded, so a program that stops taking words never hangs the cable.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/cable/simulated_time.h"
#include "sim/cable/slot_contents.h"
#include "sim/console.h"

namespace zorbly::sim {

class VirtualConsole {
 public:
  enum class State {
    kOff,
    kBootWait,  // switched on with START+SELECT: waits for a boot transfer
    kRunning,   // the booted program serves the link
    kStarted,   // restarted into an image (RAM or cartridge); takes no words
    kStopped,   // the program faulted or stopped serving the link
  };

  // Enough for the start-up of the booted program and any single call; a
  // program that spins on something that never comes ends within a few
  // seconds of host time.
  static constexpr std::uint64_t kRunBudget = 30'000'000;
  static constexpr std::uint64_t kBudgetPerWord = 4'000;
  static constexpr std::uint32_t kBootAddress = 0x02000000;

  VirtualConsole(SlotContents& slot, SimulatedTime& time);

  State state() const { return state_; }
  Console* console() { return console_.get(); }
  // Switches off (if on) and on again into the boot state.
  void PowerCycle();

  // Boot transfer: first the length in bytes, then the program's words. The
  // program is placed at 0x02000000 and started at its first byte. False
  // when the console is not waiting for a boot or the words do not match
  // the announced length.
  bool BootLength(std::uint32_t bytes);
  bool BootProgram(std::span<const std::uint32_t> words);

  // Clocks the words out over the link, one transfer each, and appends the
  // words the console gave back in the same transfers to `received`.
  // Returns how many words the console took.
  std::size_t Exchange(std::span<const std::uint32_t> words, std::vector<std::uint32_t>* received);

  // While the host sends nothing until `untilNs` on the simulated clock, the
  // booted program goes on as on a real console: a chip finishes its erase,
  // the loader works through what it was given, then waits.
  void RunUntil(std::uint64_t untilNs);

  // Runs a started image for `instructions`; false when nothing was started.
  bool RunStartedImage(std::uint64_t instructions);
  bool startedInCartridge() const { return startedInCartridge_; }
  std::uint32_t restarts() const { return restarts_; }

 private:
  void AfterRun(StopReason reason);

  SlotContents& slot_;
  SimulatedTime& time_;
  std::unique_ptr<Console> console_;
  State state_ = State::kOff;
  std::uint32_t bootLength_ = 0;
  bool haveBootLength_ = false;
  bool startedInCartridge_ = false;
  bool startedImageRan_ = false;
  std::uint32_t restarts_ = 0;
};

}  // namespace zorbly::sim
