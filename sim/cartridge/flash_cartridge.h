#pragma once
// A cartridge built from flash chips: either single 16-bit chips one after
// another, or pairs side by side on the 32-bit bus (lower chip at byte
// offsets 0, 4, 8 ..., upper chip at 2, 6, 10 ...). Address lines above the
// populated size are not decoded, so the chips repeat through the slot.

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/cartridge/cartridge_device.h"
#include "sim/cartridge/flash_chip.h"

namespace zorbly::sim {

class FlashCartridge : public CartridgeDevice {
 public:
  // `chips` in bus order: for pairs, lower then upper chip of each pair.
  FlashCartridge(std::vector<std::unique_ptr<FlashChip>> chips, bool paired);

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t offset, std::uint16_t value) override;

  std::uint32_t sizeBytes() const { return sizeBytes_; }
  bool paired() const { return paired_; }
  std::size_t chipCount() const { return chips_.size(); }
  FlashChip& chip(std::size_t i) { return *chips_[i]; }

  // Direct cell access for tests, bypassing the command state machines.
  std::uint16_t Peek(std::uint32_t offset) const;
  void Poke(std::uint32_t offset, std::uint16_t value);
  // Erases of the block that holds the halfword at `offset`.
  std::uint32_t EraseCount(std::uint32_t offset) const;
  std::uint32_t TotalErases() const;
  bool IsLocked(std::uint32_t offset) const;
  bool AllInReadArrayMode() const;
  bool AnyLocked() const;
  std::uint32_t faults() const;
  std::uint64_t busyReads() const;

  // Every erase block of every chip, placed in cartridge space: a paired
  // chip's block covers every other halfword of [start, start + span).
  struct BlockView {
    std::uint32_t start;
    std::uint32_t span;
    std::size_t chip;
    std::uint32_t eraseCount;
  };
  std::vector<BlockView> Blocks() const;

 private:
  struct Location {
    FlashChip* chip;
    std::uint32_t index;
  };
  Location Locate(std::uint32_t offset) const;

  std::vector<std::unique_ptr<FlashChip>> chips_;
  bool paired_;
  std::uint32_t chipBytes_;
  std::uint32_t sizeBytes_;
};

}  // namespace zorbly::sim
