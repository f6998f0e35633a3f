#include "sim/io_registers.h"

#include <utility>

namespace zorbly::sim {

IoRegisters::IoRegisters(SystemBus& bus, LinkMaster& master, std::function<void()> onLinkStall)
    : dma3_(bus), link_(master, std::move(onLinkStall)) {}

std::uint16_t IoRegisters::Read16(std::uint32_t reg) {
  if (DisplayRegisters::Handles(reg)) return display_.Read16(reg);
  if (Dma3::Handles(reg)) return dma3_.Read16(reg);
  if (LinkPort::Handles(reg)) return link_.Read16(reg);
  if (Timers::Handles(reg)) {
    link_.OtherTimedRead();
    return timers_.Read16(reg);
  }
  if (Waitstate::Handles(reg)) return waitstate_.Read16();
  return other_[(reg / 2) % other_.size()];
}

std::uint16_t IoRegisters::Peek16(std::uint32_t reg) const {
  reg &= ~1u;
  if (DisplayRegisters::Handles(reg)) return display_.Peek16(reg);
  if (Dma3::Handles(reg)) return dma3_.Read16(reg);
  if (LinkPort::Handles(reg)) return link_.Peek16(reg);
  if (Timers::Handles(reg)) return timers_.Peek16(reg);
  if (Waitstate::Handles(reg)) return waitstate_.Read16();
  return other_[(reg / 2) % other_.size()];
}

void IoRegisters::Write16(std::uint32_t reg, std::uint16_t value) {
  if (DisplayRegisters::Handles(reg)) {
    display_.Write16(reg, value);
  } else if (Dma3::Handles(reg)) {
    dma3_.Write16(reg, value);
  } else if (LinkPort::Handles(reg)) {
    link_.Write16(reg, value);
  } else if (Timers::Handles(reg)) {
    timers_.Write16(reg, value);
  } else if (Waitstate::Handles(reg)) {
    waitstate_.Write16(value);
  } else {
    other_[(reg / 2) % other_.size()] = value;
  }
}

std::uint32_t IoRegisters::Read(std::uint32_t offset, unsigned size) {
  switch (size) {
    case 4:
      // Low half first, as the bus splits it.
      return Read16(offset & ~3u) | (std::uint32_t{Read16((offset & ~3u) + 2)} << 16);
    case 2:
      return Read16(offset & ~1u);
    default:
      return (Read16(offset & ~1u) >> ((offset & 1) * 8)) & 0xFF;
  }
}

void IoRegisters::Write(std::uint32_t offset, unsigned size, std::uint32_t value) {
  switch (size) {
    case 4:
      Write16(offset & ~3u, static_cast<std::uint16_t>(value));
      Write16((offset & ~3u) + 2, static_cast<std::uint16_t>(value >> 16));
      break;
    case 2:
      Write16(offset & ~1u, static_cast<std::uint16_t>(value));
      break;
    default: {
      // A byte write changes one half of the register and keeps the other.
      const std::uint32_t reg = offset & ~1u;
      const unsigned shift = (offset & 1) * 8;
      const std::uint16_t old = Peek16(reg);
      const std::uint16_t merged =
          static_cast<std::uint16_t>((old & ~(0xFF << shift)) | ((value & 0xFF) << shift));
      Write16(reg, merged);
      break;
    }
  }
}

}  // namespace zorbly::sim
