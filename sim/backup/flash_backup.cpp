/*
 * Models a byte-wide flash save chip that is driven by unlock sequences written to 0x5555 and
 * 0x2AAA. Write8 steps phase_ through the sequence and carries out identify, byte or page program,
 * bank select and erase. Read8 returns identifier bytes, array bytes in the selected bank, or
 * polling bits while an operation is busy. Every operation ends in StartBusy, which sets phase_
 * back to kRead; its busy time is the clocked TimedBusy followed by a count of reads that Tick
 * decrements.
 */
#include "sim/backup/flash_backup.h"

#include <algorithm>

namespace zorbly::sim {

namespace {
constexpr std::uint32_t kCommandAddress1 = 0x5555;
constexpr std::uint32_t kCommandAddress2 = 0x2AAA;

bool IsBankedPart(std::uint8_t manufacturer, std::uint8_t device) {
  return (manufacturer == 0xC2 && device == 0x09) || (manufacturer == 0x62 && device == 0x13);
}
}  // namespace

FlashBackup::FlashBackup(std::uint8_t manufacturer, std::uint8_t device, Timing timing)
    : data_(IsBankedPart(manufacturer, device) ? 0x20000 : 0x10000, 0xFF),
      manufacturer_(manufacturer),
      device_(device),
      pageWrite_(manufacturer == 0x1F && device == 0x3D),
      timing_(timing) {}

std::uint32_t FlashBackup::ArrayAddress(std::uint32_t offset) const {
  // Only the low 16 bits of the offset count. For example, bank 1 with offset 0x1234 reaches byte
  // 0x11234, and the modulus keeps a 64 KB part in range.
  return (static_cast<std::uint32_t>(bank_) * 0x10000u + (offset & 0xFFFFu)) % data_.size();
}

void FlashBackup::Tick() {
  // The part's own busy accesses follow the datasheet time.
  if (busyRemaining_ != 0 && !timed_.Busy()) --busyRemaining_;
}

void FlashBackup::StartBusy(std::uint32_t accesses, std::uint64_t ns, std::uint8_t pollTarget) {
  busyRemaining_ = accesses;
  timed_.Start(ns);
  pollTarget_ = pollTarget;
  phase_ = Phase::kRead;
}

void FlashBackup::CommitPage() {
  // The part erases the page itself; bytes not loaded come out erased.
  for (std::uint32_t i = 0; i < kPageSize; ++i) {
    data_[ArrayAddress(pageBase_ + i)] = pageLoaded_[i] ? pageBuffer_[i] : 0xFF;
  }
  StartBusy(timing_.pageProgram, times_.pageProgramNs, pageBuffer_[kPageSize - 1]);
}

std::uint8_t FlashBackup::Read8(std::uint32_t offset) {
  Tick();
  if (phase_ == Phase::kPageLoad) {
    // The load window has closed by the time anyone reads.
    CommitPage();
  }
  if (busy()) {
    toggle_ = !toggle_;
    // While busy, bit 6 flips on each read and bit 7 reads as the inverse of the target's bit 7,
    // so a programmed 0x80 polls as 0x00 until the operation is done.
    return static_cast<std::uint8_t>((toggle_ ? 0x40 : 0x00) | (~pollTarget_ & 0x80));
  }
  const std::uint32_t a = offset & 0xFFFFu;
  if (identify_ && a == 0) return manufacturer_;
  if (identify_ && a == 1) return device_;
  return data_[ArrayAddress(offset)];
}

void FlashBackup::Write8(std::uint32_t offset, std::uint8_t value) {
  if (busy()) {
    ++faults_;
    return;
  }
  const std::uint32_t a = offset & 0xFFFFu;

  switch (phase_) {
    case Phase::kProgramByte: {
      std::uint8_t& cell = data_[ArrayAddress(offset)];
      // Programming can only clear bits: for example, writing 0xF0 over 0x3C leaves 0x30.
      cell &= value;
      StartBusy(timing_.byteProgram, times_.byteProgramNs, value);
      return;
    }
    case Phase::kPageLoad: {
      // The first byte fixes the page. Later bytes use only their position within it, so a write
      // to another page still lands in this one.
      if (pageCount_ == 0) pageBase_ = a & ~(kPageSize - 1);
      const std::uint32_t i = a & (kPageSize - 1);
      // Rewriting a position replaces its byte without counting it twice. The page commits once
      // every position is loaded, or on the next read.
      if (!pageLoaded_[i]) ++pageCount_;
      pageBuffer_[i] = value;
      pageLoaded_[i] = true;
      if (pageCount_ == kPageSize) CommitPage();
      return;
    }
    case Phase::kBankSelect:
      // Only a write to offset 0 selects the bank, using bit 0 of the value; any other write just
      // ends the command.
      if (a == 0) {
        bank_ = value & 1;
        ++bankSelects_;
      }
      phase_ = Phase::kRead;
      return;
    default:
      break;
  }

  // Reset leaves identifier mode and drops any half-given sequence.
  if (value == 0xF0) {
    identify_ = false;
    phase_ = Phase::kRead;
    return;
  }

  switch (phase_) {
    case Phase::kRead:
      if (a == kCommandAddress1 && value == 0xAA) phase_ = Phase::kUnlocked1;
      break;
    case Phase::kUnlocked1:
      phase_ = (a == kCommandAddress2 && value == 0x55) ? Phase::kUnlocked2 : Phase::kRead;
      break;
    case Phase::kUnlocked2:
      phase_ = Phase::kRead;
      // A third write that is not at 0x5555 drops the sequence.
      if (a != kCommandAddress1) break;
      if (value == 0x90) {
        identify_ = true;
      } else if (value == 0x80) {
        phase_ = Phase::kEraseArmed;
      } else if (value == 0xA0) {
        if (pageWrite_) {
          phase_ = Phase::kPageLoad;
          pageCount_ = 0;
          pageLoaded_.fill(false);
        } else {
          phase_ = Phase::kProgramByte;
        }
      } else if (value == 0xB0 && data_.size() > 0x10000) {
        phase_ = Phase::kBankSelect;
      }
      break;
    case Phase::kEraseArmed:
      phase_ = (a == kCommandAddress1 && value == 0xAA) ? Phase::kEraseUnlocked1 : Phase::kRead;
      break;
    case Phase::kEraseUnlocked1:
      phase_ = (a == kCommandAddress2 && value == 0x55) ? Phase::kEraseUnlocked2 : Phase::kRead;
      break;
    case Phase::kEraseUnlocked2:
      phase_ = Phase::kRead;
      if (value == 0x10 && a == kCommandAddress1) {
        std::fill(data_.begin(), data_.end(), 0xFF);
        StartBusy(timing_.chipErase, times_.chipEraseNs, 0xFF);
      } else if (value == 0x30 && !pageWrite_) {
        const std::uint32_t base = ArrayAddress(a & ~(kSectorSize - 1));
        std::fill(data_.begin() + base, data_.begin() + base + kSectorSize, 0xFF);
        ++sectorErases_;
        StartBusy(timing_.sectorErase, times_.sectorEraseNs, 0xFF);
      }
      break;
    default:
      phase_ = Phase::kRead;
      break;
  }
}

}  // namespace zorbly::sim
