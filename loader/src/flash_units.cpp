// The units of a write stream that the runs leave: the first ones before
// a buffer boundary, the last ones past the data or across the ring's end,
// those of a stream that is not word-aligned. Built as Thumb: they are few.
#include "flash_driver.h"
#include "flash_stream.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

Stream& s = flashStream;

// Asks for the write buffer until the chip reports it free. The chip reads
// its buffer status right after 0xE8 and takes the next write as the word
// count, so nothing else may be written in between.
[[gnu::noinline]] void RequestBuffer(volatile uint16_t* at) {
  do {
    *at = 0x00E8;
  } while ((*at & kStatusReady) == 0);
}

// Writes a unit BufferRun cannot take (past the end of the data, across the
// end of the ring, or not word-aligned) into its buffer, a halfword at a
// time with room made for the link before every eight; after the last one
// the chip starts programming.
void LoadUnit(uint32_t size) {
  const uint32_t first = s.next;
  volatile uint16_t* at = CartAt(s.offset + 2 * first);
  for (uint32_t j = 0; j < size; ++j) {
    if ((j & 7) == 0) {
      MakeRoom(kBurstCycles);
    }
    at[j] = DataAt(first + j);
  }
  switch (state.cartKind) {
    case kCartIntelSingle:
      at[15] = 0x00D0;
      Started(at + 15, kPollStatus);
      break;
    case kCartIntelPair:
      at[30] = 0x00D0;
      at[31] = 0x00D0;
      Started(at + 30, kPollPairStatus);
      break;
    default:  // the page programs itself once full
      Started(at, kPollPairRead);
      break;
  }
  SetNext(first + size);
}

}  // namespace

void StartUnit(uint32_t size) {
  const uint32_t i = s.next;
  volatile uint16_t* at = CartAt(s.offset + 2 * i);
  switch (state.cartKind) {
    case kCartIntelSingle:
      if (size == 16) {
        RequestBuffer(at);
        *at = 0x000F;
        LoadUnit(size);
        return;
      }
      [[fallthrough]];
    case kCartSharp:
    case kCartIntelBottomSingle:
      *at = 0x0040;
      *at = DataAt(i);
      Started(at, kPollStatus);
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M: {
      CommandUnlock();
      CART16(0xAAA) = 0x00A0;
      const uint16_t value = DataAt(i);
      *at = value;
      s.pollValue = value;
      Started(at, kPollEqual);
      break;
    }
    case kCartIntelPair:
      RequestBuffer(at);
      RequestBuffer(at + 1);
      at[0] = 0x000F;
      at[1] = 0x000F;
      LoadUnit(size);
      return;
    case kCartIntelParamPair:
      at[0] = 0x0040;
      at[1] = 0x0040;
      at[0] = DataAt(i);
      at[1] = DataAt(i + 1);
      Started(at, kPollPairRead);
      break;
    case kCartPagePair:
      at[0] = 0x0041;
      at[1] = 0x0041;
      LoadUnit(size);
      return;
    default:
      break;
  }
  SetNext(i + size);
}

uint32_t NextBoundary(uint32_t from) {
  const uint32_t mask = state.blockSize - 1;
  for (uint32_t done = (from * 2 + kChunkBytes - 1) & ~(kChunkBytes - 1); done < s.length || done == 0;
       done += kChunkBytes) {
    if (((s.offset + done) & mask) == 0) {
      return done >> 1;
    }
    if (done == 0 && s.length == 0) {
      break;
    }
  }
  return kNone;
}
}  // namespace zorbly::loader
