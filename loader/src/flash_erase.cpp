// Block erase by cartridge kind, skipped for blocks that already read erased.
// An erase is planned as a list of chip erases, each started and then
// polled, so that a write stream can take link words while they run.
#include "calls.h"
#include "flash_driver.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

void WaitReady(volatile uint16_t* at) {
  do {
    *at = 0x0070;
  } while ((*at & kStatusReady) == 0);
}

void WaitPairReady(volatile uint16_t* at) {
  do {
    at[0] = 0x0070;
    at[1] = 0x0070;
  } while ((at[0] & at[1] & kStatusReady) == 0);
}

bool IsBlank(uint32_t offset) {
  const volatile uint16_t* at = CartAt(offset);
  for (uint32_t n = state.blockSize >> 1; n != 0; --n) {
    if (*at++ != 0xFFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

uint32_t PlanErase(uint32_t offset, EraseList& list) {
  const uint32_t m64 = offset & 0x7F0000u;
  uint32_t start = offset;
  uint32_t count = 1;
  uint32_t step = 0;
  list.how = kEraseSingle;
  switch (state.cartKind) {
    case kCartIntelSingle:
      break;
    case kCartIntelPair:
      list.how = kErasePair;
      break;
    case kCartSharp:
      start = m64;
      if (m64 == 0x3F0000u || m64 == 0x7F0000u) {
        count = 8;
        step = 0x2000;
      }
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M: {
      // The small top sectors of these chips: 32, 8, 8 and 16 KB.
      list.how = kEraseSector;
      start = m64;
      const uint32_t top = state.cartKind == kCartCommandSet1M ? 0xF0000u : 0x1F0000u;
      if (m64 == top) {
        list.count = 4;
        list.at[0] = m64;
        list.at[1] = m64 + 0x8000;
        list.at[2] = m64 + 0xA000;
        list.at[3] = m64 + 0xC000;
        return 4;
      }
      break;
    }
    case kCartIntelBottomSingle:
      start = m64;
      if (m64 == 0 || m64 == 0x400000u) {
        count = 8;
        step = 0x2000;
      }
      break;
    case kCartIntelParamPair:
    case kCartPagePair: {
      list.how = kErasePair;
      start = offset & 0x1FE0000u;
      const uint32_t within = start & 0x7FFFFFu;
      if (within == (state.topParameterBlocks != 0 ? 0x7E0000u : 0u)) {
        count = 8;
        step = 0x4000;
      }
      break;
    }
    default:
      count = 0;
      break;
  }
  for (uint32_t i = 0; i < count; ++i) {
    list.at[i] = start + i * step;
  }
  list.count = count;
  return count;
}

void StartErase(uint32_t offset, uint32_t how) {
  volatile uint16_t* at = CartAt(offset);
  switch (how) {
    case kEraseSingle:
      WaitReady(at);
      *at = 0x0020;
      *at = 0x00D0;
      break;
    case kErasePair:
      WaitPairReady(at);
      at[0] = 0x0020;
      at[1] = 0x0020;
      at[0] = 0x00D0;
      at[1] = 0x00D0;
      break;
    default:
      CommandUnlock();
      CART16(0xAAA) = 0x0080;
      CommandUnlock();
      *at = 0x0030;
      break;
  }
}

bool EraseDone(uint32_t offset, uint32_t how) {
  volatile uint16_t* at = CartAt(offset);
  switch (how) {
    case kEraseSingle:
      *at = 0x0070;
      return (*at & kStatusReady) != 0;
    case kErasePair:
      at[0] = 0x0070;
      at[1] = 0x0070;
      return (at[0] & at[1] & kStatusReady) != 0;
    default: {
      // Toggle bit 6 stops when the erase is over; bit 5 means it never will.
      const uint16_t first = *at;
      const uint16_t second = *at;
      if (((first ^ second) & 0x40) == 0 || (second & 0x20) != 0) {
        CART16(0) = 0x00F0;
        return true;
      }
      return false;
    }
  }
}

void EraseBlockAt(uint32_t offset) {
  if (IsBlank(offset)) {
    return;
  }
  EraseList list;
  for (uint32_t i = 0, n = PlanErase(offset, list); i < n; ++i) {
    StartErase(list.at[i], list.how);
    while (!EraseDone(list.at[i], list.how)) {
    }
  }
}

void EraseBlock(const CallWords& call) {
  EraseBlockAt(call.arg1);
  SendAcknowledge();
  ResetToRead(call.arg1);
}

}  // namespace zorbly::loader
