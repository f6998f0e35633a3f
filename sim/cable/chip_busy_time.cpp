#include "sim/cable/chip_busy_time.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "sim/cartridge/intel_flash_chip.h"

namespace zorbly::sim {

ChipBusyTime::ChipBusyTime(std::shared_ptr<FlashCartridge> cartridge, SimulatedTime& time,
                           ChipDurations durations)
    : cartridge_(std::move(cartridge)), time_(time), durations_(durations) {
  chips_.resize(cartridge_->chipCount());
  chipBytes_ = cartridge_->sizeBytes() / static_cast<std::uint32_t>(std::max<std::size_t>(1, chips_.size()));
  for (std::size_t i = 0; i < chips_.size(); ++i) {
    FlashChip& chip = cartridge_->chip(i);
    chips_[i].intel = dynamic_cast<IntelFlashChip*>(&chip) != nullptr;
    chips_[i].sheet = DatasheetFor(chip.manufacturer(), chip.device());
    if (chips_[i].sheet == nullptr) {
      char text[64];
      std::snprintf(text, sizeof text, "no datasheet times for chip %04X/%04X", chip.manufacturer(), chip.device());
      throw std::invalid_argument(text);
    }
    chips_[i].programCount = chip.array().programCount();
    chips_[i].counters = ProgramCounters(i);
  }
}

std::uint64_t ChipBusyTime::busiestChipNs() const {
  std::uint64_t most = 0;
  for (const ChipState& chip : chips_) most = std::max(most, chip.busyNs);
  return most;
}

std::size_t ChipBusyTime::ChipAt(std::uint32_t offset) const {
  // Chips one after another, or pairs side by side on the 32-bit bus; the
  // populated space repeats through the slot.
  const std::uint32_t at = offset % cartridge_->sizeBytes();
  if (cartridge_->paired()) return (at / (2 * chipBytes_)) * 2 + ((at >> 1) & 1);
  return at / chipBytes_;
}

std::uint32_t ChipBusyTime::EraseTotal(std::size_t chip) {
  FlashArray& array = cartridge_->chip(chip).array();
  std::uint32_t total = 0;
  for (std::size_t b = 0; b < array.blocks().size(); ++b) total += array.EraseCount(b);
  return total;
}

std::uint32_t ChipBusyTime::ProgramCounters(std::size_t chip) {
  if (!chips_[chip].intel) return 0;
  auto& intel = static_cast<IntelFlashChip&>(cartridge_->chip(chip));
  return intel.wordPrograms() + intel.bufferedPrograms() + intel.pagePrograms();
}

void ChipBusyTime::Release(std::size_t c) {
  ChipState& state = chips_[c];
  if (state.pending && time_.NowNs() >= state.busyUntilNs) {
    state.pending = false;
    cartridge_->chip(c).Hold(false);
  }
}

std::uint16_t ChipBusyTime::Read16(std::uint32_t offset) {
  Release(ChipAt(offset));
  return cartridge_->Read16(offset);
}

void ChipBusyTime::Write16(std::uint32_t offset, std::uint16_t value) {
  const std::size_t c = ChipAt(offset);
  ChipState& state = chips_[c];
  FlashChip& chip = cartridge_->chip(c);
  const std::uint8_t command = static_cast<std::uint8_t>(value);
  // Erase confirmations: 0xD0 (block-oriented), 0x30 sector / 0x10 chip (command sequence).
  const bool mayErase = state.intel ? command == 0xD0 : (command == 0x30 || command == 0x10);
  const std::uint32_t erasesBefore = mayErase ? EraseTotal(c) : 0;
  const std::uint32_t countersBefore = state.counters;
  const std::uint64_t programsBefore = state.programCount;

  Release(c);
  cartridge_->Write16(offset, value);

  state.programCount = chip.array().programCount();
  state.counters = ProgramCounters(c);
  std::uint64_t duration = 0;
  const OperationTimes& times = TimesOf(state);
  if (mayErase) {
    const std::uint32_t erased = EraseTotal(c) - erasesBefore;
    if (erased > 0) {
      erases_ += erased;
      if (!state.intel) {
        duration = times.sectorEraseNs * erased;
      } else {
        const FlashArray& array = chip.array();
        const std::uint32_t at = offset % cartridge_->sizeBytes();
        const std::uint32_t index = cartridge_->paired() ? (at % (2 * chipBytes_)) / 4 : (at % chipBytes_) / 2;
        const std::size_t block = array.BlockOf(index);
        const bool small = array.blocks()[block].size * 2 < 0x10000;
        duration = small ? times.parameterEraseNs : times.blockEraseNs;
      }
    }
  }
  const std::uint64_t halfwords = state.programCount - programsBefore;
  if (halfwords > 0) {
    programs_ += 1;
    if (!state.intel) {
      duration += times.sequenceProgramNs * halfwords;
    } else if (state.counters != countersBefore && halfwords == 1) {
      duration += times.wordProgramNs;
    } else {
      duration += times.bufferedByteNs * 2 * halfwords;
    }
  }
  if (duration > 0) {
    if (state.busyUntilNs != 0) {
      gapNs_ += time_.NowNs() - state.busyUntilNs;
      ++gaps_;
    }
    state.busyNs += duration;
    state.busyUntilNs = time_.NowNs() + duration;
    state.pending = true;
    chip.Hold(true);
  }
}

}  // namespace zorbly::sim
