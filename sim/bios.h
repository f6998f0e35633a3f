#pragma once
// The parts of the console's BIOS that programs here rely on: the exception
// vectors at address 0 and the SoftReset function (SWI 0). Calls are decoded
// in a hook, not by running BIOS code.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/stop_reason.h"

namespace zorbly::sim {

class Bios {
 public:
  static constexpr std::uint32_t kBase = 0x00000000;
  static constexpr std::uint32_t kSize = 0x4000;
  static constexpr std::uint32_t kBootFlag = 0x03007FFA;
  static constexpr std::uint32_t kSoftReset = 0x00;

  // Stack pointers the BIOS sets before it starts a program.
  static constexpr std::uint32_t kStackSys = 0x03007F00;
  static constexpr std::uint32_t kStackIrq = 0x03007FA0;
  static constexpr std::uint32_t kStackSvc = 0x03007FE0;

  struct Restart {
    StopReason reason;
    std::uint32_t entry;
    std::uint8_t bootFlag;
  };

  // Exception vectors; the SWI vector returns at once, since the hook has
  // done the work by the time the CPU would take it.
  static std::vector<std::uint8_t> Image();

  // Function number of the SWI instruction (ARM: comment bits 16-23; Thumb: bits 0-7).
  static std::uint8_t FunctionNumber(std::uint32_t instruction, bool thumb);

  // SoftReset on internal work RAM (32 KB at 0x03000000): reads the boot
  // flag, clears the top 512 bytes as the BIOS does, and names the restart.
  static Restart SoftReset(std::span<std::uint8_t> iwram);
};

}  // namespace zorbly::sim
