#pragma once
// Serial link port registers, modelled for Normal-mode 32-bit transfers with
// the console as slave (external clock). The slave tells the master it is
// ready by pulling SO low: while the start bit is clear SO follows SIOCNT bit 3,
// and setting the start bit keeps the level SO had (the bits only move once
// the master clocks). The master clocks a word only while the slave is armed
// and SO is low; then SIODATA32 holds the master's word, the master receives
// what SIODATA32 held, the start bit clears and SO follows bit 3 again.
//
// Timing: a word takes 32 bits at the master's 2 MHz shift clock, 16 us,
// from the moment the slave is armed with SO low (or the master's previous
// word ends, if later). The word moves into SIODATA32 at once, but until the
// 16 us have passed on the console's clock SIOCNT reads as still busy. A
// poll loop is not run through every turn: once three polls of the same
// transfer come at the same spacing with no clock-dependent read between
// them (a loop that only polls), the clock skips the whole turns that
// would still find the port busy, so the loop sees the end on the turn it
// would.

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
  static constexpr std::uint16_t kSioIdleSoHigh = 0x0008;
  static constexpr std::uint16_t kSioInternalClock = 0x0001;
  static constexpr std::uint16_t kSioTransfer32 = 0x1000;
  static constexpr std::uint16_t kSioModeMask = 0x3000;  // bits 12-13: 0 = Normal 8, 1 = Normal 32
  static constexpr std::uint16_t kRcntGeneralPurpose = 0x8000;

  // 16 us at 2^24 Hz.
  static constexpr double kWordCycles = 16e-6 * 16777216.0;

  // onStall runs when the CPU polls an armed port that cannot complete.
  LinkPort(LinkMaster& master, std::function<void()> onStall);
  // The console's clock in cycles, and how the port makes the CPU wait.
  void SetClock(std::function<double()> now, std::function<void(double until)> waitUntil);

  static bool Handles(std::uint32_t reg) { return (reg >= 0x120 && reg < 0x12C) || reg == kRCNT; }
  std::uint16_t Read16(std::uint32_t reg);  // CPU read: may complete a transfer
  // A CPU read elsewhere whose answer depends on the clock (a timer, a chip
  // that may be busy): a loop making it does more than poll the port, so
  // none of its turns may be skipped.
  void OtherTimedRead() {
    lastPoll_ = -1;
    lastPeriod_ = 0;
    quietStalls_ = 0;
  }
  // The CPU polled the armed port twice in a row, with no word clocked and
  // no clock-dependent read in between: it does nothing but wait.
  bool OnlyPolling() const { return quietStalls_ >= 2; }
  std::uint16_t Peek16(std::uint32_t reg) const;
  void Write16(std::uint32_t reg, std::uint16_t value);

  std::uint32_t SIODATA32() const { return siodata32_; }
  std::uint16_t SIOCNT() const { return siocnt_; }
  std::uint16_t RCNT() const { return rcnt_; }
  bool armed() const { return (siocnt_ & kSioStart) != 0; }
  // Level of the slave's SO line: high means "not ready".
  bool soHigh() const { return soHigh_; }
  // Times the port was armed while SO was high, so no master would clock it.
  std::uint64_t armedNotReady() const { return armedNotReady_; }
  // Reads of SIODATA32 while a word was still shifting (real hardware would
  // give a half-shifted value).
  std::uint64_t earlyDataReads() const { return earlyDataReads_; }
  // Cycles between the end of one word and the start of the next, that is
  // while the master waited for the slave.
  double idleCycles() const { return idleCycles_; }

 private:
  bool SlaveNormal32() const;
  bool TryTransfer();
  bool Shifting();

  LinkMaster& master_;
  std::function<void()> onStall_;
  std::uint32_t siodata32_ = 0;
  std::uint16_t siocnt_ = 0;
  std::uint16_t siodata8_ = 0;
  std::uint16_t rcnt_ = 0;
  bool soHigh_ = false;  // SIOCNT is 0 at power-on
  std::uint64_t armedNotReady_ = 0;
  std::uint64_t earlyDataReads_ = 0;
  std::function<double()> now_;
  std::function<void(double)> waitUntil_;
  double idleCycles_ = 0;
  std::uint64_t transfers_ = 0;
  double linkFreeAt_ = 0;   // when the master's last word ends
  double lastPoll_ = -1;    // clock at the previous busy poll of this transfer
  double lastPeriod_ = 0;   // and the time between the two polls before
  std::uint32_t quietStalls_ = 0;  // polls that found no word since the last other timed read
};

}  // namespace zorbly::sim
