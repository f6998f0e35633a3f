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

// Blank check and erase of the block at `offset`, waiting until it is done.
void EraseBlockAt(uint32_t offset);

// The chip erases that erase the block at `offset`, by cartridge kind.
enum EraseHow : uint32_t { kEraseSingle, kErasePair, kEraseSector };
struct EraseList {
  uint32_t at[8];
  uint32_t count;
  uint32_t how;
};
uint32_t PlanErase(uint32_t offset, EraseList& list);
void StartErase(uint32_t offset, uint32_t how);
// Polls once; true when the erase is over (the chip back in read mode for
// command-sequence chips).
bool EraseDone(uint32_t offset, uint32_t how);

}  // namespace zorbly::loader

#endif
