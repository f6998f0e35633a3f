// FindSlot: the first address S + k*T (k*T <= R - P) where the P-byte pattern
// received into the data buffer appears, or 0.
#include "calls.h"
#include "data_buffer.h"
#include "link_port.h"
#include "loader_state.h"

namespace zorbly::loader {
namespace {

bool MatchesAt(const volatile uint8_t* memory, const uint8_t* pattern, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (memory[i] != pattern[i]) {
      return false;
    }
  }
  return true;
}

uint32_t Search(uint32_t start, uint32_t range, uint32_t length, uint32_t step) {
  if (range < length) {
    return 0;
  }
  const uint32_t lastOffset = range - length;
  const uint8_t* pattern = DataBuffer();
  for (uint32_t offset = 0;; offset += step) {
    const uint32_t address = start + offset;
    if (MatchesAt(reinterpret_cast<const volatile uint8_t*>(address), pattern, length)) {
      return address;
    }
    // A zero step would retry the same place forever; the next offset must
    // not pass the last one, nor wrap around.
    if (step == 0 || step > lastOffset - offset) {
      return 0;
    }
  }
}

}  // namespace

void FindSlot(const CallWords& call) {
  const uint32_t length = call.arg3 & 0xFFFFu;
  const uint32_t step = call.arg3 >> 16;
  ReceiveToBuffer(length);
  SendWord(Search(call.arg1, call.arg2, length, step));
}

}  // namespace zorbly::loader
