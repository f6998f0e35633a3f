#pragma once
// A cartridge whose last 1 MB of cartridge space (offsets 0x1F00000 and up,
// 0x0DF00000 in the upper mirror) is a 16-bit flash area used for saved games;
// every other access goes to the cartridge it is composed with.
//
// The area answers the block-locking command set: 0x90 identifier
// (0x00B0 / 0x009F), 0x60 then 0xD0 clears every lock bit (all blocks come up
// locked), 0x20 then 0xD0 erases a block, 0x40 then data programs one
// halfword (bits only go from 1 to 0), 0x70 status, 0x50 clears the status,
// 0xFF back to the array. Erase blocks are 64 KB, except the top 64 KB which
// is eight 8 KB parameter blocks. After an erase or program the area reads
// its status (bit 7 set when ready) until told otherwise.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/cartridge/cartridge_device.h"

namespace zorbly::sim {

// Busy time, in accesses to the area, of each operation.
struct CartridgeFlashBackupTiming {
  std::uint32_t program = 4;
  std::uint32_t erase = 30;
};

class CartridgeFlashBackup : public CartridgeDevice {
 public:
  using Timing = CartridgeFlashBackupTiming;

  static constexpr std::uint32_t kAreaOffset = 0x1F00000;
  static constexpr std::uint32_t kAreaSize = 0x100000;

  explicit CartridgeFlashBackup(std::shared_ptr<CartridgeDevice> inner, Timing timing = {});

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t offset, std::uint16_t value) override;

  std::span<std::uint8_t> data() { return data_; }
  std::uint32_t erases() const { return erases_; }
  std::uint16_t status() const { return status_; }
  bool locked(std::uint32_t areaOffset) const { return locked_[BlockOf(areaOffset)]; }

  // Status register bits.
  static constexpr std::uint16_t kReady = 0x80;
  static constexpr std::uint16_t kEraseError = 0x20;
  static constexpr std::uint16_t kProgramError = 0x10;
  static constexpr std::uint16_t kLockedError = 0x02;

 private:
  enum class Mode { kArray, kIdentifier, kStatus };
  enum class Pending { kNone, kLockSetup, kEraseSetup, kProgramSetup };

  static std::uint32_t BlockOf(std::uint32_t areaOffset);
  static std::uint32_t BlockStart(std::uint32_t block);
  static std::uint32_t BlockSize(std::uint32_t block);
  std::uint16_t ReadArea(std::uint32_t a);
  void WriteArea(std::uint32_t a, std::uint16_t value);

  std::shared_ptr<CartridgeDevice> inner_;
  Timing timing_;
  std::vector<std::uint8_t> data_;
  std::vector<bool> locked_;
  Mode mode_ = Mode::kArray;
  Pending pending_ = Pending::kNone;
  std::uint16_t status_ = 0;
  std::uint32_t busyRemaining_ = 0;
  std::uint32_t erases_ = 0;
};

}  // namespace zorbly::sim
