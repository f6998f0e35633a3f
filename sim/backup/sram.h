#pragma once
// Battery SRAM on the backup bus. A 32 KB part ignores address line 15, so it
// shows again at +0x8000. Larger parts are split into 64 KB banks; the bank
// comes from the cartridge (its mapper's backup bank register).

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "sim/backup/backup_device.h"

namespace zorbly::sim {

class Sram : public BackupDevice {
 public:
  // size: 0x8000, or a multiple of 0x10000 together with a bank source.
  explicit Sram(std::uint32_t size, std::function<std::uint16_t()> bankSource = {});

  std::uint8_t Read8(std::uint32_t offset) override;
  void Write8(std::uint32_t offset, std::uint8_t value) override;

  std::span<std::uint8_t> data() { return data_; }

 private:
  std::uint32_t Locate(std::uint32_t offset) const;

  std::vector<std::uint8_t> data_;
  std::function<std::uint16_t()> bankSource_;
};

}  // namespace zorbly::sim
