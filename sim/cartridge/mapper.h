#pragma once
// Mapper chip in front of a cartridge. It watches the bus for its unlock
// sequence (eleven runs of one value written to one address); the write
// right after a complete sequence may set one of its registers:
//   page register   0x016B592E: 0x0010 shows the mapper's own page over the
//                   first 1 KB, 0x0000 shows the cartridge again
//   mode register   0x01E2468A
//   backup bank     0x0142468A: bank of the banked SRAM
// Register writes stay in the mapper; every other write reaches the inner
// cartridge, the unlock writes included (they are ordinary bus cycles).

#include <cstdint>
#include <memory>

#include "sim/cartridge/cartridge_device.h"

namespace zorbly::sim {

class Mapper : public CartridgeDevice {
 public:
  static constexpr std::uint32_t kPageRegister = 0x016B592E;
  static constexpr std::uint32_t kModeRegister = 0x01E2468A;
  static constexpr std::uint32_t kBackupBankRegister = 0x0142468A;

  explicit Mapper(std::shared_ptr<CartridgeDevice> inner);

  std::uint16_t Read16(std::uint32_t offset) override;
  void Write16(std::uint32_t offset, std::uint16_t value) override;

  std::uint16_t BackupBank() const { return backupBank_; }
  std::uint16_t page() const { return page_; }
  std::uint16_t mode() const { return mode_; }
  std::uint32_t unlocks() const { return unlocks_; }
  CartridgeDevice& inner() { return *inner_; }

 private:
  void Track(std::uint32_t offset, std::uint16_t value);

  std::shared_ptr<CartridgeDevice> inner_;
  std::size_t step_ = 0;
  std::uint32_t repeats_ = 0;
  bool armed_ = false;
  std::uint16_t page_ = 0;
  std::uint16_t mode_ = 0;
  std::uint16_t backupBank_ = 0;
  std::uint32_t unlocks_ = 0;
};

}  // namespace zorbly::sim
