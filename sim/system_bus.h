#pragma once
// The bus as a DMA channel sees it: every access goes through the same
// routing as the CPU's, so transfers reach RAM, registers and devices alike.

#include <cstdint>

namespace zorbly::sim {

class SystemBus {
 public:
  virtual ~SystemBus() = default;
  virtual std::uint16_t BusRead16(std::uint32_t address) = 0;
  virtual std::uint32_t BusRead32(std::uint32_t address) = 0;
  virtual void BusWrite16(std::uint32_t address, std::uint16_t value) = 0;
  virtual void BusWrite32(std::uint32_t address, std::uint32_t value) = 0;
  // Called once after a transfer that wrote [address, address + length).
  virtual void InvalidateCode(std::uint32_t address, std::uint32_t length) = 0;
};

}  // namespace zorbly::sim
