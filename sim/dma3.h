#pragma once
// DMA channel 3. Only immediate transfers are modelled: writing the control
// half with the enable bit runs the whole transfer at once through the system
// bus, then clears the enable bit, as the hardware does for a non-repeating
// transfer.

#include <cstdint>

#include "sim/system_bus.h"

namespace zorbly::sim {

class Dma3 {
 public:
  static constexpr std::uint32_t kDMA3SAD_L = 0xD4;
  static constexpr std::uint32_t kDMA3SAD_H = 0xD6;
  static constexpr std::uint32_t kDMA3DAD_L = 0xD8;
  static constexpr std::uint32_t kDMA3DAD_H = 0xDA;
  static constexpr std::uint32_t kDMA3CNT_L = 0xDC;
  static constexpr std::uint32_t kDMA3CNT_H = 0xDE;

  static constexpr std::uint16_t kEnable = 0x8000;
  static constexpr std::uint16_t kWord = 0x0400;
  static constexpr std::uint16_t kTimingMask = 0x3000;

  explicit Dma3(SystemBus& bus) : bus_(bus) {}

  static bool Handles(std::uint32_t reg) { return reg >= kDMA3SAD_L && reg <= kDMA3CNT_H; }
  std::uint16_t Read16(std::uint32_t reg) const;
  void Write16(std::uint32_t reg, std::uint16_t value);

  std::uint32_t transfersRun() const { return transfersRun_; }
  std::uint64_t unitsMoved() const { return unitsMoved_; }

 private:
  void Run();

  SystemBus& bus_;
  std::uint32_t sad_ = 0;
  std::uint32_t dad_ = 0;
  std::uint16_t cntL_ = 0;
  std::uint16_t cntH_ = 0;
  std::uint32_t transfersRun_ = 0;
  std::uint64_t unitsMoved_ = 0;
};

}  // namespace zorbly::sim
