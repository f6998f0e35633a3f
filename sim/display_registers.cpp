#include "sim/display_registers.h"

namespace zorbly::sim {

std::uint16_t DisplayRegisters::Read16(std::uint32_t reg) {
  if (reg == kVCOUNT) {
    const std::uint16_t line = vcount_;
    vcount_ = static_cast<std::uint16_t>((vcount_ + 1) % 228);
    return line;
  }
  return Peek16(reg);
}

std::uint16_t DisplayRegisters::Peek16(std::uint32_t reg) const {
  switch (reg) {
    case kDISPCNT: return dispcnt_;
    case kDISPSTAT: return dispstat_;
    case kVCOUNT: return vcount_;
    default:
      if (reg >= kBG0CNT && reg < kBG0HOFS) return bgcnt_[(reg - kBG0CNT) / 2];
      return 0;  // offsets are write-only
  }
}

void DisplayRegisters::Write16(std::uint32_t reg, std::uint16_t value) {
  if (reg == kDISPCNT) {
    dispcnt_ = value;
  } else if (reg == kDISPSTAT) {
    dispstat_ = value;
  } else if (reg >= kBG0CNT && reg < kBG0HOFS) {
    bgcnt_[(reg - kBG0CNT) / 2] = value;
  } else if (reg >= kBG0HOFS && reg <= kLast) {
    const std::uint32_t index = (reg - kBG0HOFS) / 4;
    // Kept as written; only bits 0-8 take effect, which the renderer applies.
    if ((reg - kBG0HOFS) % 4 == 0) {
      hofs_[index] = value;
    } else {
      vofs_[index] = value;
    }
  }
}

}  // namespace zorbly::sim
