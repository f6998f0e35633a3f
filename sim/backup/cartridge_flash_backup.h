#pragma once
// A cartridge whose game flash and saved-game area are one 16-bit chip: the
// last 1 MB of cartridge space (offsets 0x1F00000 and up, 0x0DF00000 in the
// upper mirror) holds the saves, the rest is the game, which the composed
// cartridge supplies as read-only contents.
//
// The chip answers the block-locking command set, wherever in the chip it is
// written: 0x90 identifier (0x00B0 / 0x009F at the start of every block),
// 0x60 then 0xD0 clears every lock bit (all blocks come up locked), 0x20 then
// 0xD0 erases a block, 0x40 then data programs one halfword (bits only go
// from 1 to 0), 0x70 status, 0x50 clears the status, 0xFF back to the array;
// other values leave the mode as it is. The read mode is the chip's, so
// identifier or status reads show in the game area too, and one 0xFF
// anywhere returns both to the array. Erase blocks are 64 KB, except the top
// 64 KB which is eight 8 KB parameter blocks. After an erase or program the
// chip reads its status (bit 7 set when ready) until told otherwise; while it
// works it takes only 0x70 and refuses (and counts) every other write.
// Erasing or programming the game area changes nothing here and counts as a
// fault: the game's cells are not modelled.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "sim/backup/timed_busy.h"
#include "sim/cartridge/cartridge_device.h"

namespace zorbly::sim {

// Busy time, in reads of the chip, of each operation.
struct CartridgeFlashBackupTiming {
  std::uint32_t program = 4;
  std::uint32_t erase = 30;
};

// Datasheet times of each operation, for a part on the simulated clock.
struct CartridgeFlashBackupTimes {
  std::uint64_t programNs = 0;         // one halfword
  std::uint64_t blockEraseNs = 0;      // 64 KB
  std::uint64_t parameterEraseNs = 0;  // 8 KB
};

class CartridgeFlashBackup : public CartridgeDevice {
 public:
  using Timing = CartridgeFlashBackupTiming;

  static constexpr std::uint32_t kAreaOffset = 0x1F00000;
  static constexpr std::uint32_t kAreaSize = 0x100000;

  explicit CartridgeFlashBackup(std::shared_ptr<CartridgeDevice> game, Timing timing = {});

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t offset, std::uint16_t value) override;

  std::span<std::uint8_t> data() { return data_; }
  std::uint32_t erases() const { return erases_; }
  std::uint16_t status() const { return status_; }
  bool locked(std::uint32_t areaOffset) const { return locked_[BlockOf(areaOffset)]; }
  bool InReadArrayMode() const {
    return mode_ == Mode::kArray && pending_ == Pending::kNone && busyRemaining_ == 0 && !timed_.Busy();
  }
  // From now on each operation takes its datasheet time on this clock,
  // followed by the busy reads the part counts itself.
  void SetClock(std::function<std::uint64_t()> nowNs, const CartridgeFlashBackupTimes& times) {
    timed_.SetClock(std::move(nowNs));
    times_ = times;
  }
  std::uint64_t busyNs() const { return timed_.totalNs(); }
  // Writes refused while busy, and erases or programs aimed at the game area.
  std::uint32_t faults() const { return faults_; }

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
  std::uint16_t Identifier(std::uint32_t offset) const;
  void Program(std::uint32_t offset, std::uint16_t value);
  void Erase(std::uint32_t offset);

  std::shared_ptr<CartridgeDevice> game_;
  Timing timing_;
  CartridgeFlashBackupTimes times_;
  TimedBusy timed_;
  std::vector<std::uint8_t> data_;
  std::vector<bool> locked_;
  Mode mode_ = Mode::kArray;
  Pending pending_ = Pending::kNone;
  std::uint16_t status_ = 0;
  std::uint32_t busyRemaining_ = 0;
  std::uint32_t erases_ = 0;
  std::uint32_t faults_ = 0;
};

}  // namespace zorbly::sim
