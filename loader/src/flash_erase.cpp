// Block erase by cartridge kind, skipped for blocks that already read erased.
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

void SingleErase(uint32_t offset) {
  volatile uint16_t* at = CartAt(offset);
  WaitReady(at);
  *at = 0x0020;
  *at = 0x00D0;
  WaitReady(at);
}

void PairErase(uint32_t offset) {
  volatile uint16_t* at = CartAt(offset);
  WaitPairReady(at);
  at[0] = 0x0020;
  at[1] = 0x0020;
  at[0] = 0x00D0;
  at[1] = 0x00D0;
  WaitPairReady(at);
}

void SectorErase(uint32_t offset) {
  CommandUnlock();
  CART16(0xAAA) = 0x0080;
  CommandUnlock();
  volatile uint16_t* at = CartAt(offset);
  *at = 0x0030;
  // Toggle bit 6 stops when the erase is over; bit 5 means it never will.
  for (;;) {
    const uint16_t first = *at;
    const uint16_t second = *at;
    if (((first ^ second) & 0x40) == 0 || (second & 0x20) != 0) {
      break;
    }
  }
  CART16(0) = 0x00F0;
}

// Eight parameter blocks from `start`, `step` bytes apart.
void EraseParameterBlocks(void (*erase)(uint32_t), uint32_t start, uint32_t step) {
  for (uint32_t i = 0; i < 8; ++i) {
    erase(start + i * step);
  }
}

// The small top sectors of the command-sequence chips: 32, 8, 8 and 16 KB.
void EraseTopSectors(uint32_t start) {
  SectorErase(start);
  SectorErase(start + 0x8000);
  SectorErase(start + 0xA000);
  SectorErase(start + 0xC000);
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

void EraseBlockAt(uint32_t offset) {
  if (IsBlank(offset)) {
    return;
  }
  const uint32_t m64 = offset & 0x7F0000u;
  switch (state.cartKind) {
    case kCartIntelSingle:
      SingleErase(offset);
      break;
    case kCartIntelPair:
      PairErase(offset);
      break;
    case kCartSharp:
      if (m64 == 0x3F0000u || m64 == 0x7F0000u) {
        EraseParameterBlocks(SingleErase, m64, 0x2000);
      } else {
        SingleErase(m64);
      }
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M: {
      const uint32_t top = state.cartKind == kCartCommandSet1M ? 0xF0000u : 0x1F0000u;
      if (m64 == top) {
        EraseTopSectors(m64);
      } else {
        SectorErase(m64);
      }
      break;
    }
    case kCartIntelBottomSingle:
      if (m64 == 0 || m64 == 0x400000u) {
        EraseParameterBlocks(SingleErase, m64, 0x2000);
      } else {
        SingleErase(m64);
      }
      break;
    case kCartIntelParamPair:
    case kCartPagePair: {
      const uint32_t m = offset & 0x1FE0000u;
      const uint32_t within = m & 0x7FFFFFu;
      if (within == (state.topParameterBlocks != 0 ? 0x7E0000u : 0u)) {
        EraseParameterBlocks(PairErase, m, 0x4000);
      } else {
        PairErase(m);
      }
      break;
    }
    default:
      break;
  }
}

void EraseBlock(const CallWords& call) {
  EraseBlockAt(call.arg1);
  SendAcknowledge();
  ResetToRead(call.arg1);
}

}  // namespace zorbly::loader
