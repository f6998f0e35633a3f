#pragma once
// What sits in the cartridge slot. The console routes every access to
// 0x08000000-0x09FFFFFF and to its mirror 0x0C000000-0x0DFFFFFF here as
// 16-bit accesses at byte offsets 0..0x1FFFFFF (32-bit accesses arrive as
// two 16-bit ones, low half first; 8-bit reads take a byte of the halfword).

#include <cstdint>

namespace zorbly::sim {

class CartridgeDevice {
 public:
  virtual ~CartridgeDevice() = default;
  virtual std::uint16_t Read16(std::uint32_t offset) = 0;
  virtual void Write16(std::uint32_t offset, std::uint16_t value) = 0;
};

}  // namespace zorbly::sim
