#pragma once
// Puts real durations on the operations of a flash cartridge's chips. The
// chip models count their busy time in status reads; this wrapper notes when
// each chip starts an erase or a program, and until the operation's
// datasheet duration has passed on the simulated clock every read of that
// chip gives what the busy part gives (block-oriented chips: a status with
// bit 7 clear; command-sequence chips: bit 6 toggling on every read, bit 7
// the complement of the data being programmed, 0 while erasing). Once the
// time has passed, reads reach the model again; should the model still say
// ready before that (a read the wrapper let through), the CPU waits until
// the time is up. Whatever the CPU did meanwhile (such as taking link words)
// overlaps the operation, as on real hardware.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/cable/chip_datasheets.h"
#include "sim/cable/simulated_time.h"
#include "sim/cartridge/cartridge_device.h"
#include "sim/cartridge/flash_cartridge.h"

namespace zorbly::sim {

// Which of the datasheets' figures the chips take: each model's typical
// times, or with WorstCase() its maximum ones (see chip_datasheets.cpp).
struct ChipDurations {
  bool maximum = false;

  static ChipDurations WorstCase() { return {.maximum = true}; }
};

class ChipBusyTime : public CartridgeDevice {
 public:
  // Throws std::invalid_argument for a chip model without a datasheet entry.
  ChipBusyTime(std::shared_ptr<FlashCartridge> cartridge, SimulatedTime& time, ChipDurations durations = {});

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t offset, std::uint16_t value) override;

  FlashCartridge& cartridge() { return *cartridge_; }
  // Operations started, over all chips.
  std::uint64_t erases() const { return erases_; }
  std::uint64_t programs() const { return programs_; }
  // The busiest chip's time spent erasing and programming: what the chips
  // need at the least, were they never idle.
  std::uint64_t busiestChipNs() const;
  void SetDurations(const ChipDurations& durations) { durations_ = durations; }

 private:
  struct ChipState {
    bool intel = false;
    const ChipDatasheet* sheet = nullptr;
    std::uint64_t busyUntilNs = 0;
    bool pending = false;
    std::uint64_t programCount = 0;
    std::uint32_t counters = 0;  // word + buffered + page programs of a block-oriented chip
    std::uint64_t busyNs = 0;
    bool erasing = false;
    std::uint16_t programmed = 0;  // last value programmed (command-sequence polling)
    bool toggle = false;
  };

  std::size_t ChipAt(std::uint32_t offset) const;
  std::uint32_t EraseTotal(std::size_t chip);
  std::uint32_t ProgramCounters(std::size_t chip);
  const OperationTimes& TimesOf(const ChipState& chip) const {
    return durations_.maximum ? chip.sheet->maximum : chip.sheet->typical;
  }

  std::shared_ptr<FlashCartridge> cartridge_;
  SimulatedTime& time_;
  ChipDurations durations_;
  std::vector<ChipState> chips_;
  std::uint32_t chipBytes_ = 0;
  std::uint64_t erases_ = 0;
  std::uint64_t programs_ = 0;
};

}  // namespace zorbly::sim
