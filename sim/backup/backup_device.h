#pragma once
// Backup memory on the 8-bit bus at 0x0E000000. Offsets are relative to
// 0x0E000000 and not reduced: a device decides how its window repeats.
// A 16-bit read of the window returns the byte in both halves.

#include <cstdint>

namespace zorbly::sim {

class BackupDevice {
 public:
  virtual ~BackupDevice() = default;
  virtual std::uint8_t Read8(std::uint32_t offset) = 0;
  virtual void Write8(std::uint32_t offset, std::uint8_t value) = 0;
};

// A serial EEPROM answers anywhere in 0x0D000000-0x0DFFFFFF, one bit per
// 16-bit access in bit 0. While one is plugged in, that range reaches it
// instead of the cartridge mirror.
class EepromDevice {
 public:
  virtual ~EepromDevice() = default;
  virtual std::uint16_t Read16() = 0;
  virtual void Write16(std::uint16_t value) = 0;
};

}  // namespace zorbly::sim
