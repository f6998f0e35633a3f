/*
 * Runs the block-command chip's state machine over a FlashArray. Write dispatches on the current
 * mode, and Command handles a byte whenever no sequence is pending. Read answers from the array,
 * the identifier, the buffer status or the status register, depending on the mode. Operations
 * change the cells at once but leave busy_ counting down status reads, during which reads say busy
 * and any write but 0x70 is a fault. Errors go through Fail, which sets status bits, counts a
 * fault and drops to status mode.
 */
#include "sim/cartridge/intel_flash_chip.h"

namespace zorbly::sim {

namespace {
constexpr std::uint16_t kSequenceError = IntelFlashChip::kEraseError | IntelFlashChip::kProgramError;
}

IntelFlashChip::IntelFlashChip(const IntelChipConfig& config)
    : config_(config), array_(config.geometry), locked_(array_.blocks().size(), config.startsLocked) {}

std::uint16_t IntelFlashChip::Read(std::uint32_t index) {
  // Indexes wrap at the chip size, matching the repeat that FlashCartridge decodes.
  index %= array_.halfwords();
  if (held_) {
    ++busyReads_;
    // While held or busy, the ready bit is cleared and the error bits still show. Each busy read
    // uses up one count, so eraseReads 3 gives three busy reads and then ready on the fourth.
    return status_ & ~kReady;
  }
  if (busy_ > 0) {
    --busy_;
    ++busyReads_;
    return status_ & ~kReady;
  }
  switch (mode_) {
    case Mode::kReadArray:
      return array_.Read(index);
    case Mode::kReadIdentifier: {
      const std::size_t block = array_.BlockOf(index);
      // Codes are offset from the start of the block that holds index, so identification works at
      // any block's base.
      switch (index - array_.blocks()[block].start) {
        case 0: return config_.manufacturer;
        case 1: return config_.device;
        case 2: return locked_[block] ? 1 : 0;
        default: return 0;
      }
    }
    case Mode::kBufferRequest:
      // Extended status: bit 7 says whether the write buffer is free.
      if (bufferWait_ > 0) {
        --bufferWait_;
        return 0;
      }
      // Once granted, the buffer stays granted until the next 0xE8, and later reads keep answering
      // ready.
      bufferGranted_ = true;
      return kReady;
    default:
      // The setup and data modes also land here and read as status with ready set.
      return status_ | kReady;
  }
}

void IntelFlashChip::Fail(std::uint16_t bits) {
  status_ |= bits;
  ++faults_;
  // Any buffered or page data gathered so far is dropped.
  pending_.clear();
  mode_ = Mode::kReadStatus;
}

void IntelFlashChip::StartBusy(std::uint32_t reads, bool programming) {
  busy_ = reads;
  programming_ = programming;
  mode_ = Mode::kReadStatus;
}

bool IntelFlashChip::ProgramAllowed(std::uint32_t index, std::uint16_t errorBit) {
  if (!locked_[array_.BlockOf(index)]) return true;
  Fail(errorBit | kLockedError);
  return false;
}

void IntelFlashChip::Write(std::uint32_t index, std::uint16_t value) {
  index %= array_.halfwords();
  const std::uint8_t low = value & 0xFF;
  // A 0x70 while busy only switches the mode. busy_ keeps counting, so the following reads still
  // say busy.
  if (busy_ > 0 || held_) {
    // While the chip works it only takes the status request.
    if (low == 0x70) {
      mode_ = Mode::kReadStatus;
    } else {
      ++faults_;
    }
    return;
  }
  switch (mode_) {
    case Mode::kEraseSetup:
      if (low != 0xD0) {
        Fail(kSequenceError);
      } else if (!locked_[array_.BlockOf(index)]) {
        array_.EraseBlockOf(index);
        StartBusy(config_.eraseReads, false);
      } else {
        Fail(kEraseError | kLockedError);
      }
      return;
    case Mode::kProgramSetup:
      if (ProgramAllowed(index, kProgramError)) {
        array_.Program(index, value);
        ++wordPrograms_;
        StartBusy(config_.programReads, true);
      }
      return;
    case Mode::kBufferRequest:
      // Until the part has reported its buffer free it is asked again with
      // 0xE8. Once it has, the next write is the word count, whatever its
      // value: a status request here is a count of 0x70 + 1 words.
      if (!bufferGranted_) {
        if (low != 0xE8) Fail(kSequenceError);
        return;
      }
      // The full 16-bit value is checked. The count is N - 1, so bufferWords 16 accepts 0 to 15,
      // meaning 1 to 16 words.
      if (value >= config_.bufferWords) {
        Fail(kSequenceError);
        return;
      }
      expectedWords_ = value + 1u;
      pending_.clear();
      mode_ = Mode::kBufferData;
      return;
    case Mode::kBufferData:
    case Mode::kPageData:
      // Every data word must fall in the block named by the 0xE8 or 0x41 write.
      if (array_.BlockOf(index) != bufferBlock_) {
        Fail(kSequenceError);
        return;
      }
      pending_.emplace_back(index, value);
      if (pending_.size() < expectedWords_) return;
      if (mode_ == Mode::kBufferData) {
        mode_ = Mode::kBufferConfirm;
        return;
      }
      // Page mode programs as soon as the last word arrives, with no confirm. The lock is checked
      // through that last word's block, which equals bufferBlock_.
      if (ProgramAllowed(index, kProgramError)) {
        for (auto [at, data] : pending_) array_.Program(at, data);
        pending_.clear();
        ++pagePrograms_;
        StartBusy(config_.pageProgramReads, true);
      }
      return;
    case Mode::kBufferConfirm:
      // The confirm must be 0xD0 and be addressed inside the same block.
      if (low != 0xD0 || array_.BlockOf(index) != bufferBlock_) {
        Fail(kSequenceError);
      } else if (ProgramAllowed(index, kProgramError)) {
        for (auto [at, data] : pending_) array_.Program(at, data);
        pending_.clear();
        ++bufferedPrograms_;
        StartBusy(config_.bufferProgramReads, true);
      }
      return;
    case Mode::kLockSetup: {
      const std::size_t block = array_.BlockOf(index);
      if (low == 0xD0) {
        locked_[block] = false;
      } else if (low == 0x01 || low == 0x2F) {
        locked_[block] = true;
      } else {
        Fail(kSequenceError);
        return;
      }
      mode_ = Mode::kReadStatus;
      return;
    }
    default:
      // In read modes, any write is taken as a new command byte.
      Command(index, low);
      return;
  }
}

void IntelFlashChip::Command(std::uint32_t index, std::uint8_t command) {
  switch (command) {
    case 0xFF: mode_ = Mode::kReadArray; break;
    case 0x90: mode_ = Mode::kReadIdentifier; break;
    case 0x70: mode_ = Mode::kReadStatus; break;
    case 0x50: status_ = 0; break;
    case 0x20: mode_ = Mode::kEraseSetup; break;
    case 0x40:
    case 0x10: mode_ = Mode::kProgramSetup; break;
    case 0x60: mode_ = Mode::kLockSetup; break;
    case 0xE8:
      // On parts without a buffer, 0xE8 is ignored and the mode stays as it was.
      if (config_.bufferWords == 0) break;
      mode_ = Mode::kBufferRequest;
      bufferWait_ = config_.bufferWaitReads;
      // With no wait configured, the buffer is granted at once, so the very next write is the
      // count.
      bufferGranted_ = bufferWait_ == 0;
      bufferBlock_ = static_cast<std::uint32_t>(array_.BlockOf(index));
      break;
    case 0x41:
      if (config_.pageWords == 0) break;
      mode_ = Mode::kPageData;
      expectedWords_ = config_.pageWords;
      pending_.clear();
      bufferBlock_ = static_cast<std::uint32_t>(array_.BlockOf(index));
      break;
    default:
      // Not a command of this chip: it stays in the read mode it was in.
      break;
  }
}

}  // namespace zorbly::sim
