#pragma once
// Flash cells that do not take a program. Worn cells lose the ability to
// hold charge: the chip runs the program operation, reports it done without
// an error, and the cell still reads 1 in some bits. Erasing works as usual.
// Such a cell may recover after a number of failed programs (an erase and a
// second program then succeed) or stay weak for good.
//
// Wraps whatever sits in the slot; the cells are watched in the flash
// cartridge behind it, after every bus access, so the CPU never reads a
// weak cell with the program applied.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "sim/cartridge/cartridge_device.h"
#include "sim/cartridge/flash_cartridge.h"

namespace zorbly::sim {

class WeakCells : public CartridgeDevice {
 public:
  static constexpr std::uint32_t kForever = std::numeric_limits<std::uint32_t>::max();

  struct Cell {
    std::uint32_t offset;             // byte offset of the halfword in cartridge space
    std::uint16_t stuckBits;          // bits that stay 1 when programmed to 0
    std::uint32_t failedPrograms = kForever;  // programs that fail before the cell recovers
  };

  WeakCells(std::shared_ptr<CartridgeDevice> slot, std::shared_ptr<FlashCartridge> flash, std::vector<Cell> cells);

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t offset, std::uint16_t value) override;

  // Programs that hit a weak cell and did not take.
  std::uint32_t failedPrograms() const { return failures_; }

 private:
  struct Watched {
    Cell cell;
    std::uint16_t lastSeen;
  };
  void Watch();

  std::shared_ptr<CartridgeDevice> slot_;
  std::shared_ptr<FlashCartridge> flash_;
  std::vector<Watched> cells_;
  std::uint32_t failures_ = 0;
};

}  // namespace zorbly::sim
