#include "sim/backup/cartridge_flash_backup.h"

#include <algorithm>
#include <utility>

namespace zorbly::sim {

namespace {
constexpr std::uint32_t kMainBlockSize = 0x10000;
constexpr std::uint32_t kParameterBlockSize = 0x2000;
constexpr std::uint32_t kParameterStart = CartridgeFlashBackup::kAreaSize - kMainBlockSize;
constexpr std::uint32_t kMainBlocks = kParameterStart / kMainBlockSize;
constexpr std::uint32_t kBlocks = kMainBlocks + kMainBlockSize / kParameterBlockSize;
}  // namespace

CartridgeFlashBackup::CartridgeFlashBackup(std::shared_ptr<CartridgeDevice> inner, Timing timing)
    : inner_(std::move(inner)), timing_(timing), data_(kAreaSize, 0xFF), locked_(kBlocks, true) {}

std::uint32_t CartridgeFlashBackup::BlockOf(std::uint32_t a) {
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

std::uint16_t CartridgeFlashBackup::Read16(std::uint32_t offset) {
  if (offset < kAreaOffset) return inner_ ? inner_->Read16(offset) : static_cast<std::uint16_t>(offset >> 1);
  return ReadArea(offset - kAreaOffset);
}

void CartridgeFlashBackup::Write16(std::uint32_t offset, std::uint16_t value) {
  if (offset < kAreaOffset) {
    if (inner_) inner_->Write16(offset, value);
    return;
  }
  WriteArea(offset - kAreaOffset, value);
}

std::uint16_t CartridgeFlashBackup::ReadArea(std::uint32_t a) {
  if (busyRemaining_ != 0) {
    --busyRemaining_;
    return status_ & ~kReady;
  }
  switch (mode_) {
    case Mode::kStatus:
      return status_ | kReady;
    case Mode::kIdentifier: {
      const std::uint32_t inBlock = (a - BlockStart(BlockOf(a))) & ~1u;
      if (inBlock == 0) return 0x00B0;
      if (inBlock == 2) return 0x009F;
      if (inBlock == 4) return locked_[BlockOf(a)] ? 1 : 0;
      return 0;
    }
    case Mode::kArray:
      break;
  }
  a &= ~1u;
  return static_cast<std::uint16_t>(data_[a] | (data_[a + 1] << 8));
}

void CartridgeFlashBackup::WriteArea(std::uint32_t a, std::uint16_t value) {
  if (busyRemaining_ != 0) {
    --busyRemaining_;
    return;
  }
  a &= ~1u;
  const std::uint32_t block = BlockOf(a);
  const Pending pending = std::exchange(pending_, Pending::kNone);

  switch (pending) {
    case Pending::kProgramSetup:
      mode_ = Mode::kStatus;
      if (locked_[block]) {
        status_ |= kProgramError | kLockedError;
        return;
      }
      data_[a] &= static_cast<std::uint8_t>(value);
      data_[a + 1] &= static_cast<std::uint8_t>(value >> 8);
      busyRemaining_ = timing_.program;
      return;
    case Pending::kEraseSetup:
      mode_ = Mode::kStatus;
      if (value != 0x00D0) {
        status_ |= kProgramError | kEraseError;
      } else if (locked_[block]) {
        status_ |= kEraseError | kLockedError;
      } else {
        const std::uint32_t start = BlockStart(block);
        std::fill(data_.begin() + start, data_.begin() + start + BlockSize(block), 0xFF);
        ++erases_;
        busyRemaining_ = timing_.erase;
      }
      return;
    case Pending::kLockSetup:
      mode_ = Mode::kStatus;
      if (value == 0x00D0) {
        std::fill(locked_.begin(), locked_.end(), false);
      } else if (value == 0x0001) {
        locked_[block] = true;
      } else {
        status_ |= kProgramError | kEraseError;
      }
      return;
    case Pending::kNone:
      break;
  }

  switch (value & 0xFF) {
    case 0xFF: mode_ = Mode::kArray; break;
    case 0x90: mode_ = Mode::kIdentifier; break;
    case 0x70: mode_ = Mode::kStatus; break;
    case 0x50: status_ = 0; break;
    case 0x20: pending_ = Pending::kEraseSetup; break;
    case 0x10:
    case 0x40: pending_ = Pending::kProgramSetup; break;
    case 0x60: pending_ = Pending::kLockSetup; break;
    default: break;
  }
}

}  // namespace zorbly::sim
