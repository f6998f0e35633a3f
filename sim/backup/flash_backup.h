#pragma once
// Flash backup chip on the 8-bit backup bus: 64 KB parts, and 128 KB parts
// seen through a 64 KB window with a bank register. Commands follow the
// 0xAA@0x5555, 0x55@0x2AAA unlock cycles. While an erase or program runs the
// chip answers status reads whose bit 6 toggles and refuses every write (the
// busy time passes with reads; each refused write is counted). Which
// write method a part supports depends on the part: the 0x1F/0x3D chip loads
// and programs whole 128-byte pages (no erase needed); the others erase 4 KB
// sectors and program single bytes, which can only clear bits.

#include <array>
#include <functional>
#include <cstdint>
#include <span>
#include <vector>

#include "sim/backup/backup_device.h"
#include "sim/backup/timed_busy.h"

namespace zorbly::sim {

// Busy time, in reads of the chip, of each operation.
struct FlashBackupTiming {
  std::uint32_t byteProgram = 3;
  std::uint32_t pageProgram = 20;
  std::uint32_t sectorErase = 40;
  std::uint32_t chipErase = 100;
};

// Datasheet times of each operation, for a part on the simulated clock.
struct FlashBackupTimes {
  std::uint64_t byteProgramNs = 0;
  std::uint64_t pageProgramNs = 0;
  std::uint64_t sectorEraseNs = 0;
  std::uint64_t chipEraseNs = 0;
};

class FlashBackup : public BackupDevice {
 public:
  using Timing = FlashBackupTiming;

  FlashBackup(std::uint8_t manufacturer, std::uint8_t device, Timing timing = {});

  std::uint8_t Read8(std::uint32_t offset) override;
  void Write8(std::uint32_t offset, std::uint8_t value) override;

  std::span<std::uint8_t> data() { return data_; }
  std::uint8_t bank() const { return bank_; }
  std::uint8_t manufacturer() const { return manufacturer_; }
  std::uint8_t device() const { return device_; }
  bool busy() const { return busyRemaining_ != 0 || timed_.Busy(); }
  // From now on each operation takes its datasheet time on this clock,
  // followed by the busy reads the part counts itself.
  void SetClock(std::function<std::uint64_t()> nowNs, const FlashBackupTimes& times) {
    timed_.SetClock(std::move(nowNs));
    times_ = times;
  }
  std::uint64_t busyNs() const { return timed_.totalNs(); }
  bool identifying() const { return identify_; }
  // Counters for tests: how often each operation was started.
  std::uint32_t sectorErases() const { return sectorErases_; }
  std::uint32_t bankSelects() const { return bankSelects_; }
  // Writes refused because the chip was busy. A correct driver causes none.
  std::uint32_t faults() const { return faults_; }

  static constexpr std::uint32_t kPageSize = 128;
  static constexpr std::uint32_t kSectorSize = 0x1000;

 private:
  enum class Phase {
    kRead,
    kUnlocked1,     // 0xAA seen at 0x5555
    kUnlocked2,     // then 0x55 at 0x2AAA: next write is the command
    kEraseArmed,    // 0x80 given: a second unlock must follow
    kEraseUnlocked1,
    kEraseUnlocked2,
    kProgramByte,   // 0xA0 given: next write is the data
    kPageLoad,      // 0xA0 on a page-write part: bytes of one page follow
    kBankSelect,    // 0xB0 given: next write at 0 is the bank number
  };

  std::uint32_t ArrayAddress(std::uint32_t offset) const;
  void Tick();
  void StartBusy(std::uint32_t accesses, std::uint64_t ns, std::uint8_t pollTarget);
  void CommitPage();

  std::vector<std::uint8_t> data_;
  std::uint8_t manufacturer_;
  std::uint8_t device_;
  bool pageWrite_;
  Timing timing_;
  FlashBackupTimes times_;
  TimedBusy timed_;

  Phase phase_ = Phase::kRead;
  bool identify_ = false;
  std::uint8_t bank_ = 0;
  std::uint32_t busyRemaining_ = 0;
  std::uint8_t pollTarget_ = 0;
  bool toggle_ = false;

  std::array<std::uint8_t, kPageSize> pageBuffer_{};
  std::array<bool, kPageSize> pageLoaded_{};
  std::uint32_t pageBase_ = 0;
  std::uint32_t pageCount_ = 0;

  std::uint32_t sectorErases_ = 0;
  std::uint32_t bankSelects_ = 0;
  std::uint32_t faults_ = 0;
};

}  // namespace zorbly::sim
