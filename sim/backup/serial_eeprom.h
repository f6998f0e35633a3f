#pragma once
// Serial EEPROM on the cartridge bus (bit 0 of each 16-bit access), 512 bytes
// with 6-bit or 8 KB with 14-bit block numbers. The part decodes the request
// with its own address width, so a request built for the other width is
// misread and fails on its own.
//
// Each request arrives as one burst of writes; the part is deselected when
// the bus turns around, which drops a request that is still incomplete.
//   read:  1 1 <address> <stop>           then 68 reads: 4 zero bits, 64 data bits
//   write: 1 0 <address> <64 data> <stop> then busy (reads give 0) until done
// The 64 data bits are the block as a little-endian value, most significant
// bit first.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/backup/backup_device.h"
#include "sim/backup/timed_busy.h"

namespace zorbly::sim {

class SerialEeprom : public EepromDevice {
 public:
  // size: 512 or 8192 bytes. busyAccesses: accesses a block write takes.
  explicit SerialEeprom(std::uint32_t size, std::uint32_t busyAccesses = 200);

  std::uint16_t Read16() override;
  void Write16(std::uint16_t value) override;

  std::span<std::uint8_t> data() { return data_; }
  std::uint32_t addressBits() const { return addressBits_; }
  std::uint32_t blockWrites() const { return blockWrites_; }
  // From now on a block write takes `writeNs` on this clock (the part's
  // write cycle), followed by the busy accesses the part counts itself.
  void SetClock(std::function<std::uint64_t()> nowNs, std::uint64_t writeNs) {
    timed_.SetClock(std::move(nowNs));
    writeNs_ = writeNs;
  }
  std::uint64_t busyNs() const { return timed_.totalNs(); }

 private:
  enum class Phase { kIdle, kOperation, kAddress, kReadStop, kData, kWriteStop, kOutput, kBusy };

  std::uint32_t BlockIndex() const { return address_ % (static_cast<std::uint32_t>(data_.size()) / 8); }
  std::uint64_t LoadBlock() const;
  void StoreBlock(std::uint64_t value);
  void Deselect();

  std::vector<std::uint8_t> data_;
  std::uint32_t addressBits_;
  std::uint32_t busyAccesses_;

  Phase phase_ = Phase::kIdle;
  bool lastWasWrite_ = false;
  bool reading_ = false;
  std::uint32_t address_ = 0;
  std::uint32_t count_ = 0;
  std::uint64_t shift_ = 0;
  std::uint32_t busyRemaining_ = 0;
  std::uint32_t blockWrites_ = 0;
  std::uint64_t writeNs_ = 0;
  TimedBusy timed_;
};

}  // namespace zorbly::sim
