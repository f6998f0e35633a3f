/*
 * Models a cartridge whose single 16-bit chip holds both the game and a 1 MB save area, and
 * answers a block-locking command set. Write16 either decodes a command byte or completes the
 * two-write command whose setup it left in pending_, handing the data write to Program or Erase.
 * Read16 then answers with status, identifier or array contents according to mode_, which the game
 * and save areas share. Busy time has two parts that Read16 checks in turn: the clocked TimedBusy,
 * then a count of remaining reads.
 */
#include "sim/backup/cartridge_flash_backup.h"

#include <algorithm>
#include <utility>

namespace zorbly::sim {

namespace {
constexpr std::uint32_t kMainBlockSize = 0x10000;
constexpr std::uint32_t kParameterBlockSize = 0x2000;
// The top 64 KB of the area holds the parameter blocks, so they start at 0xF0000, giving 15 main
// blocks and 15 + 8 = 23 blocks in all.
constexpr std::uint32_t kParameterStart = CartridgeFlashBackup::kAreaSize - kMainBlockSize;
constexpr std::uint32_t kMainBlocks = kParameterStart / kMainBlockSize;
constexpr std::uint32_t kBlocks = kMainBlocks + kMainBlockSize / kParameterBlockSize;
constexpr std::uint16_t kSequenceError = CartridgeFlashBackup::kProgramError | CartridgeFlashBackup::kEraseError;
}  // namespace

CartridgeFlashBackup::CartridgeFlashBackup(std::shared_ptr<CartridgeDevice> game, Timing timing)
    : game_(std::move(game)), timing_(timing), data_(kAreaSize, 0xFF), locked_(kBlocks, true) {}

std::uint32_t CartridgeFlashBackup::BlockOf(std::uint32_t a) {
  // Offsets wrap at the area size. For example, 0xF2000 falls in parameter block 1, which is block
  // 15 + 0x2000 / 0x2000 = 16.
  a %= kAreaSize;
  if (a < kParameterStart) return a / kMainBlockSize;
  return kMainBlocks + (a - kParameterStart) / kParameterBlockSize;
}

std::uint32_t CartridgeFlashBackup::BlockStart(std::uint32_t block) {
  if (block < kMainBlocks) return block * kMainBlockSize;
  return kParameterStart + (block - kMainBlocks) * kParameterBlockSize;
}

std::uint32_t CartridgeFlashBackup::BlockSize(std::uint32_t block) {
  return block < kMainBlocks ? kMainBlockSize : kParameterBlockSize;
}

std::uint16_t CartridgeFlashBackup::Identifier(std::uint32_t offset) const {
  // The game area is laid out in main blocks as well.
  std::uint32_t inBlock = offset % kMainBlockSize;
  // Below the area there are no lock bits, so the lock word reads 0 there.
  bool locked = false;
  if (offset >= kAreaOffset) {
    const std::uint32_t a = offset - kAreaOffset;
    inBlock = a - BlockStart(BlockOf(a));
    locked = locked_[BlockOf(a)];
  }
  switch (inBlock & ~1u) {
    case 0: return 0x00B0;
    case 2: return 0x009F;
    case 4: return locked ? 1 : 0;
    default: return 0;
  }
}

std::uint16_t CartridgeFlashBackup::Read16(std::uint32_t offset) {
  // While busy, every read returns the last status with the ready bit clear, whatever the mode.
  // busyRemaining_ counts down only on reads made after the clocked time has ended.
  if (timed_.Busy()) return status_ & ~kReady;
  if (busyRemaining_ != 0) {
    --busyRemaining_;
    return status_ & ~kReady;
  }
  switch (mode_) {
    case Mode::kStatus: return status_ | kReady;
    case Mode::kIdentifier: return Identifier(offset);
    case Mode::kArray: break;
  }
  // With no game device, the game area reads back its own halfword index.
  if (offset < kAreaOffset) return game_ ? game_->Read16(offset) : static_cast<std::uint16_t>(offset >> 1);
  const std::uint32_t a = (offset - kAreaOffset) & ~1u;
  return static_cast<std::uint16_t>(data_[a] | (data_[a + 1] << 8));
}

void CartridgeFlashBackup::Program(std::uint32_t offset, std::uint16_t value) {
  if (offset < kAreaOffset) {
    // Programming 0xFFFF into the game area changes nothing and is not a fault, but the chip still
    // goes busy.
    if (value != 0xFFFF) ++faults_;
  } else {
    const std::uint32_t a = (offset - kAreaOffset) & ~1u;
    // A locked block sets the error bits and returns before any busy time starts, so the status is
    // readable at once.
    if (locked_[BlockOf(a)]) {
      status_ |= kProgramError | kLockedError;
      return;
    }
    data_[a] &= static_cast<std::uint8_t>(value);
    data_[a + 1] &= static_cast<std::uint8_t>(value >> 8);
  }
  busyRemaining_ = timing_.program;
  timed_.Start(times_.programNs);
}

void CartridgeFlashBackup::Erase(std::uint32_t offset) {
  if (offset < kAreaOffset) {
    ++faults_;
  } else {
    const std::uint32_t block = BlockOf(offset - kAreaOffset);
    if (locked_[block]) {
      status_ |= kEraseError | kLockedError;
      return;
    }
    const std::uint32_t start = BlockStart(block);
    std::fill(data_.begin() + start, data_.begin() + start + BlockSize(block), 0xFF);
    ++erases_;
    timed_.Start(BlockSize(block) < 0x10000 ? times_.parameterEraseNs : times_.blockEraseNs);
  }
  // Game-area erases set the read-count busy time too, though only erases inside the area start
  // the clocked time.
  busyRemaining_ = timing_.erase;
}

void CartridgeFlashBackup::Write16(std::uint32_t offset, std::uint16_t value) {
  const std::uint8_t low = value & 0xFF;
  if (busyRemaining_ != 0 || timed_.Busy()) {
    // While it works the chip only takes the status request.
    if (low == 0x70) {
      mode_ = Mode::kStatus;
    } else {
      ++faults_;
    }
    return;
  }
  // The next write always consumes the setup, so a command byte sent right after a setup is taken
  // as its data, not as a command.
  switch (std::exchange(pending_, Pending::kNone)) {
    case Pending::kProgramSetup:
      mode_ = Mode::kStatus;
      Program(offset, value);
      return;
    case Pending::kEraseSetup:
      mode_ = Mode::kStatus;
      if (low != 0xD0) {
        status_ |= kSequenceError;
      } else {
        Erase(offset);
      }
      return;
    case Pending::kLockSetup:
      mode_ = Mode::kStatus;
      if (low == 0xD0) {
        std::fill(locked_.begin(), locked_.end(), false);
      } else if (low == 0x01 && offset >= kAreaOffset) {
        locked_[BlockOf(offset - kAreaOffset)] = true;
      } else {
        status_ |= kSequenceError;
      }
      return;
    case Pending::kNone:
      break;
  }

  switch (low) {
    case 0xFF: mode_ = Mode::kArray; break;
    case 0x90: mode_ = Mode::kIdentifier; break;
    case 0x70: mode_ = Mode::kStatus; break;
    case 0x50: status_ = 0; break;
    case 0x20: pending_ = Pending::kEraseSetup; break;
    case 0x10:
    case 0x40: pending_ = Pending::kProgramSetup; break;
    case 0x60: pending_ = Pending::kLockSetup; break;
    default: break;  // not a command: the read mode stays
  }
}

}  // namespace zorbly::sim
