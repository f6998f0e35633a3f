/*
 * Simulates a flash chip driven by command sequences: Write walks state_ through the two unlock
 * cycles into autoselect, program or erase, and Read returns array data, identification codes or
 * status. Program and erase change the FlashArray at once; afterwards busy_ and busyLeft_ make the
 * next few reads return polling status instead of data, so the timing is counted in reads rather
 * than in time. Writes while busy count as faults, except the reset that clears a timed-out erase.
 */
#include "sim/cartridge/command_sequence_flash_chip.h"

namespace zorbly::sim {

namespace {
constexpr std::uint32_t kUnlockMask = 0x7FF;
constexpr std::uint32_t kFirstUnlock = 0x555;
constexpr std::uint32_t kSecondUnlock = 0x2AA;
}  // namespace

CommandSequenceFlashChip::CommandSequenceFlashChip(const CommandSequenceChipConfig& config)
    : config_(config), array_(config.geometry) {}

void CommandSequenceFlashChip::Reset() {
  state_ = State::kRead;
  eraseSequence_ = false;
}

std::uint16_t CommandSequenceFlashChip::Read(std::uint32_t index) {
  // Addresses wrap modulo the chip's size.
  index %= array_.halfwords();
  if (busy_ != Busy::kNone) {
    ++busyReads_;
    // Each busy read flips bit 6, so two reads in a row differ until the operation ends.
    toggle_ ^= 0x40;
    if (busy_ == Busy::kFailed) return toggle_ | 0x20 | 0x08;
    if (held_ || busyLeft_ > 0) {
      if (!held_) --busyLeft_;
      // Bit 7 reads inverted: programming 0x80 reads 0x00 there, programming 0x00 reads 0x80.
      if (busy_ == Busy::kProgram) return toggle_ | (~programmed_ & 0x80);
      return toggle_ | 0x08;
    }
    // Once the erase reads are used up, the next read turns a timing-out chip into kFailed instead
    // of finishing.
    if (busy_ == Busy::kErase && config_.eraseTimesOut) {
      busy_ = Busy::kFailed;
      ++timeOuts_;
      return toggle_ | 0x20 | 0x08;
    }
    // With programReads 2, two reads return status and the third returns data.
    busy_ = Busy::kNone;
  }
  if (state_ == State::kAutoselect) {
    switch (index & 0xFF) {
      case 0: return config_.manufacturer;
      case 1: return config_.device;
      default: return 0;
    }
  }
  return array_.Read(index);
}

void CommandSequenceFlashChip::Write(std::uint32_t index, std::uint16_t value) {
  index %= array_.halfwords();
  const std::uint8_t low = value & 0xFF;
  if (busy_ != Busy::kNone || held_) {
    // Only a chip that exceeded its time limit takes the reset.
    if (busy_ == Busy::kFailed && low == 0xF0) {
      busy_ = Busy::kNone;
      Reset();
    } else {
      ++faults_;
    }
    return;
  }
  // Only the low 11 bits are compared, so 0x555 and 0xD55 both count as the first unlock address.
  const std::uint32_t cycleAddress = index & kUnlockMask;
  switch (state_) {
    case State::kRead:
    case State::kAutoselect:
      if (low == 0xAA && cycleAddress == kFirstUnlock) {
        state_ = State::kUnlock1;
      } else if (low == 0xF0) {
        Reset();
      }
      // Anything else is ignored; autoselect stays until reset.
      return;
    case State::kUnlock1:
      if (low == 0x55 && cycleAddress == kSecondUnlock) {
        state_ = State::kUnlock2;
      } else {
        ++faults_;
        Reset();
      }
      return;
    case State::kUnlock2:
      // The second unlock pair of an erase lands here: 0x30 erases the block holding the given
      // address, and 0x10 erases every block but only when written to 0x555.
      if (eraseSequence_) {
        eraseSequence_ = false;
        if (low == 0x30) {
          array_.EraseBlockOf(index);
          busy_ = Busy::kErase;
          busyLeft_ = config_.eraseReads;
        } else if (low == 0x10 && cycleAddress == kFirstUnlock) {
          for (const FlashBlock& b : array_.blocks()) array_.EraseBlockOf(b.start);
          busy_ = Busy::kErase;
          busyLeft_ = config_.eraseReads;
        } else {
          ++faults_;
        }
        state_ = State::kRead;
        return;
      }
      if (cycleAddress != kFirstUnlock) {
        ++faults_;
        Reset();
        return;
      }
      switch (low) {
        case 0x90: state_ = State::kAutoselect; return;
        case 0xA0: state_ = State::kProgram; return;
        case 0x80: state_ = State::kErase1; return;
        case 0xF0: Reset(); return;
        default:
          ++faults_;
          Reset();
          return;
      }
    case State::kProgram:
      // The data goes into the array immediately; being busy only changes what reads return.
      array_.Program(index, value);
      programmed_ = value;
      busy_ = Busy::kProgram;
      busyLeft_ = config_.programReads;
      state_ = State::kRead;
      return;
    case State::kErase1:
      if (low == 0xAA && cycleAddress == kFirstUnlock) {
        state_ = State::kUnlock1;
        eraseSequence_ = true;
      } else {
        ++faults_;
        Reset();
      }
      return;
    default:
      Reset();
      return;
  }
}

}  // namespace zorbly::sim
