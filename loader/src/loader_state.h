// State variables of the resident loader. The linker script places `state`
// at 0x03005400; nothing initialises it, each call sets what it owns.
#ifndef ZORBLY_LOADER_STATE_H
#define ZORBLY_LOADER_STATE_H

#include <stdint.h>

namespace zorbly::loader {

struct LoaderState {
  uint32_t cartKind;            // CartInfo
  uint32_t capacity;            // CartInfo
  uint32_t blockSize;           // CartInfo
  uint32_t topParameterBlocks;  // CartInfo
  uint8_t mapperPresent;        // CartInfo
  uint8_t reserved0;
  uint16_t saveType;            // LoaderInfo
  uint16_t saveChip;            // LoaderInfo
  uint16_t reserved1;
  uint32_t streamPointer;       // flash programming
  uint32_t streamRemaining;     // flash programming
  uint32_t bufferAddress;       // start-up: always 0x02000000
};

extern LoaderState state;

inline uint8_t* DataBuffer() { return reinterpret_cast<uint8_t*>(state.bufferAddress); }

}  // namespace zorbly::loader

#endif
