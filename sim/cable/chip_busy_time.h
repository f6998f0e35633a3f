#pragma once
// Puts real durations on the operations of a flash cartridge's chips. The
// chip models count their busy time in status reads; this wrapper notes when
// each chip starts an erase or a program and holds the chip busy (FlashChip::
// Hold) until the operation's datasheet duration has passed on the simulated
// clock: until then the chip gives its own busy answers (block-oriented
// chips: a status with bit 7 clear; command-sequence chips: bit 6 toggling
// on every read, bit 7 the complement of the data being programmed) and
// refuses writes as a busy part does. After that the model's own busy
// reads, if it counts any, follow. Whatever the CPU did meanwhile (such as
// taking link words) overlaps the operation, as on real hardware.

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
  // Time between the end of one operation of a chip and the start of the
  // next one on it, summed over all chips, and how many such gaps: what a
  // driver spends between the chip's operations.
  std::uint64_t gapNs() const { return gapNs_; }
  std::uint64_t gaps() const { return gaps_; }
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
  };

  // Ends chip c's hold once its operation's time has passed.
  void Release(std::size_t c);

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
  std::uint64_t gapNs_ = 0;
  std::uint64_t gaps_ = 0;
};

}  // namespace zorbly::sim
