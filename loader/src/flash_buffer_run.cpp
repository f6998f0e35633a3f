// The steady state of the chip pairs with write buffers or pages (kinds 3
// and 9), where the link sets the pace, and the link's share of every piece
// of chip work: built as ARM, as every cycle here keeps the link or the
// chips waiting.
#include "flash_driver.h"
#include "flash_stream.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

Stream& s = flashStream;
LinkStream& link = linkStream;

[[gnu::always_inline]] inline void Take() { StreamTake(link); }

[[gnu::always_inline]] inline bool Due(uint32_t cycles) {
  return link.armed &&
         (LinkArrived() ||
          (s.linkPaced && static_cast<uint16_t>(LinkClock() - link.armedAt) + cycles >= kWordBudget));
}

[[gnu::always_inline]] inline uint32_t WordsNeeded(uint32_t first, uint32_t size) {
  const uint32_t needed = ((first + size + 1) >> 1) + kLeadWords;
  return needed < s.total ? needed : s.total;
}

// While waiting on a chip: takes the word when it is due, and arms for the
// next one once the ring has room again.
[[gnu::always_inline]] inline void KeepLinkGoing(uint32_t cycles) {
  if (Due(cycles)) {
    Take();
  } else if (!link.armed && link.received < link.armLimit) {
    StreamArm(link);
  }
}

// The unit's data as whole words in one run of the ring, or null when it
// passes the end of the data or of the ring, or is not word-aligned.
const uint32_t* RingRun(uint32_t first, uint32_t size) {
  const uint32_t from = first & kRingHalfMask;
  if (first + size <= s.halfwords && from + size <= kRingHalfMask + 1 && (((s.offset >> 1) + first) & 1) == 0 &&
      ((from | size) & 1) == 0) {
    return reinterpret_cast<const uint32_t*>(GBA_EWRAM) + (from >> 1);
  }
  return nullptr;
}

}  // namespace

uint32_t UnitWordsNeeded(uint32_t first, uint32_t size) { return WordsNeeded(first, size); }

bool LinkDue(uint32_t cycles) { return Due(cycles); }

void TakeWord() { Take(); }

void MakeRoom(uint32_t cycles) {
  if (Due(cycles)) {
    Take();
  }
}

// Chip pairs with write buffers or pages in their steady state: unit after
// unit while whole units of data lie ahead before the next block boundary.
// Between units the chips are polled with plain reads (after a confirm, or
// a page's last halfword, they answer every read with their status),
// taking words whenever one may be due. Returns whether a unit was
// started; the last one is left running for the general loop.
bool BufferRun() {
  const uint32_t kind = state.cartKind;
  const uint32_t unit = kind == kCartIntelPair ? 32 : 256;
  const uint32_t limit = s.boundary < s.halfwords ? s.boundary : s.halfwords;
  volatile uint16_t* running = nullptr;
  for (;;) {
    MakeRoom(kRunStepCycles);
    const uint32_t i = s.next;
    if (i + unit > limit) {
      break;
    }
    const uint32_t needed = WordsNeeded(i, unit);
    while (link.received < needed) {
      if (!link.armed) {
        if (link.received >= link.armLimit) {
          break;
        }
        StreamArm(link);
      }
      Take();
    }
    const uint32_t* run = RingRun(i, unit);
    if (link.received < needed || run == nullptr) {
      break;
    }
    if (running) {
      while ((running[0] & running[1] & kStatusReady) == 0) {
        KeepLinkGoing(kStatusReadCycles);
      }
    }
    volatile uint16_t* at = CartAt(s.offset + 2 * i);
    if (kind == kCartIntelPair) {
      WriteBufferPair(at, run, 16, link);
      running = at + 30;
    } else {
      at[0] = 0x0041;
      at[1] = 0x0041;
      CopyWordsToCartLinked(reinterpret_cast<volatile uint32_t*>(at), run, unit >> 1, link);
      running = at;
    }
    SetNext(i + unit);
  }
  if (!running) {
    return false;
  }
  Started(running, kind == kCartIntelPair ? kPollPairStatus : kPollPairRead);
  return true;
}

}  // namespace zorbly::loader
