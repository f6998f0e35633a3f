// FlashWrite and FlashProgram: the data streams into external work RAM,
// used as a ring of 64 K words, while the chips check, erase and program.
// The link never waits on the loader: the slave is armed again as soon as a
// word is out of SIODATA32, and between words the loader does one bounded
// slice of chip work (start a program unit, load part of a write buffer,
// check 128 bytes for blankness, poll a status). While a chip is busy with
// something long (an erase, a buffered or page program) or the next unit's
// data has not arrived, the loader waits on the link itself, so it sees
// each word the moment it is in; near the word where the last program
// ended it polls chip and link together, so the chip is not left idle. During an erase the ring fills, so the
// erase hides under the reception; a unit starts only once its data and
// the 128 words after it have arrived (or all words have).
#include "calls.h"
#include "flash_driver.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {
namespace {

using namespace zorbly::protocol;

constexpr uint32_t kRingWords = GBA_EWRAM_SIZE / 4;
constexpr uint32_t kRingHalfMask = GBA_EWRAM_SIZE / 2 - 1;
constexpr uint32_t kChunkBytes = 0x4000;
constexpr uint32_t kLeadWords = 128;
constexpr uint32_t kCheckSliceBytes = 128;
constexpr uint32_t kLoadSlice = 32;  // halfwords written into a buffer per slice
constexpr uint32_t kNone = 0xFFFFFFFFu;

enum Phase : uint8_t { kUnits, kCheck, kErase };
enum Progress : uint8_t { kWorked, kChipBusy, kNeedData, kFinished };
enum Poll : uint8_t { kPollStatus, kPollPairStatus, kPollPairRead, kPollEqual, kPollErase };

struct Stream {
  uint32_t offset;     // cartridge offset of halfword 0
  uint32_t length;     // bytes of the call
  uint32_t halfwords;  // (length + 1) / 2
  uint32_t total;      // words of the call
  uint32_t received;   // words taken from the link
  uint32_t next;       // first halfword not yet in a finished unit
  uint32_t unitEnd;    // end of the unit being loaded (may pass the data)
  uint32_t loaded;     // its halfwords written so far
  uint32_t boundary;   // halfword index of the next possible erase, or kNone
  uint32_t blockAt;    // offset of the block being checked or erased
  uint32_t checked;    // bytes of it found blank so far
  uint32_t eraseIndex;
  uint32_t opWords;      // words taken since the chip operation started
  uint32_t expectWords;  // words the last buffered or page program took
  EraseList erases;
  volatile uint16_t* pollAt;
  uint16_t pollValue;
  Phase phase;
  Poll poll;
  bool erase;    // FlashWrite
  bool armed;    // a word is on its way
  bool busy;     // a chip operation was started and not yet seen done
  bool longOp;   // that operation takes many word times
  bool loading;  // a unit is being written into a buffer
};

// Internal work RAM after the state variables; set at the start of a call.
__attribute__((section(".state.flash_stream"))) Stream s;

inline const volatile uint16_t* Ring() { return reinterpret_cast<const volatile uint16_t*>(GBA_EWRAM); }

// Halfword i of the data, or the erased value past its end, so that a unit
// reaching beyond the data leaves the flash there unchanged.
[[gnu::always_inline]] inline uint16_t DataAt(uint32_t i) { return i < s.halfwords ? Ring()[i & kRingHalfMask] : 0xFFFF; }

// Arming for one more word needs a word still to come and a free ring slot.
inline bool MayArm(uint32_t received) { return received < s.total && received - (s.next >> 1) < kRingWords; }

void Take() {
  const uint32_t slot = s.received;
  const bool rearm = MayArm(slot + 1);
  const uint32_t word = LinkTake(rearm);
  s.armed = rearm;
  ++s.opWords;
  s.received = slot + 1;
  reinterpret_cast<volatile uint32_t*>(GBA_EWRAM)[slot & (kRingWords - 1)] = word;
}

// Inside a slice: takes a word that has come in, so that a long slice does
// not keep the link waiting.
[[gnu::always_inline]] inline void ServiceLink() {
  if (s.armed && LinkArrived()) {
    Take();
  }
}

void Pump() {
  if (s.armed) {
    if (LinkArrived()) {
      Take();
    }
  } else if (MayArm(s.received)) {
    LinkArm();
    s.armed = true;
  }
}

// The next offset, from halfword `from` on, where a 16 KB chunk of the call
// starts on a block boundary: there FlashWrite erases.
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

bool Ready() {
  volatile uint16_t* at = s.pollAt;
  switch (s.poll) {
    case kPollStatus:
      *at = 0x0070;
      return (*at & kStatusReady) != 0;
    case kPollPairStatus:
      at[0] = 0x0070;
      at[1] = 0x0070;
      return (at[0] & at[1] & kStatusReady) != 0;
    case kPollPairRead:
      return (at[0] & at[1] & kStatusReady) != 0;
    case kPollEqual:
      return *at == s.pollValue;
    default:
      return EraseDone(s.blockAt, s.erases.how);
  }
}

void Started(volatile uint16_t* at, Poll poll, bool longOp) {
  s.opWords = 0;
  s.pollAt = at;
  s.poll = poll;
  s.busy = true;
  s.longOp = longOp;
}

// Asks for the write buffer until the chip reports it free. The chip reads
// its buffer status right after 0xE8 and takes the next write as the word
// count, so nothing else may be written in between.
void RequestBuffer(volatile uint16_t* at) {
  do {
    *at = 0x00E8;
  } while ((*at & kStatusReady) == 0);
}

// Halfwords of the unit in one buffer or page, starting at halfword i.
uint32_t UnitSize(uint32_t i) {
  switch (state.cartKind) {
    case kCartIntelSingle:
      return (((s.offset >> 1) + i) & 15) == 0 && s.halfwords - i >= 16 ? 16 : 1;
    case kCartIntelPair:
      return 32;
    case kCartIntelParamPair:
      return 2;
    case kCartPagePair:
      return 256;
    default:
      return 1;
  }
}

// Starts the unit at s.next (the chip is ready and its data is in).
void StartUnit() {
  const uint32_t i = s.next;
  volatile uint16_t* at = CartAt(s.offset + 2 * i);
  const uint32_t size = UnitSize(i);
  s.unitEnd = i + size;
  s.loaded = 0;
  switch (state.cartKind) {
    case kCartIntelSingle:
      if (size == 16) {
        RequestBuffer(at);
        *at = 0x000F;
        s.loading = true;
        ServiceLink();
        return;
      }
      [[fallthrough]];
    case kCartSharp:
    case kCartIntelBottomSingle:
      *at = 0x0040;
      *at = DataAt(i);
      Started(at, kPollStatus, false);
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M: {
      CommandUnlock();
      CART16(0xAAA) = 0x00A0;
      const uint16_t value = DataAt(i);
      *at = value;
      s.pollValue = value;
      Started(at, kPollEqual, false);
      break;
    }
    case kCartIntelPair:
      RequestBuffer(at);
      RequestBuffer(at + 1);
      at[0] = 0x000F;
      at[1] = 0x000F;
      s.loading = true;
      ServiceLink();
      return;
    case kCartIntelParamPair:
      at[0] = 0x0040;
      at[1] = 0x0040;
      at[0] = DataAt(i);
      at[1] = DataAt(i + 1);
      Started(at, kPollPairRead, false);
      break;
    case kCartPagePair:
      at[0] = 0x0041;
      at[1] = 0x0041;
      s.loading = true;
      return;
    default:
      break;
  }
  s.next = s.unitEnd;
}

// Writes the next halfwords of the unit into its buffer; after the last one
// the chip starts programming.
// Cartridge words from work RAM in bursts (flash_blank_check.S).
}  // namespace
void CopyWordsToCart(volatile uint32_t* to, const uint32_t* from, uint32_t words);
namespace {

void LoadUnit() {
  const uint32_t first = s.next;
  volatile uint16_t* at = CartAt(s.offset + 2 * first);
  const uint32_t size = s.unitEnd - first;
  uint32_t j = s.loaded;
  const uint32_t end = j + kLoadSlice < size ? j + kLoadSlice : size;
  const uint32_t from = (first + j) & kRingHalfMask;
  if (first + end <= s.halfwords && from + (end - j) <= kRingHalfMask + 1 &&
      (((s.offset >> 1) + first) & 1) == 0 && ((from | j | end) & 1) == 0) {
    // Inside the data and the ring, word-aligned on both sides: bursts of
    // 8 words, with a look at the link after each.
    volatile uint32_t* to = reinterpret_cast<volatile uint32_t*>(at + j);
    const uint32_t* source = reinterpret_cast<const uint32_t*>(GBA_EWRAM) + (from >> 1);
    for (uint32_t left = (end - j) >> 1; left != 0;) {
      const uint32_t burst = left < 8 ? left : 8;
      CopyWordsToCart(to, source, burst);
      to += burst;
      source += burst;
      left -= burst;
      ServiceLink();
    }
    j = end;
  }
  for (; j < end; ++j) {
    at[j] = DataAt(first + j);
  }
  s.loaded = j;
  if (j < size) {
    return;
  }
  s.loading = false;
  switch (state.cartKind) {
    case kCartIntelSingle:
      at[15] = 0x00D0;
      Started(at + 15, kPollStatus, true);
      break;
    case kCartIntelPair:
      at[30] = 0x00D0;
      at[31] = 0x00D0;
      Started(at + 30, kPollPairStatus, true);
      break;
    default:  // the page programs itself once full
      Started(at, kPollPairRead, true);
      break;
  }
  s.next = s.unitEnd;
}

// One bounded piece of chip work.
Progress Slice() {
  if (s.busy) {
    if (!Ready()) {
      return kChipBusy;
    }
    s.busy = false;
    if (s.longOp && s.phase == kUnits) {
      s.expectWords = s.opWords;
    }
    if (s.phase == kErase) {
      ++s.eraseIndex;
    }
  }
  switch (s.phase) {
    case kCheck:
      if (s.checked < state.blockSize && IsBlankRange(s.blockAt + s.checked, kCheckSliceBytes / 2)) {
        ServiceLink();
        if (IsBlankRange(s.blockAt + s.checked + kCheckSliceBytes / 2, kCheckSliceBytes / 2)) {
          s.checked += kCheckSliceBytes;
          return kWorked;
        }
      }
      if (s.checked < state.blockSize && PlanErase(s.blockAt, s.erases) != 0) {
        s.phase = kErase;
        s.eraseIndex = 0;
      } else {
        s.phase = kUnits;
      }
      return kWorked;
    case kErase:
      if (s.eraseIndex < s.erases.count) {
        s.blockAt = s.erases.at[s.eraseIndex];
        StartErase(s.blockAt, s.erases.how);
        s.poll = kPollErase;
        s.busy = true;
        s.longOp = true;
        s.opWords = 0;
        return kWorked;
      }
      s.phase = kUnits;
      return kWorked;
    default:
      break;
  }
  if (s.loading) {
    LoadUnit();
    return kWorked;
  }
  if (s.next == s.boundary) {
    // A chunk starts on a block boundary: check the block, erase it unless
    // it reads erased. Reads need the chips in read mode.
    s.boundary = NextBoundary(s.next + 1);
    s.blockAt = s.offset + 2 * s.next;
    ResetToRead(s.blockAt);
    s.checked = 0;
    s.phase = kCheck;
    return kWorked;
  }
  if (s.next >= s.halfwords) {
    return kFinished;
  }
  const uint32_t needed = (s.next + UnitSize(s.next) + 1) / 2 + kLeadWords;
  if (s.received < needed && s.received < s.total) {
    return kNeedData;
  }
  StartUnit();
  if (s.loading) {
    LoadUnit();
  }
  return kWorked;
}

void WriteStream(const CallWords& call, bool erase) {
  s.offset = call.arg1;
  s.length = call.arg2;
  s.halfwords = (call.arg2 + 1) >> 1;
  s.total = (call.arg2 + 3) >> 2;
  s.received = 0;
  s.next = 0;
  s.phase = kUnits;
  s.erase = erase;
  s.armed = false;
  s.busy = false;
  s.loading = false;
  s.expectWords = 0;
  const uint32_t kind = state.cartKind;
  const bool flash = kind >= kCartIntelSingle && kind <= kCartPagePair;
  s.boundary = erase && flash ? NextBoundary(0) : kNone;
  if (!flash) {
    s.halfwords = 0;  // the words are still taken, so none is read as a call
  }
  Progress progress = kWorked;
  for (;;) {
    // While a long operation runs, wait on the link itself, but from the
    // word before the one the last such operation ended at, look at both.
    const bool chipLater =
        progress == kChipBusy && s.longOp && (s.phase != kUnits || s.opWords + 1 < s.expectWords);
    if (s.armed && (progress == kNeedData || progress == kFinished || chipLater || s.phase == kCheck)) {
      Take();
    } else {
      Pump();
    }
    progress = Slice();
    if (progress == kFinished && s.received == s.total) {
      break;
    }
  }
  // Every chunk ends in read mode, whichever chips it reached.
  for (uint32_t done = 0; done < s.length; done += kChunkBytes) {
    ResetToRead(s.offset + done);
  }
  if (s.length == 0) {
    ResetToRead(s.offset);
  }
}

}  // namespace

void FlashWrite(const CallWords& call) { WriteStream(call, true); }

void FlashProgram(const CallWords& call) { WriteStream(call, false); }

}  // namespace zorbly::loader
