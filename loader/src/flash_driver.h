// Pieces shared by the flash cartridge drivers.
#ifndef ZORBLY_LOADER_FLASH_DRIVER_H
#define ZORBLY_LOADER_FLASH_DRIVER_H

#include <stdint.h>

#include "gba_registers.h"

namespace zorbly::loader {

inline volatile uint16_t* CartAt(uint32_t offset) {
  return reinterpret_cast<volatile uint16_t*>(GBA_CART + offset);
}

// Intel-style status: bit 7 set once the chip is ready.
constexpr uint16_t kStatusReady = 0x80;

// Command-sequence chips: the two unlock cycles.
inline void CommandUnlock() {
  CART16(0xAAA) = 0x00AA;
  CART16(0x554) = 0x0055;
}

void EraseBlockAt(uint32_t offset);
void ProgramRun(uint32_t offset, uint32_t halfwords);
void StreamReceive(uint32_t words);

}  // namespace zorbly::loader

#endif
