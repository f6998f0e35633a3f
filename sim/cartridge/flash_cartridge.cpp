/*
 * Maps cartridge byte offsets onto chips. Bus reads and writes go to a chip's command state
 * machine, while Peek and Poke act on its cell array directly. Locate is the single address
 * decoder that every per-offset query shares, and the aggregate queries walk all the chips. Blocks
 * reverses the mapping to place each erase block in cartridge space.
 */
#include "sim/cartridge/flash_cartridge.h"

#include <cassert>

namespace zorbly::sim {

FlashCartridge::FlashCartridge(std::vector<std::unique_ptr<FlashChip>> chips, bool paired)
    : chips_(std::move(chips)), paired_(paired) {
  assert(!chips_.empty());
  // The chip size is taken from the first chip only, so every chip is decoded as if it were that
  // size.
  chipBytes_ = chips_.front()->array().halfwords() * 2;
  sizeBytes_ = chipBytes_ * static_cast<std::uint32_t>(chips_.size());
}

FlashCartridge::Location FlashCartridge::Locate(std::uint32_t offset) const {
  // Keeps 25 address bits, then folds by the populated size so the chips repeat. For a 16 MB
  // cartridge, offset 0x1000002 becomes 2.
  offset &= 0x1FFFFFF;
  offset %= sizeBytes_;
  if (!paired_) {
    // Single chips follow one another: the quotient picks the chip, and the remainder, halved, is
    // the halfword index.
    return {chips_[offset / chipBytes_].get(), (offset % chipBytes_) >> 1};
  }
  const std::uint32_t pairBytes = chipBytes_ * 2;
  const std::uint32_t pair = offset / pairBytes;
  const std::uint32_t inPair = offset % pairBytes;
  // Bit 1 of the offset picks the lower or upper chip, and the bits above it give the index, so
  // each chip holds every other halfword. For example, inPair 6 selects the upper chip at index 1.
  return {chips_[pair * 2 + ((inPair >> 1) & 1)].get(), inPair >> 2};
}

std::uint16_t FlashCartridge::Read16(std::uint32_t offset) {
  Location at = Locate(offset);
  return at.chip->Read(at.index);
}

void FlashCartridge::Write16(std::uint32_t offset, std::uint16_t value) {
  Location at = Locate(offset);
  at.chip->Write(at.index, value);
}

std::uint16_t FlashCartridge::Peek(std::uint32_t offset) const {
  Location at = Locate(offset);
  // Returns the cell even when the chip is in status or identifier mode and would answer
  // differently on the bus.
  return at.chip->array().Read(at.index);
}

void FlashCartridge::Poke(std::uint32_t offset, std::uint16_t value) {
  Location at = Locate(offset);
  at.chip->array().Poke(at.index, value);
}

std::uint32_t FlashCartridge::EraseCount(std::uint32_t offset) const {
  Location at = Locate(offset);
  FlashArray& a = at.chip->array();
  return a.EraseCount(a.BlockOf(at.index));
}

std::uint32_t FlashCartridge::TotalErases() const {
  std::uint32_t total = 0;
  for (const auto& chip : chips_) {
    for (std::size_t b = 0; b < chip->array().blocks().size(); ++b) total += chip->array().EraseCount(b);
  }
  return total;
}

bool FlashCartridge::IsLocked(std::uint32_t offset) const {
  Location at = Locate(offset);
  return at.chip->IsLocked(at.index);
}

bool FlashCartridge::AnyLocked() const {
  for (const auto& chip : chips_) {
    for (const FlashBlock& b : chip->array().blocks()) {
      // Lock state is per block, so asking at each block's start covers the whole chip.
      if (chip->IsLocked(b.start)) return true;
    }
  }
  return false;
}

bool FlashCartridge::AllInReadArrayMode() const {
  for (const auto& chip : chips_) {
    if (!chip->InReadArrayMode()) return false;
  }
  return true;
}

std::uint32_t FlashCartridge::faults() const {
  std::uint32_t total = 0;
  for (const auto& chip : chips_) total += chip->faults();
  return total;
}

std::uint64_t FlashCartridge::busyReads() const {
  std::uint64_t total = 0;
  for (const auto& chip : chips_) total += chip->busyReads();
  return total;
}

std::vector<FlashCartridge::BlockView> FlashCartridge::Blocks() const {
  std::vector<BlockView> views;
  // Inverse of Locate: a halfword index covers 4 cartridge bytes in a pair and 2 for a single
  // chip. With paired 8 MB chips, chip 3's block at index 0x10000 starts at 16 MB + 0x40000 and
  // spans four times its halfword size.
  const std::uint32_t scale = paired_ ? 4 : 2;
  for (std::size_t c = 0; c < chips_.size(); ++c) {
    const std::uint32_t base = paired_ ? static_cast<std::uint32_t>(c / 2) * chipBytes_ * 2
                                       : static_cast<std::uint32_t>(c) * chipBytes_;
    const FlashArray& array = chips_[c]->array();
    for (std::size_t b = 0; b < array.blocks().size(); ++b) {
      const FlashBlock& block = array.blocks()[b];
      views.push_back({base + block.start * scale, block.size * scale, c, array.EraseCount(b)});
    }
  }
  return views;
}

}  // namespace zorbly::sim
