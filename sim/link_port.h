#pragma once
// Serial link port registers, modelled for Normal-mode 32-bit transfers with
// the console as slave (external clock). A transfer completes once the start
// bit is set and the master has a word to clock: SIODATA32 then holds the
// master's word, the master receives what SIODATA32 held, the start bit clears.

#include <cstdint>
#include <functional>

#include "sim/link_master.h"

namespace zorbly::sim {

class LinkPort {
 public:
  static constexpr std::uint32_t kSIODATA32_L = 0x120;
  static constexpr std::uint32_t kSIODATA32_H = 0x122;
  static constexpr std::uint32_t kSIOCNT = 0x128;
  static constexpr std::uint32_t kSIODATA8 = 0x12A;
  static constexpr std::uint32_t kRCNT = 0x134;

  static constexpr std::uint16_t kSioStart = 0x0080;
  static constexpr std::uint16_t kSioInternalClock = 0x0001;
  static constexpr std::uint16_t kSioTransfer32 = 0x1000;
  static constexpr std::uint16_t kSioModeMask = 0x3000;  // bits 12-13: 0 = Normal 8, 1 = Normal 32
  static constexpr std::uint16_t kRcntGeneralPurpose = 0x8000;

  // onStall runs when the CPU polls an armed port that cannot complete.
  LinkPort(LinkMaster& master, std::function<void()> onStall);

  static bool Handles(std::uint32_t reg) { return (reg >= 0x120 && reg < 0x12C) || reg == kRCNT; }
  std::uint16_t Read16(std::uint32_t reg);  // CPU read: may complete a transfer
  std::uint16_t Peek16(std::uint32_t reg) const;
  void Write16(std::uint32_t reg, std::uint16_t value);

  std::uint32_t SIODATA32() const { return siodata32_; }
  std::uint16_t SIOCNT() const { return siocnt_; }
  std::uint16_t RCNT() const { return rcnt_; }
  bool armed() const { return (siocnt_ & kSioStart) != 0; }

 private:
  bool SlaveNormal32() const;
  bool TryTransfer();

  LinkMaster& master_;
  std::function<void()> onStall_;
  std::uint32_t siodata32_ = 0;
  std::uint16_t siocnt_ = 0;
  std::uint16_t siodata8_ = 0;
  std::uint16_t rcnt_ = 0;
};

}  // namespace zorbly::sim
