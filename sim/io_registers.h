#pragma once
// The I/O page at 0x04000000: routes each register to the model of its
// hardware block; registers no model claims keep their last written value.

#include <array>
#include <cstdint>
#include <functional>

#include "sim/display_registers.h"
#include "sim/dma3.h"
#include "sim/link_port.h"
#include "sim/timers.h"
#include "sim/waitstate.h"

namespace zorbly::sim {

class IoRegisters {
 public:
  static constexpr std::uint32_t kSize = 0x400;

  IoRegisters(SystemBus& bus, LinkMaster& master, std::function<void()> onLinkStall);

  // CPU view: reads may have side effects (link transfers, VCOUNT).
  std::uint32_t Read(std::uint32_t offset, unsigned size);
  void Write(std::uint32_t offset, unsigned size, std::uint32_t value);
  // Host view without side effects.
  std::uint16_t Peek16(std::uint32_t offset) const;

  DisplayRegisters& display() { return display_; }
  const DisplayRegisters& display() const { return display_; }
  Dma3& dma3() { return dma3_; }
  LinkPort& link() { return link_; }
  const LinkPort& link() const { return link_; }
  Timers& timers() { return timers_; }
  Waitstate& waitstate() { return waitstate_; }
  const Waitstate& waitstate() const { return waitstate_; }

 private:
  std::uint16_t Read16(std::uint32_t reg);
  void Write16(std::uint32_t reg, std::uint16_t value);

  DisplayRegisters display_;
  Dma3 dma3_;
  LinkPort link_;
  Timers timers_;
  Waitstate waitstate_;
  std::array<std::uint16_t, kSize / 2> other_{};
};

}  // namespace zorbly::sim
