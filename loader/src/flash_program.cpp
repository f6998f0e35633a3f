// Flash programming while the data streams in: each chunk is received into
// the data buffer a little ahead of the chip, so the link keeps running
// while the chip programs.
#include "calls.h"
#include "flash_driver.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

constexpr uint32_t kChunkBytes = 0x4000;
constexpr uint32_t kLeadWords = 128;

// Halfword i of the data, or the erased value past its end, so that a
// group reaching beyond the data leaves the flash there unchanged.
inline uint16_t DataOrErased(const uint16_t* data, uint32_t i, uint32_t count) {
  return i < count ? data[i] : 0xFFFF;
}

void WaitReady(volatile uint16_t* at) {
  do {
    *at = 0x0070;
  } while ((*at & kStatusReady) == 0);
}

void WaitPairReady(volatile uint16_t* at) {
  while ((at[0] & at[1] & kStatusReady) == 0) {
  }
}

// Asks for the write buffer until the chip reports it free. The chip reads
// its buffer status right after 0xE8 and takes the next write as the word
// count, so nothing else may be written in between.
void RequestBuffer(volatile uint16_t* at) {
  do {
    *at = 0x00E8;
  } while ((*at & kStatusReady) == 0);
}

void SingleWrite(volatile uint16_t* at, uint16_t value) {
  *at = 0x0040;
  *at = value;
  StreamReceive(1);
  WaitReady(at);
}

void ProgramSingles(volatile uint16_t* at, const uint16_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    SingleWrite(at + i, data[i]);
  }
}

// One 16-bit chip with a 16-halfword write buffer.
void ProgramBuffered(uint32_t offset, volatile uint16_t* at, const uint16_t* data, uint32_t count) {
  uint32_t i = 0;
  while (i < count) {
    if ((((offset >> 1) + i) & 15) != 0 || count - i < 16) {
      SingleWrite(at + i, data[i]);
      ++i;
      continue;
    }
    volatile uint16_t* group = at + i;
    RequestBuffer(group);
    *group = 0x000F;
    for (uint32_t j = 0; j < 16; ++j) {
      group[j] = data[i + j];
    }
    group[15] = 0x00D0;
    StreamReceive(8);
    WaitReady(group + 15);
    i += 16;
  }
}

// Chip pair, 16 halfwords into each chip's buffer per group.
void ProgramPairBuffered(volatile uint16_t* at, const uint16_t* data, uint32_t count) {
  for (uint32_t g = 0; g < count; g += 32) {
    volatile uint16_t* group = at + g;
    RequestBuffer(group);
    RequestBuffer(group + 1);
    group[0] = 0x000F;
    group[1] = 0x000F;
    for (uint32_t j = 0; j < 32; ++j) {
      group[j] = DataOrErased(data, g + j, count);
    }
    group[30] = 0x00D0;
    group[31] = 0x00D0;
    StreamReceive(16);
    do {
      group[30] = 0x0070;
      group[31] = 0x0070;
    } while ((group[30] & group[31] & kStatusReady) == 0);
  }
}

// Chip pair, one halfword into each chip per step.
void ProgramPairWords(volatile uint16_t* at, const uint16_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; i += 2) {
    volatile uint16_t* pair = at + i;
    pair[0] = 0x0040;
    pair[1] = 0x0040;
    pair[0] = data[i];
    pair[1] = DataOrErased(data, i + 1, count);
    StreamReceive(1);
    WaitPairReady(pair);
  }
}

// Chip pair with 128-halfword pages per chip.
void ProgramPairPages(volatile uint16_t* at, const uint16_t* data, uint32_t count) {
  for (uint32_t g = 0; g < count; g += 256) {
    volatile uint16_t* page = at + g;
    page[0] = 0x0041;
    page[1] = 0x0041;
    for (uint32_t j = 0; j < 256; ++j) {
      page[j] = DataOrErased(data, g + j, count);
    }
    StreamReceive(128);
    WaitPairReady(page);
  }
}

void ProgramCommandSequence(volatile uint16_t* at, const uint16_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    CommandUnlock();
    CART16(0xAAA) = 0x00A0;
    const uint16_t value = data[i];
    at[i] = value;
    StreamReceive(1);
    while (at[i] != value) {
    }
  }
}

void WriteChunks(const CallWords& call, bool erase) {
  const uint32_t offset = call.arg1;
  const uint32_t blockMask = state.blockSize - 1;
  uint32_t remaining = call.arg2;
  uint32_t done = 0;
  do {
    const uint32_t at = offset + done;
    if (erase && (at & blockMask) == 0) {
      EraseBlockAt(at);
    }
    const uint32_t chunk = remaining < kChunkBytes ? remaining : kChunkBytes;
    ProgramRun(at, (chunk + 1) >> 1);
    ResetToRead(at);
    remaining -= chunk;
    done += chunk;
  } while (remaining != 0);
}

}  // namespace

void StreamReceive(uint32_t words) {
  const uint32_t remaining = state.streamRemaining;
  if (remaining == 0) {
    return;
  }
  if (words > remaining) {
    words = remaining;
  }
  ReceiveWords(reinterpret_cast<uint32_t*>(state.streamPointer), words);
  state.streamRemaining = remaining - words;
  state.streamPointer += words << 2;
}

void ProgramRun(uint32_t offset, uint32_t halfwords) {
  state.streamRemaining = (halfwords + 1) >> 1;
  state.streamPointer = state.bufferAddress;
  StreamReceive(kLeadWords);
  const uint16_t* data = reinterpret_cast<const uint16_t*>(state.bufferAddress);
  volatile uint16_t* at = CartAt(offset);
  switch (state.cartKind) {
    case kCartIntelSingle:
      ProgramBuffered(offset, at, data, halfwords);
      break;
    case kCartSharp:
    case kCartIntelBottomSingle:
      ProgramSingles(at, data, halfwords);
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M:
      ProgramCommandSequence(at, data, halfwords);
      break;
    case kCartIntelPair:
      ProgramPairBuffered(at, data, halfwords);
      break;
    case kCartIntelParamPair:
      ProgramPairWords(at, data, halfwords);
      break;
    case kCartPagePair:
      ProgramPairPages(at, data, halfwords);
      break;
    default:
      break;
  }
  // Without a flash chip the words are still taken, so none is read as a call.
  StreamReceive(state.streamRemaining);
}

void FlashWrite(const CallWords& call) { WriteChunks(call, true); }

void FlashProgram(const CallWords& call) { WriteChunks(call, false); }

}  // namespace zorbly::loader
