/*
 * Wraps another cartridge device and watches every write for a fixed unlock sequence. Once the
 * sequence is complete, the next write to one of the three registers sets that register instead of
 * reaching the inner device. Every other read and write passes through, except reads in the first
 * page while the page register holds kPageOn.
 */
#include "sim/cartridge/mapper.h"

#include <array>

namespace zorbly::sim {

namespace {

struct UnlockStep {
  std::uint32_t offset;
  std::uint16_t value;
  std::uint32_t times;
};

// Each step gives an offset, a value and a repeat count. Steps must arrive in order, and each one
// must be repeated that many times in a row.
constexpr std::array<UnlockStep, 11> kUnlock = {{
    {0x0130ECA8, 0x5354, 1},
    {0x0002468A, 0x1234, 500},
    {0x0000ECA8, 0x5354, 1},
    {0x0002468A, 0x5354, 1},
    {0x0002468A, 0x5678, 500},
    {0x0130ECA8, 0x5354, 1},
    {0x0002468A, 0x5354, 1},
    {0x00ECA800, 0x5678, 1},
    {0x000268A0, 0x1234, 1},
    {0x0002468A, 0xABCD, 500},
    {0x0130ECA8, 0x5354, 1},
}};

constexpr std::uint32_t kPageBytes = 0x400;
constexpr std::uint16_t kPageOn = 0x0010;

}  // namespace

Mapper::Mapper(std::shared_ptr<CartridgeDevice> inner) : inner_(std::move(inner)) {}

std::uint16_t Mapper::Read16(std::uint32_t offset) {
  offset &= 0x1FFFFFF;
  if (page_ == kPageOn && offset < kPageBytes) {
    // The mapper's own page: a pattern no cartridge header carries.
    return static_cast<std::uint16_t>(0xC35A ^ (offset * 0x0101));
  }
  return inner_->Read16(offset);
}

void Mapper::Track(std::uint32_t offset, std::uint16_t value) {
  // The second attempt lets the write that broke a partial sequence be matched again as a possible
  // start, against step 0.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const UnlockStep& expected = kUnlock[step_];
    if (offset == expected.offset && value == expected.value) {
      if (++repeats_ == expected.times) {
        repeats_ = 0;
        if (++step_ == kUnlock.size()) {
          step_ = 0;
          // Arms for one write only. The write that completes the sequence still reaches the inner
          // device.
          armed_ = true;
          ++unlocks_;
        }
      }
      return;
    }
    // A stray write breaks the sequence; it may still begin a new one.
    if (step_ == 0 && repeats_ == 0) return;
    step_ = 0;
    repeats_ = 0;
  }
}

void Mapper::Write16(std::uint32_t offset, std::uint16_t value) {
  offset &= 0x1FFFFFF;
  if (armed_) {
    // Disarmed before the switch, so a write to any other offset also ends the armed state and is
    // then tracked and passed through.
    armed_ = false;
    switch (offset) {
      case kPageRegister: page_ = value; return;
      case kModeRegister: mode_ = value; return;
      case kBackupBankRegister: backupBank_ = value; return;
      default: break;
    }
  }
  Track(offset, value);
  inner_->Write16(offset, value);
}

}  // namespace zorbly::sim
