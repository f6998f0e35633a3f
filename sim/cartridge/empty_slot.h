#pragma once
// Nothing in the slot: the bus floats and a read returns the low 16 bits of
// the halfword index of its address. Writes go nowhere.

#include "sim/cartridge/cartridge_device.h"

namespace zorbly::sim {

class EmptySlot : public CartridgeDevice {
 public:
  static std::uint16_t OpenBus(std::uint32_t offset) { return static_cast<std::uint16_t>(offset >> 1); }

  std::uint16_t Read16(std::uint32_t offset) override { return OpenBus(offset); }
  void Write16(std::uint32_t, std::uint16_t) override {}
};

}  // namespace zorbly::sim
