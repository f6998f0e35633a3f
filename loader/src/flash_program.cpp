// FlashWrite and FlashProgram: the data streams into external work RAM,
// used as a ring of 64 K words, while the chips check, erase and program.
// The link never waits on the loader: the slave is armed again as soon as a
// word is out of SIODATA32, and the chip work between words comes in short
// pieces (a program's command cycles, a burst of four words into a write
// buffer, 32 bytes of a blank check, a status poll). No word ends sooner
// than 16 us after its arming, so before each piece the loader looks at
// timer 0: if the piece might still be running when the word ends, it
// takes the word first (waiting for it), so the master never waits for a
// piece to end. Where the chips, not the link, set the pace, they go first
// and words are taken as they come in. In the steady state units follow
// one another in the runs (Run); the state machine around them
// checks and erases blocks and writes the units those leave.
// During an erase the ring fills, so the erase hides under the reception;
// a unit starts only once its data and the 128 words after it are in (or
// all words are).
#include "calls.h"
#include "flash_driver.h"
#include "flash_program_runs.h"
#include "flash_stream.h"
#include "link_port.h"
#include "loader_state.h"
#include "remote_protocol.h"

namespace zorbly::loader {

Stream flashStream __attribute__((section(".state.flash_stream")));

namespace {

using namespace zorbly::protocol;

Stream& s = flashStream;
LinkStream& link = linkStream;

[[gnu::always_inline]] inline void Take() { StreamTake(link); }

// Words a unit of `size` halfwords at `first` needs taken before it starts:
// its own and the lead after them, or all there are.
inline uint32_t WordsNeeded(uint32_t first, uint32_t size) {
  const uint32_t needed = ((first + size + 1) >> 1) + kLeadWords;
  return needed < s.total ? needed : s.total;
}

// Whether to take the armed word before a piece of work that runs up to
// `cycles`: it has come in, or, where the link sets the pace, it may end
// within the piece. Where the chips set the pace they go first, and a word
// is taken once it is in.
[[gnu::always_inline]] inline bool Due(uint32_t cycles) {
  return link.armed &&
         (LinkArrived() ||
          (s.linkPaced && static_cast<uint16_t>(LinkClock() - link.armedAt) + cycles >= kWordBudget));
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

// The steady state of every kind: the pairs with buffers or pages above,
// the others in their assembly runs. Returns whether a unit was started.
bool Run() {
  const uint32_t kind = state.cartKind;
  if (kind == kCartIntelPair || kind == kCartPagePair) {
    return BufferRun();
  }
  const uint32_t chipIndex = (s.offset >> 1) + s.next;
  ProgramRun run{s.next, s.boundary < s.halfwords ? s.boundary : s.halfwords, GBA_CART + s.offset, s.total,
                 nullptr, 0};
  Poll poll = kPollStatus;
  switch (kind) {
    case kCartIntelSingle:
      // Units on the chip's 32-byte boundaries, their data whole ring words.
      if ((chipIndex & 15) != 0 || (s.next & 1) != 0) {
        return false;
      }
      ProgramBuffers(run, link);
      break;
    case kCartSharp:
    case kCartIntelBottomSingle:
      ProgramWords(run, link);
      break;
    case kCartCommandSet1M:
    case kCartCommandSet2M:
      ProgramWordsSequence(run, link);
      poll = kPollEqual;
      break;
    case kCartIntelParamPair:
      if (((chipIndex | s.next) & 1) != 0) {
        return false;
      }
      ProgramWordPairs(run, link);
      poll = kPollPairRead;
      break;
    default:
      return false;
  }
  if (run.next == s.next) {
    return false;
  }
  SetNext(run.next);
  s.pollValue = static_cast<uint16_t>(run.busyValue);
  Started(run.busyAt, poll);
  return true;
}

// How a blank check takes link words. Where the chips set the pace it
// keeps them idle, so words are taken then only while the ring runs low;
// the runs take the rest while the chips are busy.
uint32_t CheckTake() {
  if (s.linkPaced) {
    return kTakeOnTime;
  }
  return link.received < (s.next >> 1) + kLowRingWords ? kTakeArrived : kTakeNone;
}

// One bounded piece of chip work.
Progress Slice() {
  if (s.busy) {
    if (!Ready()) {
      return kChipBusy;
    }
    s.busy = false;
    MakeRoom(kDecideCycles);
    if (s.phase == kErase) {
      ++s.eraseIndex;
    }
  }
  switch (s.phase) {
    case kCheck:
      MakeRoom(kCheckCycles);
      if (s.checked < state.blockSize && IsBlankRangeLinked(s.blockAt + s.checked, kCheckSliceBytes, link, CheckTake())) {
        s.checked += kCheckSliceBytes;
        return kWorked;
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
        MakeRoom(kEraseCycles);
        StartErase(s.blockAt, s.erases.how);
        s.poll = kPollErase;
        s.busy = true;
        return kWorked;
      }
      s.phase = kUnits;
      return kWorked;
    default:
      break;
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
  if (Run()) {
    return kWorked;
  }
  const uint32_t size = UnitSize(s.next);
  if (link.received < WordsNeeded(s.next, size)) {
    return kNeedData;
  }
  MakeRoom(kStartCycles);
  StartUnit(size);
  return kWorked;
}

void WriteStream(const CallWords& call, bool erase) {
  s.offset = call.arg1;
  s.length = call.arg2;
  s.halfwords = (call.arg2 + 1) >> 1;
  s.total = (call.arg2 + 3) >> 2;
  link.received = 0;
  link.armed = 0;
  SetNext(0);
  s.phase = kUnits;
  s.erase = erase;
  s.busy = false;
  const uint32_t kind = state.cartKind;
  const bool flash = kind >= kCartIntelSingle && kind <= kCartPagePair;
  // Buffered programs of a chip pair take about 6.8 us a byte on each chip,
  // 3.4 us a byte together, and word programs of a pair 12 us for 4 bytes,
  // against the link's 4 us a byte; the other kinds are slower than the link.
  s.linkPaced = kind == kCartIntelPair || kind == kCartIntelParamPair || kind == kCartPagePair;
  s.boundary = erase && flash ? NextBoundary(0) : kNone;
  if (!flash) {
    s.halfwords = 0;  // the words are still taken, so none is read as a call
  }
  StartLinkClock();
  Progress progress = kWorked;
  for (;;) {
    // Nothing to do but wait for data, or no time for another poll.
    if (link.armed && (progress == kNeedData || progress == kFinished || Due(kPollCycles))) {
      Take();
    } else if (!link.armed && link.received < link.armLimit) {
      StreamArm(link);
    }
    progress = Slice();
    if (progress == kFinished && link.received == s.total) {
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
  StopLinkClock();
}

}  // namespace

void MakeRoom(uint32_t cycles) {
  if (Due(cycles)) {
    Take();
  }
}

void FlashWrite(const CallWords& call) { WriteStream(call, true); }

void FlashProgram(const CallWords& call) { WriteStream(call, false); }

}  // namespace zorbly::loader
