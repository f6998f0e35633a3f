#include "calls.h"
#include "gba_registers.h"
#include "link_port.h"
#include "loader_state.h"

namespace zorbly::loader {

// Length of the erased end of the cartridge in whole 8-byte steps; a step
// counts only when every byte of it reads erased.
void FreeSpace(const CallWords&) {
  const uint32_t capacity = state.capacity;
  uint32_t erased = 0;
  while (erased < capacity) {
    const volatile uint32_t* step =
        reinterpret_cast<const volatile uint32_t*>(GBA_CART + capacity - erased - 8);
    if ((step[0] & step[1]) != 0xFFFFFFFFu) {
      break;
    }
    erased += 8;
  }
  SendWord(erased);
}

}  // namespace zorbly::loader
