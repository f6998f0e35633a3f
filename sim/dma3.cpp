#include "sim/dma3.h"

namespace zorbly::sim {
namespace {

// Address control: 0 increment, 1 decrement, 2 fixed, 3 increment (reload
// only matters for repeating transfers).
std::int32_t Step(std::uint16_t control, std::uint32_t unit) {
  switch (control) {
    case 1: return -static_cast<std::int32_t>(unit);
    case 2: return 0;
    default: return static_cast<std::int32_t>(unit);
  }
}

}  // namespace

std::uint16_t Dma3::Read16(std::uint32_t reg) const {
  // Address and count registers are write-only on the hardware.
  return reg == kDMA3CNT_H ? cntH_ : 0;
}

void Dma3::Write16(std::uint32_t reg, std::uint16_t value) {
  switch (reg) {
    case kDMA3SAD_L: sad_ = (sad_ & 0xFFFF0000u) | value; break;
    case kDMA3SAD_H: sad_ = (sad_ & 0x0000FFFFu) | (std::uint32_t{value} << 16); break;
    case kDMA3DAD_L: dad_ = (dad_ & 0xFFFF0000u) | value; break;
    case kDMA3DAD_H: dad_ = (dad_ & 0x0000FFFFu) | (std::uint32_t{value} << 16); break;
    case kDMA3CNT_L: cntL_ = value; break;
    case kDMA3CNT_H: {
      const bool starting = (value & kEnable) && !(cntH_ & kEnable);
      cntH_ = value;
      if (starting && (value & kTimingMask) == 0) Run();
      break;
    }
    default: break;
  }
}

void Dma3::Run() {
  const std::uint32_t unit = (cntH_ & kWord) ? 4 : 2;
  const std::uint32_t count = cntL_ ? cntL_ : 0x10000u;
  const std::int32_t dstStep = Step((cntH_ >> 5) & 3, unit);
  const std::int32_t srcStep = Step((cntH_ >> 7) & 3, unit);
  std::uint32_t src = sad_ & 0x0FFFFFFFu & ~(unit - 1);
  std::uint32_t dst = dad_ & 0x0FFFFFFFu & ~(unit - 1);
  const std::uint32_t dstStart = dst;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (unit == 4) {
      bus_.BusWrite32(dst, bus_.BusRead32(src));
    } else {
      bus_.BusWrite16(dst, bus_.BusRead16(src));
    }
    src += static_cast<std::uint32_t>(srcStep);
    dst += static_cast<std::uint32_t>(dstStep);
  }
  // A decrementing destination covers the range below its start.
  const std::uint32_t span = count * unit;
  if (dstStep > 0) {
    bus_.InvalidateCode(dstStart, span);
  } else if (dstStep < 0) {
    bus_.InvalidateCode(dstStart + unit - span, span);
  } else {
    bus_.InvalidateCode(dstStart, unit);
  }
  cntH_ &= ~kEnable;
  ++transfersRun_;
  unitsMoved_ += count;
}

}  // namespace zorbly::sim
