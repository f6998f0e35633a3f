#include "sim/cartridge/weak_cells.h"

#include <utility>

namespace zorbly::sim {

WeakCells::WeakCells(std::shared_ptr<CartridgeDevice> slot, std::shared_ptr<FlashCartridge> flash,
                     std::vector<Cell> cells)
    : slot_(std::move(slot)), flash_(std::move(flash)) {
  for (const Cell& cell : cells) cells_.push_back({cell, flash_->Peek(cell.offset)});
}

std::uint16_t WeakCells::Read16(std::uint32_t offset) {
  const std::uint16_t value = slot_->Read16(offset);
  Watch();
  return value;
}

void WeakCells::Write16(std::uint32_t offset, std::uint16_t value) {
  slot_->Write16(offset, value);
  Watch();
}

// A program clears bits; an erase sets them all. Stuck bits that a program
// just cleared come back while the cell is still weak.
void WeakCells::Watch() {
  for (Watched& watched : cells_) {
    const std::uint16_t now = flash_->Peek(watched.cell.offset);
    if (now == watched.lastSeen) continue;
    const std::uint16_t lost = static_cast<std::uint16_t>(watched.lastSeen & ~now & watched.cell.stuckBits);
    if (lost != 0 && watched.cell.failedPrograms != 0) {
      flash_->Poke(watched.cell.offset, static_cast<std::uint16_t>(now | lost));
      if (watched.cell.failedPrograms != kForever) --watched.cell.failedPrograms;
      ++failures_;
    }
    watched.lastSeen = flash_->Peek(watched.cell.offset);
  }
}

}  // namespace zorbly::sim
