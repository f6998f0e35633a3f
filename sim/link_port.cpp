#include "sim/link_port.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace zorbly::sim {

LinkPort::LinkPort(LinkMaster& master, std::function<void()> onStall)
    : master_(master), onStall_(std::move(onStall)) {}

void LinkPort::SetClock(std::function<double()> now, std::function<void(double until)> waitUntil) {
  now_ = std::move(now);
  waitUntil_ = std::move(waitUntil);
}

bool LinkPort::SlaveNormal32() const {
  return (rcnt_ & kRcntGeneralPurpose) == 0 && (siocnt_ & kSioModeMask) == kSioTransfer32 &&
         (siocnt_ & kSioInternalClock) == 0;
}

bool LinkPort::TryTransfer() {
  if (!armed() || !SlaveNormal32() || soHigh_) return false;
  std::uint32_t incoming = 0;
  if (!master_.Transfer(siodata32_, incoming)) return false;
  siodata32_ = incoming;
  siocnt_ &= ~kSioStart;
  if (now_) {
    const double now = now_();
    if (transfers_ > 0 && now > linkFreeAt_) idleCycles_ += now - linkFreeAt_;
    ++transfers_;
    const double start = std::max(now, linkFreeAt_);
    linkFreeAt_ = start + kWordCycles;
    lastPoll_ = -1;
    lastPeriod_ = 0;
  }
  quietStalls_ = 0;
  // The transfer is over: SO returns to its idle level.
  soHigh_ = (siocnt_ & kSioIdleSoHigh) != 0;
  return true;
}

std::uint16_t LinkPort::Peek16(std::uint32_t reg) const {
  switch (reg) {
    case kSIODATA32_L: return static_cast<std::uint16_t>(siodata32_);
    case kSIODATA32_H: return static_cast<std::uint16_t>(siodata32_ >> 16);
    case kSIOCNT: return siocnt_;
    case kSIODATA8: return siodata8_;
    case kRCNT: return rcnt_;
    default: return 0;
  }
}

// True while the last word is still shifting on the console's clock; a
// poll then skips the turns of its loop that would find it so.
bool LinkPort::Shifting() {
  if (!now_) return false;
  double at = now_();
  if (at >= linkFreeAt_) {
    lastPoll_ = -1;
    lastPeriod_ = 0;
    return false;
  }
  // Only a loop that did nothing but poll shows the same period twice; code
  // that polls between other work is left to run.
  const double period = lastPoll_ >= 0 ? at - lastPoll_ : 0;
  if (period > 0 && std::fabs(period - lastPeriod_) < 1e-6) {
    const double turns = std::floor((linkFreeAt_ - at) / period);
    if (turns >= 1) {
      at += turns * period;
      waitUntil_(at);
    }
  }
  lastPeriod_ = period;
  lastPoll_ = at;
  return true;
}

std::uint16_t LinkPort::Read16(std::uint32_t reg) {
  if (reg == kSIOCNT) {
    if (armed() && !TryTransfer()) {
      ++quietStalls_;
      onStall_();
    }
    if (Shifting()) return siocnt_ | kSioStart;
  } else if ((reg == kSIODATA32_L || reg == kSIODATA32_H) && now_ && now_() < linkFreeAt_) {
    ++earlyDataReads_;
  }
  return Peek16(reg);
}

void LinkPort::Write16(std::uint32_t reg, std::uint16_t value) {
  switch (reg) {
    case kSIODATA32_L: siodata32_ = (siodata32_ & 0xFFFF0000u) | value; break;
    case kSIODATA32_H: siodata32_ = (siodata32_ & 0x0000FFFFu) | (std::uint32_t{value} << 16); break;
    case kSIOCNT:
      // Bit 2 (SI state) is read-only; with an external clock it reads 0.
      siocnt_ = value & ~0x0004;
      if (!armed()) {
        soHigh_ = (siocnt_ & kSioIdleSoHigh) != 0;
      } else if (soHigh_ && SlaveNormal32()) {
        ++armedNotReady_;
      }
      // An eager master clocks as soon as the slave arms, which exposes data
      // written to SIODATA32 after the start bit.
      TryTransfer();
      break;
    case kSIODATA8: siodata8_ = value; break;
    case kRCNT: rcnt_ = value; break;
    default: break;
  }
}

}  // namespace zorbly::sim
