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
  if (link.received < UnitWordsNeeded(s.next, size)) {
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
    if (link.armed && (progress == kNeedData || progress == kFinished || LinkDue(kPollCycles))) {
      TakeWord();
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

void FlashWrite(const CallWords& call) { WriteStream(call, true); }

void FlashProgram(const CallWords& call) { WriteStream(call, false); }

}  // namespace zorbly::loader
