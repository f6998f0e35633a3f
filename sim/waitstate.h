#pragma once
// WAITCNT: access timing of the cartridge bus and the backup memory. No
// timing is simulated; the model keeps the value and decodes it so that
// tests can name what the code set.

#include <cstdint>

namespace zorbly::sim {

class Waitstate {
 public:
  static constexpr std::uint32_t kWAITCNT = 0x204;

  static bool Handles(std::uint32_t reg) { return reg == kWAITCNT; }
  std::uint16_t Read16() const { return waitcnt_; }
  // Bit 15 (cartridge type flag) is read-only and reads 0 for a GBA cartridge.
  void Write16(std::uint16_t value) { waitcnt_ = value & 0x7FFF; }

  std::uint16_t WAITCNT() const { return waitcnt_; }
  int BackupCycles() const;
  int FirstAccessCycles(int waitState) const;
  int SecondAccessCycles(int waitState) const;
  bool Prefetch() const { return (waitcnt_ & 0x4000) != 0; }

 private:
  std::uint16_t waitcnt_ = 0;
};

}  // namespace zorbly::sim
