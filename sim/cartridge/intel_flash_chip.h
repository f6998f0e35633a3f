#pragma once
// Flash chip with the block-oriented command set: read array 0xFF,
// identifier 0x90, read/clear status 0x70/0x50, block erase 0x20/0xD0, word
// program 0x40 or 0x10, buffered program 0xE8 (count, data, 0xD0), block
// lock/unlock 0x60 with 0x01/0xD0, and on some parts page program 0x41.
// A byte that is no command of the part leaves the read mode as it was.
// After 0xE8 reads return the buffer status; while it says "not free" the
// part expects 0xE8 again, and once it has said "free" the very next write
// is the word count (N - 1), whatever its value.

#include <cstdint>
#include <vector>

#include "sim/cartridge/flash_chip.h"

namespace zorbly::sim {

struct IntelChipConfig {
  std::uint16_t manufacturer = 0x0089;
  std::uint16_t device = 0;
  FlashGeometry geometry;
  std::uint32_t bufferWords = 0;     // 0: no 0xE8 buffered program
  std::uint32_t pageWords = 0;       // 0: no 0x41 page program
  bool startsLocked = false;         // every block locked at power-on
  // Timing, counted in status reads while the chip works.
  std::uint32_t eraseReads = 3;
  std::uint32_t programReads = 2;
  std::uint32_t bufferProgramReads = 3;
  std::uint32_t pageProgramReads = 3;
  // Extended-status reads after 0xE8 before the buffer becomes available.
  std::uint32_t bufferWaitReads = 1;
};

class IntelFlashChip : public FlashChip {
 public:
  static constexpr std::uint16_t kReady = 0x80;
  static constexpr std::uint16_t kEraseError = 0x20;
  static constexpr std::uint16_t kProgramError = 0x10;
  static constexpr std::uint16_t kLockedError = 0x02;

  explicit IntelFlashChip(const IntelChipConfig& config);

  std::uint16_t Read(std::uint32_t index) override;
  void Write(std::uint32_t index, std::uint16_t value) override;
  FlashArray& array() override { return array_; }
  std::uint16_t manufacturer() const override { return config_.manufacturer; }
  std::uint16_t device() const override { return config_.device; }
  bool InReadArrayMode() const override { return mode_ == Mode::kReadArray && busy_ == 0 && !held_; }
  bool ProgramRunning() const override { return (busy_ > 0 || held_) && programming_; }
  bool IsLocked(std::uint32_t index) const override { return locked_[array_.BlockOf(index)]; }

  std::uint16_t status() const { return busy_ > 0 || held_ ? status_ : status_ | kReady; }
  std::uint32_t bufferedPrograms() const { return bufferedPrograms_; }
  std::uint32_t wordPrograms() const { return wordPrograms_; }
  std::uint32_t pagePrograms() const { return pagePrograms_; }
  const IntelChipConfig& config() const { return config_; }

 private:
  enum class Mode {
    kReadArray,
    kReadStatus,
    kReadIdentifier,
    kEraseSetup,
    kProgramSetup,
    kBufferRequest,  // after 0xE8: waiting for the word count
    kBufferData,
    kBufferConfirm,
    kLockSetup,
    kPageData,
  };

  void Command(std::uint32_t index, std::uint8_t command);
  void Fail(std::uint16_t bits);
  void StartBusy(std::uint32_t reads, bool programming);
  bool ProgramAllowed(std::uint32_t index, std::uint16_t errorBit);

  IntelChipConfig config_;
  FlashArray array_;
  std::vector<bool> locked_;
  Mode mode_ = Mode::kReadArray;
  std::uint16_t status_ = 0;  // error bits; ready is derived from busy_
  std::uint32_t busy_ = 0;
  bool programming_ = false;
  std::uint32_t bufferWait_ = 0;
  bool bufferGranted_ = false;  // a read after 0xE8 reported the buffer free
  std::uint32_t bufferBlock_ = 0;
  std::uint32_t expectedWords_ = 0;
  std::vector<std::pair<std::uint32_t, std::uint16_t>> pending_;
  std::uint32_t bufferedPrograms_ = 0;
  std::uint32_t wordPrograms_ = 0;
  std::uint32_t pagePrograms_ = 0;
};

}  // namespace zorbly::sim
