#pragma once
// Flash chip driven by unlock cycles (0xAA at word 0x555, 0x55 at word
// 0x2AA): autoselect 0x90, program 0xA0, sector erase 0x80 ... 0x30, reset
// 0xF0. While it works, reads return data polling: bit 7 the complement of
// the programmed bit 7 (0 during erase), bit 6 toggling on every read, and
// bit 5 once the operation has exceeded its time limit.

#include <cstdint>

#include "sim/cartridge/flash_chip.h"

namespace zorbly::sim {

struct CommandSequenceChipConfig {
  std::uint16_t manufacturer = 0x0004;
  std::uint16_t device = 0;
  FlashGeometry geometry;
  std::uint32_t eraseReads = 4;
  std::uint32_t programReads = 2;
  // A chip whose sector erase never finishes: it raises bit 5 after
  // eraseReads and keeps toggling until reset.
  bool eraseTimesOut = false;
};

class CommandSequenceFlashChip : public FlashChip {
 public:
  explicit CommandSequenceFlashChip(const CommandSequenceChipConfig& config);

  std::uint16_t Read(std::uint32_t index) override;
  void Write(std::uint32_t index, std::uint16_t value) override;
  FlashArray& array() override { return array_; }
  std::uint16_t manufacturer() const override { return config_.manufacturer; }
  std::uint16_t device() const override { return config_.device; }
  bool InReadArrayMode() const override { return state_ == State::kRead && busy_ == Busy::kNone && !held_; }
  bool ProgramRunning() const override { return busy_ == Busy::kProgram && (held_ || busyLeft_ > 0); }
  std::uint32_t timeOuts() const { return timeOuts_; }

 private:
  enum class State { kRead, kUnlock1, kUnlock2, kAutoselect, kProgram, kErase1 };
  enum class Busy { kNone, kProgram, kErase, kFailed };

  void Reset();

  CommandSequenceChipConfig config_;
  FlashArray array_;
  State state_ = State::kRead;
  bool eraseSequence_ = false;  // the unlock cycles belong to an erase
  Busy busy_ = Busy::kNone;
  std::uint32_t busyLeft_ = 0;
  std::uint16_t toggle_ = 0;
  std::uint16_t programmed_ = 0;
  std::uint32_t timeOuts_ = 0;
};

}  // namespace zorbly::sim
